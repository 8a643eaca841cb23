#pragma once
// The playout options dialog ("文件播发选项"): a TS file, its rate (typed
// or measured by analysing the file's start), a start position on the
// slider, and the start and stop of its playout through the device.
//
// Threads: GUI thread. The playout's start and stop and the rate
// measurement block for seconds (protocol pauses, file reads): they run on
// the frame's device task while the window goes on; the buttons stay
// disabled until the task is back.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

#include "controls/ShellDialog.h"

class CAnalyzerEngine;
class CColorSlider;
class CMainFrame;

// The playout's start offset for a slider position (hundredths of a
// percent): whole percent of the file.
std::int64_t PlayoutStartOffset(int sliderPosition, std::int64_t fileSize);
// Smallest file that can be played out, and the rate range in Mbps.
inline constexpr std::int64_t kPlayoutMinFileBytes = 5000000;
inline constexpr std::int64_t kAutoRateMinFileBytes = 9000000;
inline constexpr double kPlayoutMinRate = 0.25;
inline constexpr double kPlayoutMaxRate = 55.0;

class CPlayOptionDlg : public CShellDialog {
public:
    CPlayOptionDlg(CMainFrame& frame, CAnalyzerEngine& engine);
    ~CPlayOptionDlg() override;

    // Callbacks of the dispatcher.
    void SetProgress(int position, const QString& text);
    void OnPlayoutEnd();

    void OnBrowse();
    void OnAutoRate();
    void OnStart();
    void OnStop();
    void OnProgressSlider();
    void OnClose();

    QLineEdit* PathEdit() const { return m_path; }
    QLineEdit* SizeEdit() const { return m_size; }
    QLineEdit* RateEdit() const { return m_rate; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* StopButton() const { return m_stop; }
    QPushButton* AutoRateButton() const { return m_autoRate; }
    CColorSlider* Slider() const { return m_slider; }
    QLabel* ProgressText() const { return m_progressText; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetIdleControls(bool idle);
    void Message(const char* text, const char* caption, unsigned flags);
    bool TaskBusy() const;
    void RateMeasured();

    CMainFrame& m_frame;
    CAnalyzerEngine& m_engine;
    QLineEdit* m_path;   // controls owned by the dialog (Qt parent)
    QPushButton* m_browse;
    QLineEdit* m_size;
    QLineEdit* m_rate;
    QPushButton* m_autoRate;
    QPushButton* m_start;
    QPushButton* m_stop;
    CColorSlider* m_slider;
    QLabel* m_progressText;
};
