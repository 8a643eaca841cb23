#pragma once
// The one road of every message box, file dialog, folder dialog, modal run
// and GUI-thread sleep of the program. Tests replace the functions to answer
// without a human and to shorten the waits.
//
// A message box asked for while the engine's events are being dispatched
// (under the engine's UI lock) is not opened there: a nested event loop
// under the lock would stall the next event. It is shown once the dispatch
// has returned, and the call answers MB_OK at once.

#include <QString>
#include <functional>

class QDialog;
class QWidget;

// Answers and styles of the message boxes, as the design names them.
enum MessageBoxFlags : unsigned {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum MessageBoxAnswer : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct CUiServices {
    // (parent, text, caption, flags) -> IDOK, IDYES or IDNO. An empty caption
    // means the application's title.
    std::function<int(QWidget*, const QString&, const QString&, unsigned)> messageBox;
    // (parent, title, start path or proposed name, MFC-style filter) -> path, empty on cancel.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> openFile;
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> saveFile;
    // (parent, title, start folder) -> folder, empty on cancel.
    std::function<QString(QWidget*, const QString&, const QString&)> pickFolder;
    // Runs a modal dialog: QDialog::Accepted or Rejected.
    std::function<int(QDialog&)> runModal;
    // A wait on the GUI thread, in milliseconds.
    std::function<void(int)> sleepMs;
};

// The services in force; the defaults open real dialogs and really sleep.
CUiServices& Ui();
// Puts the defaults back.
void ResetUiServices();

// The application's title, used where a box has no caption.
QString AppTitle();

// Shows a box through Ui().messageBox, or defers it while a dispatch runs.
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption = QString(), unsigned flags = MB_OK);
void ShellSleep(int ms);

// "TS Files (*.ts)|*.ts|All files(*.*)|*.*||" -> "TS Files (*.ts);;All files(*.*) (*.*)".
QString QtFilterFromMfc(const QString& filter);

// Counts nested dispatches (the engine's UI lock is held while it is above 0).
class CDispatchScope {
public:
    CDispatchScope();
    ~CDispatchScope();
    CDispatchScope(const CDispatchScope&) = delete;
    CDispatchScope& operator=(const CDispatchScope&) = delete;
    static bool Active();
};
