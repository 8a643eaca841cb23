/*
 * Shows a short text in a small window that leaves the rest of the program usable. The owner sets
 * the text and decides through ShowButtons whether the user can dismiss it; both buttons merely
 * hide the window, so no answer is passed back and the object can be shown again.
 */
#include "shell/PromptDlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/Look.h"

CPromptDlg::CPromptDlg(QWidget* owner, bool showButtons) : CShellDialog(owner, look::kPromptBack) {
    setObjectName(QStringLiteral("307"));
    setWindowTitle(QString::fromUtf8("提示"));
    setModal(false);
    setFixedSize(293, 106);   // 195 x 65 dialog units
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("1163"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_ok = new QPushButton(QString::fromUtf8("确定"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_cancel = new QPushButton(QString::fromUtf8("取消"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message, 1);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { hide(); });
    // Needed even for false: child widgets would otherwise appear together with the dialog.
    ShowButtons(showButtons);
}

void CPromptDlg::ShowButtons(bool show) {
    m_ok->setVisible(show);
    m_cancel->setVisible(show);
}
