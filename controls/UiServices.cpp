/*
 * Routes message boxes, file and folder dialogs, modal runs and sleeps through one replaceable set
 * of functions. The set is built with working defaults on first use and shared by all callers of
 * Ui(). ShowMessageBox also consults the dispatch counter, which CDispatchScope objects raise and
 * lower, to decide whether a box opens now or from the event loop later.
 */
#include "controls/UiServices.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <thread>

namespace {

int g_dispatchDepth = 0;

int DefaultMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags) {
    QMessageBox box(parent);
    box.setWindowTitle(caption.isEmpty() ? AppTitle() : caption);
    box.setText(text);
    // The flags hold the icon in bits 4 to 7 and the buttons in bits 0 to 3: MB_YESNO with
    // MB_ICONQUESTION is 0x24, which splits into 0x20 and 0x4.
    const unsigned icon = flags & 0xF0;
    box.setIcon(icon == MB_ICONEXCLAMATION ? QMessageBox::Warning
                : icon == MB_ICONQUESTION  ? QMessageBox::Question
                : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                             : QMessageBox::NoIcon);
    if ((flags & 0xF) == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

CUiServices MakeDefaults() {
    CUiServices ui;
    ui.messageBox = DefaultMessageBox;
    ui.openFile = [](QWidget* parent, const QString& title, const QString& start, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, start, QtFilterFromMfc(filter));
    };
    ui.saveFile = [](QWidget* parent, const QString& title, const QString& proposed, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, proposed, QtFilterFromMfc(filter));
    };
    ui.pickFolder = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };
    ui.runModal = [](QDialog& dialog) { return dialog.exec(); };
    ui.sleepMs = [](int ms) {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    return ui;
}

}  // namespace

CUiServices& Ui() {
    static CUiServices services = MakeDefaults();
    return services;
}

// Assigns into the existing object, so references obtained from Ui() stay valid.
void ResetUiServices() { Ui() = MakeDefaults(); }

QString AppTitle() { return QString::fromUtf8("Ostrel码流分析仪"); }

int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags) {
    if (CDispatchScope::Active()) {
        // The parent may be destroyed before the timer fires; the QPointer then turns null and the
        // box opens without a parent. The texts are captured by value for the same delay, and the
        // answer given later goes nowhere.
        QPointer<QWidget> owner(parent);
        QTimer::singleShot(0, qApp, [owner, text, caption, flags] {
            Ui().messageBox(owner.data(), text, caption, flags);
        });
        return IDOK;
    }
    return Ui().messageBox(parent, text, caption, flags);
}

void ShellSleep(int ms) { Ui().sleepMs(ms); }

QString QtFilterFromMfc(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList out;
    // Names and patterns alternate. "A|*.a;*.b||" splits into "A", "*.a;*.b" and two empty parts:
    // the first pair gives "A (*.a *.b)", and the empty name at index 2 ends the loop.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        out << parts[i] + " (" + patterns + ")";
    }
    return out.join(";;");
}

// A count and not a flag, so the end of an inner scope leaves the outer one active.
CDispatchScope::CDispatchScope() { ++g_dispatchDepth; }
CDispatchScope::~CDispatchScope() { --g_dispatchDepth; }
bool CDispatchScope::Active() { return g_dispatchDepth > 0; }
