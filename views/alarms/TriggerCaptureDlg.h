#pragma once
// The alarm-triggered captures ("触发采集的设置"): which PSI/SI conditions
// fill a PSI/SI capture file and which TS conditions start a TS capture, how
// many files of each kind may still be written, the size of a TS capture and
// the folder; and a PSI/SI capture at once. The alarm view owns it.
//
// Threads: GUI thread. The working copies are taken from the engine when the
// dialog is made and handed back in one locked set on OK
// (CAnalyzerEngine::SetTriggerSettings), never field by field while the
// control thread tests them.

#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <string>

#include "controls/ShellDialog.h"

class CAnalyzerEngine;
class CStripeListCtrl;

inline constexpr int kTriggerConditionRows = 8;
inline constexpr int kTriggerFilesMax = 100;
inline constexpr std::int32_t kTriggerSizeMin = 2048000;     // 2 M
inline constexpr std::int32_t kTriggerSizeMax = 204800000;   // 200 M

// The texts of the condition rows: row i is bit i of the mask.
const char* SiTriggerConditionName(int row);
const char* TsTriggerConditionName(int row);

// A file count as typed: a number (decimal, negative or "0x" hexadecimal) in 0..100.
bool ParseTriggerFileCount(const std::string& text, int& count);
// A TS capture size typed in M (1 M = 1,024,000 bytes) as a floating-point
// number whose non-numeric rest is ignored; false outside 2..200 M.
bool ParseTriggerSize(const std::string& text, std::int32_t& bytes);

class CTriggerCaptureDlg : public CShellDialog {
public:
    CTriggerCaptureDlg(CAnalyzerEngine& engine, QWidget* owner);

    // A double click on a condition list (0 PSI/SI, 1 TS) toggles its selected row.
    void OnConditionDoubleClicked(int list);
    void ToggleCondition(int list, int row);
    void OnBrowse();
    // Checks the edits; when all are valid stores the settings and closes.
    void OnOK();
    // Asks for a PSI/SI capture at once, then runs OK.
    void OnCaptureNow();

    std::uint32_t WorkingMask(int list) const { return list == 0 ? m_siMask : m_tsMask; }
    const QString& WorkingFolder() const { return m_folder; }
    CStripeListCtrl* ConditionList(int list) const { return list == 0 ? m_siList : m_tsList; }
    QLineEdit* SiFilesEdit() const { return m_siFiles; }
    QLineEdit* TsFilesEdit() const { return m_tsFiles; }
    QLineEdit* TsSizeEdit() const { return m_tsSize; }
    QLineEdit* FolderEdit() const { return m_folderEdit; }
    QPushButton* CaptureNowButton() const { return m_captureNow; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowCondition(int list, int row);
    void Refuse(const char* text);

    CAnalyzerEngine& m_engine;
    std::uint32_t m_siMask = 0;
    std::uint32_t m_tsMask = 0;
    QString m_folder;
    // Controls, owned by the dialog (Qt parent).
    CStripeListCtrl* m_siList;
    CStripeListCtrl* m_tsList;
    QLineEdit* m_siFiles;
    QLineEdit* m_tsFiles;
    QLineEdit* m_tsSize;
    QLineEdit* m_folderEdit;
    QPushButton* m_browse;
    QPushButton* m_captureNow;
};
