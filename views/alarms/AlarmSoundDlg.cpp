/*
 * Edits the sound file names of the four alarm levels and stores them as settings. The constructor
 * fills one row per sound from the names the caller passes in, not from the settings. Browsing
 * changes only the edit of its row, and OnOK writes the settings, so Cancel leaves them as they
 * were.
 */
#include "views/alarms/AlarmSoundDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/Look.h"
#include "controls/UiServices.h"
#include "controls/DialogWidgets.h"
#include "controls/SettingsStore.h"

namespace {

// One index k ties together the value names, the labels, the edits and the object names 1357 + k
// and 1361 + k. A change of order here must be made in the labels too, or a file would be saved
// under another level.
const char* const kSoundValues[kAlarmSoundFiles] = {"Level1_Sound", "Level2_Sound", "Level3_Sound", "Other_Sound"};
const char* const kSoundLabels[kAlarmSoundFiles] = {"TR101290一级错误:", "TR101290二级错误:", "TR101290三级错误:",
                                                    "其他重要错误:"};

QString U8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

const char* AlarmSoundValueName(int k) { return k >= 0 && k < kAlarmSoundFiles ? kSoundValues[k] : ""; }

CAlarmSoundDlg::CAlarmSoundDlg(const std::array<QString, kAlarmSoundFiles>& files, QWidget* owner)
    : CShellDialog(owner, look::kPromptBack) {
    setObjectName(QStringLiteral("630"));
    setWindowTitle(U8("报警发声配置"));
    auto* grid = new QGridLayout;
    for (int k = 0; k < kAlarmSoundFiles; ++k) {
        auto* edit = new QLineEdit(files[static_cast<std::size_t>(k)], this);
        edit->setObjectName(QString::number(1357 + k));
        edit->setMinimumWidth(300);
        QLabel* label = MakeBuddyLabel(this, kSoundLabels[k], edit);
        auto* browse = MakeDialogButton(this, "浏览", QString::number(1361 + k));
        // k is captured by value, since the loop variable is gone when the button is clicked.
        connect(browse, &QPushButton::clicked, this, [this, k] { OnBrowse(k); });
        grid->addWidget(label, k, 0);
        grid->addWidget(edit, k, 1);
        grid->addWidget(browse, k, 2);
        m_edits[static_cast<std::size_t>(k)] = edit;
    }
    grid->setColumnStretch(1, 1);
    auto* ok = MakeDialogButton(this, "确 定", QStringLiteral("1"));
    auto* cancel = MakeDialogButton(this, "取 消", QStringLiteral("2"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(DialogButtonRow({ok, cancel}));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CAlarmSoundDlg::OnBrowse(int k) {
    if (k < 0 || k >= kAlarmSoundFiles)
        return;
    QLineEdit* edit = Edit(k);
    const QString chosen = Ui().openFile(this, QString(), edit->text(), U8("wav Files (*.wav)|*.wav||"));
    // An empty result means no file was chosen; the name already in the edit stays.
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

void CAlarmSoundDlg::OnOK() {
    for (int k = 0; k < kAlarmSoundFiles; ++k)
        WriteSettingString(kSoundValues[k], Edit(k)->text());
    accept();
}
