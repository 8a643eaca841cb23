#pragma once
// The modeless wait and message box of the frame (connection, stopping,
// exporting, file errors). OK hides it.

#include <QLabel>
#include <QPushButton>

#include "controls/ShellDialog.h"

class CPromptDlg : public CShellDialog {
public:
    explicit CPromptDlg(QWidget* owner, bool showButtons = false);

    void SetMessage(const QString& text) { m_message->setText(text); }
    QString Message() const { return m_message->text(); }
    void ShowButtons(bool show);
    void OnOK() { hide(); }

private:
    QLabel* m_message;      // owned by the dialog (Qt parent)
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
