#pragma once
// The modeless tuning dialog of the RF input (cable QAM): frequency, symbol
// rate and modulation, typed or taken from the channel table of the channel
// file. Its tune button starts the RF input and tunes the device; it shows
// the tuner's lock, the bit error rate and a signal quality bar while the
// RF input is analysed, and keeps every tuned channel in the channel file.
//
// Threads: UI thread only (the dispatcher calls it during the engine's
// synchronous RF status event).

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

#include "shell/ChannelFile.h"
#include "controls/ShellDialog.h"

class CAnalyzerEngine;
class CMainFrame;
class CTextProgressCtrl;

class CTuneDlg : public CShellDialog {
public:
    CTuneDlg(CMainFrame& frame, CAnalyzerEngine& engine);

    // Reads the channel file of that name in the target folder: 0 when a
    // target folder exists (whether or not the file could be read), -1 when
    // none is set. A malformed file is reported and changes nothing.
    int LoadChannelFile(const QString& name);
    // Writes the table to the channel file in use: 0, or -1.
    int SaveChannelFile();

    void OnTune();
    void ShowChannel();
    void OnModify();
    void OnHide() { hide(); }
    void OnLoadChannelFile();
    // EVT_RF_STATUS: lock pictures, bit error rate and signal quality.
    void UpdateSignalStatus(std::intptr_t locked);
    // After a successful tuning and for the tuning-status command.
    void RefreshFromEngine();
    // The frame's tuning follow-up.
    void HideTuneButton() { m_tune->hide(); }
    void ShowHideButton() { m_hide->show(); }

    const ChannelTable& Table() const { return m_table; }
    bool HasChannelFile() const { return m_bChannelFile; }
    QString ChannelFilePath() const { return m_strPath; }
    bool FirstTune() const { return m_bFirstTune; }
    QComboBox* ChannelList() const { return m_channels; }
    QLineEdit* FrequencyEdit() const { return m_frequency; }
    QLineEdit* SymbolRateEdit() const { return m_symbolRate; }
    QComboBox* ModulationList() const { return m_modulation; }
    QComboBox* LevelList() const { return m_level; }
    QComboBox* AccuracyList() const { return m_accuracy; }
    QPushButton* TuneButton() const { return m_tune; }
    QPushButton* ModifyButton() const { return m_modify; }
    QPushButton* HideButton() const { return m_hide; }
    QPushButton* LoadButton() const { return m_load; }
    QLineEdit* BerEdit() const { return m_ber; }
    CTextProgressCtrl* QualityBar() const { return m_quality; }
    QLabel* LockPicture() const { return m_lockPicture; }
    QLabel* LockText() const { return m_lockText; }

protected:
    // Closing (the title bar's button or Escape) runs through here.
    void reject() override;

private:
    void FillChannelList();
    void SetInputsFrozen(bool frozen);
    void ShowLock(bool locked);
    // Close: only hidden once the tuning is done, else the mode ends.
    bool CloseEndsMode() const;

    CMainFrame& m_frame;
    CAnalyzerEngine& m_engine;
    ChannelTable m_table;
    bool m_bChannelFile = false;
    QString m_strPath;
    bool m_bFirstTune = true;

    // Controls, owned by the dialog (Qt parent).
    QComboBox* m_channels;
    QLineEdit* m_frequency;
    QLineEdit* m_symbolRate;
    QComboBox* m_modulation;
    QComboBox* m_level;
    QComboBox* m_accuracy;
    QPushButton* m_tune;
    QPushButton* m_modify;
    QPushButton* m_hide;
    QPushButton* m_load;
    QLabel* m_lockPicture;
    QLabel* m_lockText;
    QLineEdit* m_ber;
    CTextProgressCtrl* m_quality;
};

// The tuning word of a channel entry: (accuracy << 6 | level) << 8 | modulation + 1.
std::uint32_t TuningWord(const ChannelEntry& entry);
// The edits' texts to kHz and kS/s: false when the frequency lies outside
// 20..1500 MHz or the symbol rate outside 500..10000 kS/s (text that is not
// a number reads as 0; NaN and infinities are refused).
enum class TuneInputError { None, Frequency, SymbolRate };
TuneInputError ParseTuneInput(const QString& frequencyMHz, const QString& symbolRate, std::int32_t& kHz,
                              std::int32_t& kSps);
