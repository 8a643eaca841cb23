#include "shell/RecordOptionDlg.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "controls/DialogWidgets.h"
#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "controls/TextProgressCtrl.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/PidEntry.h"
#include "core/TsAnalyzer.h"
#include "shell/MainFrame.h"
#include "controls/UserInput.h"

namespace {

const QColor kRecordBack(82, 88, 108);
constexpr int kPidMax = 8191;
// The unit of the size field: an entry of 20 means 20480000 bytes.
constexpr double kMegabyte = 1024000.0;

const char* const kCategoryTexts[PIDCAT_COUNT] = {"全部视频PID",   "全部音频PID", "全部PMT PID",  "PAT(0x00)",
                                                  "CAT(0x01)",     "TSDT(0x02)",  "NIT(0x10)",    "SDT/BAT(0x11)",
                                                  "EIT(0x12)",     "TDT/TOT(0x14)"};
// The fixed PIDs of the categories PAT to TDT/TOT.
const int kFixedPids[] = {0x00, 0x01, 0x02, 0x10, 0x11, 0x12, 0x14};

QLineEdit* MakeEdit(QWidget* parent, const QString& text, const char* id) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(id));
    return edit;
}

bool IsVideoKind(std::uint32_t kind) { return kind == PID_KIND_ES_BASE + 1 || kind == PID_KIND_ES_BASE + 2; }
bool IsAudioKind(std::uint32_t kind) { return kind == PID_KIND_ES_BASE + 3 || kind == PID_KIND_ES_BASE + 4; }

}  // namespace

// Cuts the name at its first underscore, or else at its first dot: /data/inp_DATE_TIME.ts and
// /data/inp.ts both give /data/inp. The search starts after the last slash, so a folder such as
// /my_data is left whole. A name with neither is returned unchanged.
std::string CaptureBaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t cut = path.find('_', nameStart);
    if (cut == std::string::npos)
        cut = path.find('.', nameStart);
    return cut == std::string::npos ? path : path.substr(0, cut);
}

// --- CSelectPidDlg ---

CSelectPidDlg::CSelectPidDlg(const PidCategories& initial, QWidget* owner)
    : CShellDialog(owner, look::kPromptBack) {
    setObjectName(QStringLiteral("631"));
    setWindowTitle(QString::fromUtf8("指定PID"));
    auto* grid = new QGridLayout;
    for (int i = 0; i < PIDCAT_COUNT; ++i) {
        auto* box = new QCheckBox(QString::fromUtf8(kCategoryTexts[i]), this);
        // Box, text and category share the index i; Checked relies on the same order.
        box->setObjectName(QString::number(1362 + i));
        box->setChecked(initial[static_cast<std::size_t>(i)]);
        m_boxes[static_cast<std::size_t>(i)] = box;
        grid->addWidget(box, i / 2, i % 2);
    }
    auto* ok = MakeDialogButton(this, "确定", "1");
    auto* cancel = MakeDialogButton(this, "取消", "2");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(DialogButtonRow({ok, cancel}));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the boxes as they stand, so the caller can still ask after the dialog has closed, as
// OnChoosePids does.
PidCategories CSelectPidDlg::Checked() const {
    PidCategories checked{};
    for (std::size_t i = 0; i < checked.size(); ++i)
        checked[i] = m_boxes[i]->isChecked();
    return checked;
}

// Escape does nothing here, so the dialog is left by its buttons or the window frame; Enter acts
// as OK.
void CSelectPidDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        return;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    CShellDialog::keyPressEvent(event);
}

// --- CRecordOptionDlg ---

CRecordOptionDlg::CRecordOptionDlg(CMainFrame& frame, CAnalyzerEngine& engine)
    : CShellDialog(nullptr, kRecordBack, Qt::white), m_frame(frame), m_engine(engine) {
    setObjectName(QStringLiteral("316"));
    setWindowTitle(QString::fromUtf8("录入选项"));
    m_frame.SetRecordDialogOpen(true);

    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("1044"));
    m_kind->addItems({QString::fromUtf8("同步录入"), QString::fromUtf8("原始录入"), QString::fromUtf8("选择PID录入")});
    m_kind->setCurrentIndex(KIND_RAW);
    m_path = MakeEdit(this, QString::fromUtf8("(请指定录入位置)"), "1209");
    m_browse = MakeDialogButton(this, "浏览", "1206");
    m_size = MakeEdit(this, QStringLiteral("20"), "1223");
    m_free = new QLabel(this);
    m_free->setObjectName(QStringLiteral("1356"));
    m_rate = MakeEdit(this, QString(), "1235");
    m_rate->setReadOnly(true);
    m_pidList = new CStripeListCtrl(this);
    m_pidList->setObjectName(QStringLiteral("1253"));
    m_pidList->SetColumns({QString::fromUtf8("选中的PID")}, {66});
    m_pidEdit = MakeEdit(this, QString(), "1254");
    m_pidEdit->installEventFilter(this);
    m_add = MakeDialogButton(this, "添加", "1255");
    m_delete = MakeDialogButton(this, "删除", "1256");
    m_clear = MakeDialogButton(this, "清空", "1257");
    m_choose = MakeDialogButton(this, "指定", "1314");
    m_start = MakeDialogButton(this, "启动", "1277");
    m_stop = MakeDialogButton(this, "停止", "1212");
    m_start->setEnabled(false);
    m_stop->setEnabled(false);
    m_progress = new CTextProgressCtrl(this);
    m_progress->setObjectName(QStringLiteral("1219"));
    m_progress->SetRange(0, 10000);
    m_progress->setMinimumHeight(18);
    m_progressText = new QLabel(this);
    m_progressText->setObjectName(QStringLiteral("1240"));

    QPalette editPalette = m_path->palette();
    editPalette.setColor(QPalette::Base, look::kPromptEdit);
    editPalette.setColor(QPalette::Text, Qt::black);
    for (QWidget* w : {static_cast<QWidget*>(m_path), static_cast<QWidget*>(m_size), static_cast<QWidget*>(m_rate),
                       static_cast<QWidget*>(m_pidEdit), static_cast<QWidget*>(m_kind)})
        w->setPalette(editPalette);

    auto* form = new QGridLayout;
    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    form->addWidget(label("录入方式:"), 0, 0);
    form->addWidget(m_kind, 0, 1, 1, 2);
    form->addWidget(label("文件:"), 1, 0);
    form->addWidget(m_path, 1, 1);
    form->addWidget(m_browse, 1, 2);
    form->addWidget(label("尺寸(M):"), 2, 0);
    form->addWidget(m_size, 2, 1);
    form->addWidget(m_free, 2, 2);
    form->addWidget(m_rate, 3, 0, 1, 3);
    auto* pidButtons = new QVBoxLayout;
    pidButtons->addWidget(m_pidEdit);
    for (QPushButton* b : {m_add, m_delete, m_clear, m_choose})
        pidButtons->addWidget(b);
    pidButtons->addStretch();
    auto* pidRow = new QHBoxLayout;
    pidRow->addWidget(m_pidList);
    pidRow->addLayout(pidButtons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(pidRow);
    layout->addWidget(m_progress);
    layout->addWidget(m_progressText);
    layout->addLayout(DialogButtonRow({m_start, m_stop}));
    ShowPidControls(false, true);
    m_choose->hide();

    connect(m_kind, &QComboBox::currentIndexChanged, this, [this](int kind) { OnKindChanged(kind); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_pidEdit, &QLineEdit::returnPressed, this, [this] { OnAdd(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { OnClear(); });
    connect(m_choose, &QPushButton::clicked, this, [this] { OnChoosePids(); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });
    // Paths, rates and sizes show whole: the dialog lays out to them.
    FitEditsToText(this);
}

CRecordOptionDlg::~CRecordOptionDlg() = default;

// Any state but 0 counts as busy, not just the state 2 that OnStop looks for.
bool CRecordOptionDlg::CaptureBusy() const { return m_engine.byCaptureState.load() != 0; }

// The base is read when the text is made, so rows already in the list keep theirs if the setting
// changes later. PID 256 is 256 or 0x100.
QString CRecordOptionDlg::PidText(int pid) const {
    return m_engine.bDecimal.load() ? QString::number(pid) : QString::asprintf("0x%x", pid);
}

void CRecordOptionDlg::Refuse(const char* text, const char* caption) {
    ShowMessageBox(this, QString::fromUtf8(text), QString::fromUtf8(caption), MB_ICONEXCLAMATION);
}

void CRecordOptionDlg::OnKindChanged(int kind) {
    const bool pids = kind == KIND_PIDS;
    for (QWidget* w : {static_cast<QWidget*>(m_pidEdit), static_cast<QWidget*>(m_pidList),
                       static_cast<QWidget*>(m_add), static_cast<QWidget*>(m_choose), static_cast<QWidget*>(m_clear)})
        w->setVisible(pids);
    m_delete->hide();
    if (pids) {
        if (m_engine.nRecordPidCount == 0)
            m_pidEdit->setText(QString::fromUtf8("(请输入PID)"));
        // Focus goes to the button and not the edit, where eventFilter would clear the prompt at
        // once.
        m_add->setFocus();
    }
}

// Clears the field only if it still holds the exact prompt, so a typed PID survives a change of
// focus. The prompt must therefore be the same text here, in OnKindChanged and in ShowPidControls.
// The event goes on to the edit as usual.
bool CRecordOptionDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pidEdit && event->type() == QEvent::FocusIn &&
        m_pidEdit->text() == QString::fromUtf8("(请输入PID)"))
        m_pidEdit->clear();
    return CShellDialog::eventFilter(watched, event);
}

void CRecordOptionDlg::OnBrowse() {
    if (m_engine.Analyzer(1).bActive.load())
        return;
    // The dialog opens in the user's data folder with the recorder's usual name.
    const QString proposed = QString::fromStdString(DefaultDataFolder() + "/inp.ts");
    const QString chosen = Ui().saveFile(this, QString::fromUtf8("录入文件"), proposed,
                                         QString::fromUtf8("TS Files (*.ts)|*.ts|All files(*.*)|*.*||"));
    const std::string path = chosen.toStdString();
    if (!IsAbsoluteFilePath(path))
        return;
    std::error_code ec;
    // The folder is asked, as the file need not exist yet. A failed query leaves the label as it
    // was and does not stop the choice.
    const auto space = std::filesystem::space(std::filesystem::path(path).parent_path(), ec);
    // Free space is counted in units of 1048576 bytes, slightly larger than those of the size
    // field.
    if (!ec)
        m_free->setText(QString::fromUtf8("磁盘剩余空间 %1 MB").arg(space.available / 1048576));
    // The base name is cut first, so choosing the shown name again does not add a second
    // _DATE_TIME.
    m_path->setText(QString::fromStdString(CaptureBaseName(path)) + QStringLiteral("_DATE_TIME.ts"));
    m_path->setReadOnly(true);
    m_start->setEnabled(true);
}

// The caller must have checked that there is room, as the index is not tested here. PIDs up to
// 8191 fit the 16-bit slot. The new row gets the same index as the slot.
void CRecordOptionDlg::AppendPid(int pid) {
    m_engine.aRecordPids[static_cast<std::size_t>(m_engine.nRecordPidCount)] = static_cast<std::int16_t>(pid);
    ++m_engine.nRecordPidCount;
    m_pidList->Items()->appendRow(new QStandardItem(PidText(pid)));
}

// A PID that is already listed counts as success and adds nothing, even when the list is full.
// After the message for a full list it returns -1, so that a loop over many PIDs can stop instead
// of repeating the message.
int CRecordOptionDlg::AddPid(int pid) {
    for (int i = 0; i < m_engine.nRecordPidCount; ++i)
        if (m_engine.aRecordPids[static_cast<std::size_t>(i)] == pid)
            return 0;
    if (m_engine.nRecordPidCount >= RECORD_PID_MAX) {
        Refuse("PID数目过多! (超过128个)", "设置错误");
        return -1;
    }
    AppendPid(pid);
    return 0;
}

void CRecordOptionDlg::OnAdd() {
    if (CaptureBusy())
        return;
    int pid = 0;
    // The range test also keeps negative numbers out, as -1 marks an unused slot.
    if (!ParseNumber(m_pidEdit->text().toStdString(), pid) || pid < 0 || pid > kPidMax) {
        Refuse("错误的PID号! (0~0x1fff)", "设置错误");
        return;
    }
    if (m_engine.nRecordPidCount >= RECORD_PID_MAX) {
        Refuse("PID数目过多! (超过128个)", "设置错误");
        return;
    }
    // Cleared only once the entry was accepted; after a refusal the text stays for correction.
    m_pidEdit->clear();
    AddPid(pid);
}

void CRecordOptionDlg::OnDelete() {
    const QModelIndex current = m_pidList->currentIndex();
    if (!current.isValid())
        return;
    const int row = current.row();
    // Guards the engine's array against a row without a matching slot.
    if (row >= m_engine.nRecordPidCount)
        return;
    m_pidList->Items()->removeRow(row);
    // Closes the gap so the slots still match the rows: with 0x10, 0x11, 0x12, deleting row 1
    // leaves 0x10, 0x12 and then -1 in the freed slot.
    for (int i = row; i + 1 < m_engine.nRecordPidCount; ++i)
        m_engine.aRecordPids[static_cast<std::size_t>(i)] = m_engine.aRecordPids[static_cast<std::size_t>(i + 1)];
    --m_engine.nRecordPidCount;
    m_engine.aRecordPids[static_cast<std::size_t>(m_engine.nRecordPidCount)] = -1;
}

// Empties the engine's array alone; OnClear removes the rows of the list itself.
void CRecordOptionDlg::RemoveAllPids() {
    m_engine.nRecordPidCount = 0;
    m_engine.aRecordPids.fill(-1);
}

void CRecordOptionDlg::OnClear() {
    m_pidList->Items()->removeRows(0, m_pidList->Items()->rowCount());
    RemoveAllPids();
}

// Adds the PIDs of the ticked categories to the list. Unticking a category later does not remove
// its PIDs. The ticks are kept in m_categories and shown when the selection opens again.
void CRecordOptionDlg::OnChoosePids() {
    if (CaptureBusy())
        return;
    CSelectPidDlg select(m_categories, this);
    if (Ui().runModal(select) != QDialog::Accepted)
        return;
    m_categories = select.Checked();
    const CTsAnalyzer& device = m_engine.Analyzer(0);
    if (m_categories[PIDCAT_VIDEO] || m_categories[PIDCAT_AUDIO]) {
        for (int pid = 0; pid < PID_COUNT; ++pid) {
            // Slots without an entry are skipped, so video and audio cover just the PIDs the
            // device analyser knows at this moment.
            const CPidEntry* entry = device.pPid[static_cast<std::size_t>(pid)].get();
            if (!entry)
                continue;
            const std::uint32_t kind = entry->Kind();
            // AddPid runs only for a matching kind, and a result other than 0 ends the whole
            // selection, as the list is full.
            if (((m_categories[PIDCAT_VIDEO] && IsVideoKind(kind)) || (m_categories[PIDCAT_AUDIO] && IsAudioKind(kind))) &&
                AddPid(pid) != 0)
                return;
        }
    }
    if (m_categories[PIDCAT_PMT]) {
        // A PMT PID needs an entry in the analyser too, and the range test comes first because the
        // PID is used as an index.
        for (const std::int16_t pmt : device.pPmtPids)
            if (pmt >= 0 && pmt < PID_COUNT && device.pPid[static_cast<std::size_t>(pmt)] && AddPid(pmt) != 0)
                return;
    }
    // These PIDs are added whether or not the stream carries them. Index 0 pairs PIDCAT_PAT with
    // PID 0x00, index 6 the last category with 0x14.
    for (std::size_t i = 0; i < std::size(kFixedPids); ++i)
        if (m_categories[PIDCAT_PAT + i] && AddPid(kFixedPids[i]) != 0)
            return;
}

void CRecordOptionDlg::OnStart() {
    int kind = m_kind->currentIndex();
    const int mode = m_engine.nMode.load();
    // In the two RF modes a synchronous recording is made as a raw one; the box keeps showing the
    // user's choice.
    if (kind == KIND_SYNC && (mode == MODE_RF_RECORD || mode == MODE_RF_ANALYSIS))
        kind = KIND_RAW;
    const std::string path = m_path->text().toStdString();
    if (!IsAbsoluteFilePath(path)) {
        Refuse("文件路径错误.", "错误");
        return;
    }
    bool ok = false;
    const double size = m_size->text().toDouble(&ok);
    // Written as a negated range so that a value that is not a number is refused too. 0.5 itself
    // is refused, 1000000 is accepted.
    if (!ok || !(size > 0.5 && size <= 1000000.0)) {
        Refuse("文件尺寸错误!应设置为1M~800G之间.", "错误");
        return;
    }
    if (kind == KIND_PIDS && m_engine.nRecordPidCount == 0) {
        Refuse("请输入要录入的PID.", "错误");
        return;
    }
    // Must come before the engine's fields are written, or a running capture would have its kind,
    // limit and path changed.
    if (CaptureBusy()) {
        Refuse("正在解码,无法录入.", "提示");
        return;
    }
    m_engine.byRecordMode = static_cast<std::uint8_t>(kind);
    // Needs 64 bits: the largest entry, 1000000, gives 1024000000000 bytes.
    m_engine.nCaptureLimit = static_cast<std::int64_t>(size * kMegabyte);
    m_engine.strCapturePath = path;
    // Locks the input for the time of the recording; OnRecordEnd releases the same controls. Stop
    // is enabled later, by OnRecordStarted.
    m_path->setReadOnly(true);
    m_size->setReadOnly(true);
    m_kind->setEnabled(false);
    m_start->setEnabled(false);
    m_browse->setEnabled(false);
    m_frame.StartRecording();
}

// Disables itself first, so a second click cannot ask again. Path, size, kind and Start stay
// locked until OnRecordEnd.
void CRecordOptionDlg::OnStop() {
    m_stop->setEnabled(false);
    if (m_kind->currentIndex() == KIND_PIDS)
        ShowPidControls(true, true);
    if (m_engine.byCaptureState.load() == 2)
        m_frame.StopCapture();
}

// Shows or hides the PID controls and, when shown, sets whether the selection may change. During a
// recording they are shown but not editable; the list stays enabled so it can still be scrolled.
// When hiding, the second argument has no effect.
void CRecordOptionDlg::ShowPidControls(bool show, bool editable) {
    for (QWidget* w : {static_cast<QWidget*>(m_pidEdit), static_cast<QWidget*>(m_pidList), static_cast<QWidget*>(m_add),
                       static_cast<QWidget*>(m_delete), static_cast<QWidget*>(m_clear)})
        w->setVisible(show);
    if (!show)
        return;
    m_pidEdit->setReadOnly(!editable);
    m_pidList->setEnabled(true);
    m_add->setEnabled(editable);
    m_delete->setEnabled(editable);
    m_clear->setEnabled(editable);
    // An empty selection brings the prompt back, replacing what was in the edit.
    if (m_engine.nRecordPidCount == 0)
        m_pidEdit->setText(QString::fromUtf8("(请输入PID)"));
}

// Takes the position in hundredths of a percent, like the bar's range, and a text made by the
// caller.
void CRecordOptionDlg::SetProgress(int position, const QString& text) {
    m_progress->SetPos(position);
    m_progressText->setText(text);
}

// Runs when the capture reports its start, not at the click, so Stop cannot be pressed before
// there is something to stop.
void CRecordOptionDlg::OnRecordStarted() {
    m_stop->setEnabled(true);
    if (m_kind->currentIndex() == KIND_PIDS)
        ShowPidControls(true, false);
}

// The counterpart of the locking in OnStart. The path can be typed in from here on, and OnStart
// checks it again at the next start.
void CRecordOptionDlg::OnRecordEnd() {
    m_stop->setEnabled(false);
    m_path->setReadOnly(false);
    m_size->setReadOnly(false);
    m_kind->setEnabled(true);
    m_start->setEnabled(true);
    m_browse->setEnabled(true);
    SetProgress(0, QString::fromUtf8("完毕"));
    if (m_kind->currentIndex() == KIND_PIDS)
        ShowPidControls(true, true);
}

void CRecordOptionDlg::ShowRawRate(int source) {
    const CTsAnalyzer& analyzer = m_engine.Analyzer(source ? 1 : 0);
    // Scales from 188-byte packets to the real length: 38000000 bit/s with 204-byte packets gives
    // 41.234043 Mbps. The cast comes first so that the product is not formed in integers.
    const double rate = static_cast<double>(analyzer.nBitrate) * analyzer.nPacketSize / 188.0 / 1000000.0;
    m_rate->setText(QString::fromUtf8("原始码率 = %1Mbps, 包长 = %2Byte")
                        .arg(QString::asprintf("%f", rate))
                        .arg(analyzer.nPacketSize));
    // The rate text is for every mode, but only ASI recording turns the rate into an input state:
    // above 0 is input detected, otherwise no input.
    if (m_engine.nMode.load() != MODE_ASI_RECORD)
        return;
    if (rate > 0)
        EnginePostState(STATE_SAVE_AND_SHOW, STATE_INPUT_DETECTED);
    else
        EnginePostState(STATE_SHOW_ONLY, STATE_NO_INPUT);
}

// Refused while a capture is under way. The PIDs are dropped, so the next dialog starts with an
// empty selection.
void CRecordOptionDlg::OnClose() {
    if (CaptureBusy())
        return;
    m_frame.SetRecordDialogOpen(false);
    const int mode = m_engine.nMode.load();
    RemoveAllPids();
    hide();
    setResult(QDialog::Rejected);
    // RF analysis goes on without the dialog; the two record modes end with it. This call stays
    // last because CloseModeDialogs destroys the dialog for these modes, after which no member may
    // be used.
    if (mode == MODE_ASI_RECORD || mode == MODE_RF_RECORD)
        m_frame.StopMode();
}

// Ignoring the event leaves the decision to OnClose, which keeps the window open while a capture
// is busy.
void CRecordOptionDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnClose();
}

// Escape would otherwise reject the dialog without the clean-up in OnClose, and Enter could press
// a default button.
void CRecordOptionDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    CShellDialog::keyPressEvent(event);
}
