/*
 * Shows a video and an audio drop-down list and hands the two selected positions to a callback
 * when OK is clicked. Only indexes come back, so whoever fills the lists must keep its own mapping
 * from position to PID. Cancel closes the dialog without running the callback.
 */
#include "shell/DecodeOptionDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/DialogWidgets.h"
#include "controls/Look.h"

CDecodeOptionDlg::CDecodeOptionDlg(QWidget* owner, std::function<void(int, int)> onChosen)
    : CShellDialog(owner, look::kPromptBack), m_onChosen(std::move(onChosen)) {
    setObjectName(QStringLiteral("318"));
    setWindowTitle(QString::fromUtf8("视音频解码选项"));
    m_video = new QComboBox(this);
    m_video->setObjectName(QStringLiteral("1044"));
    m_audio = new QComboBox(this);
    m_audio->setObjectName(QStringLiteral("1045"));
    const QString listStyle = QStringLiteral("QComboBox { background-color: %1; }").arg(look::kPromptEdit.name());
    m_video->setStyleSheet(listStyle);
    m_audio->setStyleSheet(listStyle);
    auto* videoLabel = new QLabel(QString::fromUtf8("视频PID:"), this);
    videoLabel->setBuddy(m_video);
    auto* audioLabel = new QLabel(QString::fromUtf8("音频PID:"), this);
    audioLabel->setBuddy(m_audio);
    auto* ok = MakeDialogButton(this, "确定", "1");
    auto* cancel = MakeDialogButton(this, "取消", "2");

    auto* grid = new QGridLayout;
    grid->addWidget(videoLabel, 0, 0);
    grid->addWidget(m_video, 0, 1);
    grid->addWidget(audioLabel, 1, 0);
    grid->addWidget(m_audio, 1, 1);
    grid->setColumnMinimumWidth(1, 140);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(DialogButtonRow({ok, cancel}));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CDecodeOptionDlg::OnOK() {
    // Both positions are read before the callback runs, so it receives the pair the user chose
    // even if it alters the lists. An empty list gives -1.
    const int video = m_video->currentIndex();
    const int audio = m_audio->currentIndex();
    // The owner may start the playback from here; the dialog closes after.
    if (m_onChosen)
        m_onChosen(video, audio);
    accept();
}

void CDecodeOptionDlg::OnCancel() { reject(); }

void CDecodeOptionDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // QDialog answers Escape with reject(). Accepting the event and returning early prevents
        // that and keeps the key from travelling on to the parent; the other keys keep their base
        // handling.
        event->accept();
        return;
    }
    CShellDialog::keyPressEvent(event);
}
