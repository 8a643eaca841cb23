/*
 * Edits the trigger conditions, file limits, TS file size and folder on working copies and hands
 * them to the engine in one call when OK finds the edits valid. Double clicks change the two masks
 * and the folder picker changes m_folder, while the counts and the size stay plain text until OnOK
 * parses them. A capture at once sets the engine's manual flag and takes the same OK path, which
 * then queues the capture command.
 */
#include "views/alarms/TriggerCaptureDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

#include "controls/FolderPicker.h"
#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "controls/DialogWidgets.h"
#include "controls/UserInput.h"
#include "views/common/ListIcons.h"

namespace {

const QColor kTriggerBack(112, 115, 134);
const QColor kTriggerEdit(171, 175, 185);
// The M of the size edit, used both to show and to parse it: 2 gives 2048000 (kTriggerSizeMin) and
// 200 gives 204800000 (kTriggerSizeMax).
constexpr double kMegabyte = 1024000.0;
constexpr int kImageOn = 0;    // of the alarm list icons: enabled
constexpr int kImageOff = 3;   // disabled

// The position of a name is its bit in the mask. The two lists share some names at different
// places: the CRC error is bit 2 (0x4) here but bit 5 (0x20) in the TS list, so the masks cannot
// be exchanged.
const char* const kSiConditions[kTriggerConditionRows] = {"连续计数错误",  "Table_Id错误",  "CRC错误",     "EIT码率剧变",
                                                          "EPG当前时间错", "EPG安排表过时", "EPG内容剧变", "TDT时间错"};
const char* const kTsConditions[kTriggerConditionRows] = {"同步丢失错误", "同步字节错误", "连续计数错误", "PCR精度错误",
                                                          "Table_Id错误", "CRC错误",      "EIT码率剧变",  "传输流码率剧变"};

QString U8(const char* text) { return QString::fromUtf8(text); }

// Makes the rows with empty icon and state cells; ShowCondition fills those from the mask. The
// names array must hold kTriggerConditionRows entries.
CStripeListCtrl* MakeConditionList(QWidget* parent, const char* id, const char* const names[]) {
    auto* list = new CStripeListCtrl(parent);
    list->setObjectName(QString::fromLatin1(id));
    list->SetColumns({QString(), U8("错误名"), U8("是否触发")}, {20, 130, 70});
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setIconSize(QSize(16, 16));
    QStandardItemModel* items = list->Items();
    items->setHorizontalHeaderItem(0, new QStandardItem());
    items->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignCenter);
    items->horizontalHeaderItem(2)->setTextAlignment(Qt::AlignCenter);
    for (int row = 0; row < kTriggerConditionRows; ++row) {
        auto* icon = new QStandardItem;
        auto* name = new QStandardItem(U8(names[row]));
        auto* state = new QStandardItem;
        state->setTextAlignment(Qt::AlignCenter);
        items->appendRow({icon, name, state});
    }
    list->horizontalHeader()->setStretchLastSection(true);
    list->setMinimumWidth(20 + 130 + 70 + 24);
    // Exactly the eight rows under the header.
    list->setFixedHeight(list->verticalHeader()->defaultSectionSize() * kTriggerConditionRows +
                         list->horizontalHeader()->sizeHint().height() + 2 * list->frameWidth());
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& text, const char* id) {
    return MakeDialogEdit(parent, text, id, kTriggerEdit);
}

}  // namespace

const char* SiTriggerConditionName(int row) {
    return row >= 0 && row < kTriggerConditionRows ? kSiConditions[row] : "";
}
const char* TsTriggerConditionName(int row) {
    return row >= 0 && row < kTriggerConditionRows ? kTsConditions[row] : "";
}

// Writes count only on success, so a refused text leaves the caller's value alone: "100" is
// accepted, "101" and "-1" are not.
bool ParseTriggerFileCount(const std::string& text, int& count) {
    int value = 0;
    if (!ParseNumber(text, value) || value < 0 || value > kTriggerFilesMax)
        return false;
    count = value;
    return true;
}

// "2.5M" gives 2.5 * 1024000 = 2560000 bytes. A text without a number gives 0, which is below the
// minimum and refused, and bytes is then left unchanged.
bool ParseTriggerSize(const std::string& text, std::int32_t& bytes) {
    // The leading number of the text, as a C conversion reads it; the rest
    // is ignored and a text without one counts as 0. Read in the C notation
    // whatever the user's locale.
    double megabytes = 0.0;
    const char* first = text.data() + NumberStart(text);
    // Covers both failures of from_chars: no number at all, and one too large for a double, such
    // as "1e999". Either ends as 0 and fails the range test below.
    if (std::from_chars(first, text.data() + text.size(), megabytes).ec != std::errc())
        megabytes = 0.0;
    // The fraction of a byte goes before the range test, so 200.0000001 (204800000.1 bytes) still
    // counts as 200 M.
    const double value = std::trunc(megabytes * kMegabyte);
    if (!(value >= kTriggerSizeMin && value <= kTriggerSizeMax))   // also refuses NaN
        return false;
    // The range test has to come first: converting a double that does not fit the integer type is
    // undefined in C++.
    bytes = static_cast<std::int32_t>(value);
    return true;
}

CTriggerCaptureDlg::CTriggerCaptureDlg(CAnalyzerEngine& engine, QWidget* owner)
    : CShellDialog(owner, kTriggerBack), m_engine(engine) {
    setObjectName(QStringLiteral("325"));
    setWindowTitle(U8("触发采集的设置"));

    const TriggerSettings settings = engine.GetTriggerSettings();
    m_siMask = settings.siMask;
    m_tsMask = settings.tsMask;
    m_folder = QString::fromStdString(settings.folder);
    // What was pending is dropped: the dialog starts from a quiet state.
    engine.dwSiTriggerFlags = 0;
    engine.dwTsTriggerHits = 0;

    m_siList = MakeConditionList(this, "1269", kSiConditions);
    m_tsList = MakeConditionList(this, "1271", kTsConditions);
    m_siList->setAccessibleName(U8("PSI/SI采集触发条件"));
    m_tsList->setAccessibleName(U8("TS采集触发条件"));
    // ShowCondition reads the working masks and writes into the lists, so the masks must be copied
    // and both lists made before this.
    for (int list = 0; list < 2; ++list)
        for (int row = 0; row < kTriggerConditionRows; ++row)
            ShowCondition(list, row);
    m_siFiles = MakeEdit(this, QString::asprintf("%d", settings.siLeft), "1273");
    m_tsFiles = MakeEdit(this, QString::asprintf("%d", settings.tsLeft), "1274");
    // 2048000 bytes shows as "2.000"; one step of the last decimal is 1024 bytes.
    m_tsSize = MakeEdit(this, QString::asprintf("%.3f", settings.tsSize / kMegabyte), "1275");
    m_folderEdit = MakeEdit(this, m_folder, "1272");
    // The folder changes only through OnBrowse, which sets m_folder and this edit together; OnOK
    // stores m_folder and does not read the edit.
    m_folderEdit->setReadOnly(true);
    m_browse = MakeDialogButton(this, "浏览...", "1207");
    m_captureNow = MakeDialogButton(this, "立即采集", "1206");
    const int mode = engine.nMode.load();
    // The mode is tested once, when the dialog is made; a later change of mode does not alter the
    // button.
    m_captureNow->setEnabled(mode == MODE_ASI_ANALYSIS || mode == MODE_RF_ANALYSIS);
    auto* ok = MakeDialogButton(this, "确 定", "1");
    auto* cancel = MakeDialogButton(this, "取 消", "2");

    auto label = [this](const char* text, QWidget* buddy) { return MakeBuddyLabel(this, text, buddy); };
    auto* lists = new QGridLayout;
    lists->addWidget(label("PSI/SI采集触发条件:", m_siList), 0, 0);
    lists->addWidget(label("TS采集触发条件:", m_tsList), 0, 1);
    lists->addWidget(m_siList, 1, 0);
    lists->addWidget(m_tsList, 1, 1);
    auto* form = new QGridLayout;
    form->addWidget(label("PSI/SI文件数目上限:", m_siFiles), 0, 0);
    form->addWidget(m_siFiles, 0, 1);
    form->addWidget(label("TS文件数目上限:", m_tsFiles), 0, 2);
    form->addWidget(m_tsFiles, 0, 3);
    form->addWidget(label("TS文件大小(M):", m_tsSize), 1, 2);
    form->addWidget(m_tsSize, 1, 3);
    form->addWidget(label("存放文件夹:", m_folderEdit), 2, 0);
    form->addWidget(m_folderEdit, 2, 1, 1, 3);
    form->addWidget(m_browse, 2, 4);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    QHBoxLayout* buttons = DialogButtonRow({ok, cancel});
    buttons->insertWidget(0, m_captureNow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(m_siList, &QAbstractItemView::doubleClicked, this, [this] { OnConditionDoubleClicked(0); });
    connect(m_tsList, &QAbstractItemView::doubleClicked, this, [this] { OnConditionDoubleClicked(1); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_captureNow, &QPushButton::clicked, this, [this] { OnCaptureNow(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CTriggerCaptureDlg::ShowCondition(int list, int row) {
    // Made at the first call and then shared by later dialogs.
    static const std::vector<QIcon> icons = AlarmListIcons();
    // Row i is on when bit i is set: a mask of 0x5 turns on rows 0 and 2.
    const bool on = (WorkingMask(list) >> row) & 1u;
    QStandardItemModel* items = ConditionList(list)->Items();
    items->item(row, 0)->setIcon(icons[static_cast<std::size_t>(on ? kImageOn : kImageOff)]);
    items->item(row, 2)->setText(on ? U8("是") : U8("否"));
}

void CTriggerCaptureDlg::OnConditionDoubleClicked(int list) {
    const QModelIndex current = ConditionList(list)->selectionModel()->currentIndex();
    if (current.isValid())
        ToggleCondition(list, current.row());
}

// Changes the working mask only; the engine sees it after OK. The row check also keeps the shift
// count valid and the toggling within the eight condition bits: with mask 0x5, row 2 gives 0x1,
// and row 2 again gives 0x5.
void CTriggerCaptureDlg::ToggleCondition(int list, int row) {
    if (row < 0 || row >= kTriggerConditionRows)
        return;
    (list == 0 ? m_siMask : m_tsMask) ^= 1u << row;
    ShowCondition(list, row);
}

void CTriggerCaptureDlg::OnBrowse() {
    CFolderPicker picker(this, QString(), U8("请选择要存放的文件夹:"));
    picker.SetFlags(5);
    picker.m_strStartFolder = m_folder;
    // When the picker is cancelled, both the folder and its edit keep their values.
    if (!picker.DoModal())
        return;
    m_folder = picker.GetPath();
    m_folderEdit->setText(m_folder);
}

void CTriggerCaptureDlg::Refuse(const char* text) {
    ShowMessageBox(this, U8(text), U8("提示"), MB_ICONEXCLAMATION);
}

// Collects everything in a local TriggerSettings, so a refusal at any step leaves the engine's
// settings untouched and the dialog open with what was typed.
void CTriggerCaptureDlg::OnOK() {
    TriggerSettings settings;
    int count = 0;
    QLineEdit* const counts[2] = {m_siFiles, m_tsFiles};
    for (int kind = 0; kind < 2; ++kind) {
        const std::string text = counts[kind]->text().toStdString();
        // Tested apart from the parsing so that an empty edit gets a request to fill it in, not
        // the message about the range.
        if (text.empty()) {
            Refuse("请填写文件数目上限!");
            return;
        }
        // Past this check count is 0..100, so the narrowing to 16 bits below loses nothing.
        if (!ParseTriggerFileCount(text, count)) {
            Refuse("文件数目错误(0~100)!");
            return;
        }
        (kind == 0 ? settings.siLeft : settings.tsLeft) = static_cast<std::uint16_t>(count);
    }
    if (!ParseTriggerSize(m_tsSize->text().toStdString(), settings.tsSize)) {
        Refuse("文件大小错误(2~200 M)!");
        return;
    }
    settings.siMask = m_siMask;
    settings.tsMask = m_tsMask;
    settings.folder = m_folder.toStdString();
    m_engine.SetTriggerSettings(settings);
    // Tested after the settings are stored, so the new folder and limits are in place when the
    // command is queued. The constructor cleared the flags, and OnCaptureNow sets this one.
    if (m_engine.dwSiTriggerFlags.load() & SI_TRIGGER_NOW) {
        // Sets the pending code under the queue's lock with the word.
        m_engine.QueueCommand(CMD_SI_CAPTURE);
    }
    accept();
}

void CTriggerCaptureDlg::OnCaptureNow() {
    // Must be set before OnOK, which tests it to decide whether to queue the capture. The
    // assignment replaces the whole word, so condition bits raised since the dialog opened give
    // way to the manual request.
    m_engine.dwSiTriggerFlags = SI_TRIGGER_NOW;
    OnOK();
}

void CTriggerCaptureDlg::keyPressEvent(QKeyEvent* event) {
    // QDialog would close on Escape and drop the working copies; the key is swallowed here, so it
    // has no effect.
    if (event->key() == Qt::Key_Escape)
        return;
    CShellDialog::keyPressEvent(event);
}
