#pragma once
// The record options dialog ("录入选项"): the recording kind (synchronised,
// raw, chosen PIDs), the target file, the size limit and the PID list; the
// raw rate before the start and the progress while recording. And the small
// modal dialog that fills the PID list by categories ("指定PID").
//
// Threads: GUI thread only. The engine's capture settings are written here
// only while no capture is writing or stopping (the capture threads read
// them once, at their start).

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <string>

#include "controls/ShellDialog.h"

class CAnalyzerEngine;
class CMainFrame;
class CStripeListCtrl;
class CTextProgressCtrl;

// The part of a chosen file name that the recorder's file names start with:
// "/cap/stream_1.ts" -> "/cap/stream" (cut at the first '_' of the file
// name, else at its first '.'); the dialog appends "_DATE_TIME.ts".
std::string CaptureBaseName(const std::string& path);

// The ten categories of the PID selection, in the dialog's order.
enum PidCategory : int {
    PIDCAT_VIDEO, PIDCAT_AUDIO, PIDCAT_PMT, PIDCAT_PAT, PIDCAT_CAT, PIDCAT_TSDT,
    PIDCAT_NIT, PIDCAT_SDT_BAT, PIDCAT_EIT, PIDCAT_TDT_TOT, PIDCAT_COUNT
};
using PidCategories = std::array<bool, PIDCAT_COUNT>;

class CSelectPidDlg : public CShellDialog {
public:
    CSelectPidDlg(const PidCategories& initial, QWidget* owner);
    QCheckBox* Box(int category) const { return m_boxes[static_cast<std::size_t>(category)]; }
    PidCategories Checked() const;
    void OnOK() { accept(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::array<QCheckBox*, PIDCAT_COUNT> m_boxes{};   // owned by the dialog (Qt parent)
};

class CRecordOptionDlg : public CShellDialog {
public:
    enum Kind : int { KIND_SYNC = 0, KIND_RAW = 1, KIND_PIDS = 2 };

    CRecordOptionDlg(CMainFrame& frame, CAnalyzerEngine& engine);
    ~CRecordOptionDlg() override;

    // Callbacks of the dispatcher.
    void SetProgress(int position, const QString& text);
    void OnRecordStarted();
    void OnRecordEnd();
    void ShowRawRate(int source);
    void ShowPidControls(bool show, bool editable);

    // 0 when the PID is listed afterwards, -1 when the list is full.
    int AddPid(int pid);

    // The buttons.
    void OnKindChanged(int kind);
    void OnBrowse();
    void OnAdd();
    void OnDelete();
    void OnClear();
    void OnChoosePids();
    void OnStart();
    void OnStop();
    // The close box: refused while a capture runs.
    void OnClose();

    // For the frame's tests.
    QComboBox* KindList() const { return m_kind; }
    QLineEdit* PathEdit() const { return m_path; }
    QLineEdit* SizeEdit() const { return m_size; }
    QLineEdit* PidEdit() const { return m_pidEdit; }
    QLineEdit* RateEdit() const { return m_rate; }
    QLabel* FreeSpace() const { return m_free; }
    QLabel* ProgressText() const { return m_progressText; }
    CTextProgressCtrl* Progress() const { return m_progress; }
    CStripeListCtrl* PidList() const { return m_pidList; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* StopButton() const { return m_stop; }
    const PidCategories& Categories() const { return m_categories; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool CaptureBusy() const;
    void AppendPid(int pid);
    void RemoveAllPids();
    QString PidText(int pid) const;
    void Refuse(const char* text, const char* caption);

    CMainFrame& m_frame;
    CAnalyzerEngine& m_engine;
    PidCategories m_categories{};
    // Controls, owned by the dialog (Qt parent).
    QComboBox* m_kind;
    QLineEdit* m_path;
    QPushButton* m_browse;
    QLineEdit* m_size;
    QLabel* m_free;
    QLineEdit* m_rate;
    CStripeListCtrl* m_pidList;
    QLineEdit* m_pidEdit;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_clear;
    QPushButton* m_choose;
    QPushButton* m_start;
    QPushButton* m_stop;
    CTextProgressCtrl* m_progress;
    QLabel* m_progressText;
};
