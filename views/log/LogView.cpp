/*
 * Puts alarm words into two lists and writes them to a text file, from the button, from a
 * one-second countdown or when the store reports an export as due. AddLogEntry gathers the context
 * of an alarm, the store chooses the list, and that list's model is then told of the new row. The
 * export routes meet in ExportLog, which clears the exported lines only after the file has been
 * written and closed without error. A failed export therefore leaves both the lines and the start
 * of the time range, m_exportFrom, for the next one.
 */
#include "views/log/LogView.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/GbkText.h"
#include "core/TsAnalyzer.h"
#include "core/ViewValues.h"
#include "views/common/ListIcons.h"
#include "views/common/ListRowModel.h"

namespace {

// The time and description columns are wider than the classic ones: the
// file positions and the cause texts are cut off at 120 and 150 pixels.
const std::vector<ListColumn> kLogColumns = {{"", 20, ListAlign::Centre},      {"序号", 45, ListAlign::Left},
                                             {"报告时间", 160, ListAlign::Left}, {"类型", 150, ListAlign::Left},
                                             {"描述", 300, ListAlign::Left},     {"位置", 225, ListAlign::Left}};

constexpr int kRowBatchMs = 200;

QString U8(const char* text) { return QString::fromUtf8(text); }

void ExportFailed(QWidget* parent, const char* text) {
    ShowMessageBox(parent, U8(text), U8("提示"), MB_ICONEXCLAMATION);
}

// Holds the engine's UI lock while the export reads the store, unless this
// thread already holds it (an export reached from inside a dispatch): the
// lock is not re-entrant, and waiting there would stall the sender.
class CExportLock {
public:
    CExportLock() {
        if (g_pEngine && g_pEngine->pUiLock && !CDispatchScope::Active())
            m_bHeld = g_pEngine->pUiLock->Wait(kWaitMs);
    }
    // Releases only what this object took. When the dispatch already held the lock, m_bHeld is
    // false and the lock stays with its holder.
    ~CExportLock() {
        if (m_bHeld)
            g_pEngine->pUiLock->Set();
    }
    // A copy would carry m_bHeld along and release the same hold twice.
    CExportLock(const CExportLock&) = delete;
    CExportLock& operator=(const CExportLock&) = delete;

private:
    static constexpr long kWaitMs = 5000;
    bool m_bHeld = false;
};

}  // namespace

CLogView::CLogView(QWidget* parent) : CAnalysisView(parent, 2, look::kLogViewBack) {
    const std::vector<QIcon> icons = LogListIcons();
    const char* const ids[2] = {"1026", "1027"};
    const char* const names[2] = {"TR101290报警日志", "其他重要事件日志"};
    for (int list = 0; list < 2; ++list) {
        auto* ctrl = new CStripeListCtrl(this);
        ctrl->setObjectName(QString::fromLatin1(ids[list]));
        ctrl->setAccessibleName(U8(names[list]));
        auto* model = new CListRowModel(kLogColumns, m_store.List(list), icons, CListRowModel::Order::NewestFirst, this);
        model->Attach(*ctrl);
        // A damaged stream logs thousands of rows: they reach the list in batches.
        model->SetBatchInterval(kRowBatchMs);
        ctrl->horizontalHeader()->setStretchLastSection(true);
        m_pList[static_cast<std::size_t>(list)] = ctrl;
        m_pModel[static_cast<std::size_t>(list)] = model;
    }

    m_pExport = new QPushButton(U8("日志手动导出"), this);
    m_pExport->setObjectName(QStringLiteral("1028"));
    connect(m_pExport, &QPushButton::clicked, this, [this] { OnSelectExportFile(); });
    m_pPathEdit = new QLineEdit(this);
    m_pPathEdit->setObjectName(QStringLiteral("1051"));
    m_pPathEdit->setReadOnly(true);
    m_pAutoExport = new QCheckBox(U8("日志自动导出"), this);
    m_pAutoExport->setObjectName(QStringLiteral("1049"));
    connect(m_pAutoExport, &QCheckBox::clicked, this, [this] { OnPeriodicExport(); });
    m_pPeriod = new QLineEdit(QStringLiteral("24"), this);
    m_pPeriod->setObjectName(QStringLiteral("1050"));
    // The validator only limits typing: empty text and 999 both pass it. The range is checked by
    // ParseExportPeriod when the automatic export is switched on.
    m_pPeriod->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), m_pPeriod));
    m_pPeriod->setMaximumWidth(50);
    m_pCountdown = new QTimeEdit(this);
    m_pCountdown->setObjectName(QStringLiteral("1048"));
    m_pCountdown->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_pCountdown->setReadOnly(true);
    m_pCountdown->setButtonSymbols(QAbstractSpinBox::NoButtons);

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_pExport);
    bar->addSpacing(10);
    bar->addWidget(new QLabel(U8("日志导出路径:"), this));
    bar->addWidget(m_pPathEdit, 1);
    bar->addSpacing(10);
    bar->addWidget(m_pAutoExport);
    bar->addWidget(new QLabel(U8("导出周期:"), this));
    bar->addWidget(m_pPeriod);
    bar->addWidget(new QLabel(U8("小时"), this));
    bar->addSpacing(10);
    bar->addWidget(new QLabel(U8("剩余时间:"), this));
    bar->addWidget(m_pCountdown);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(new QLabel(U8("TR101290 第1~3级报警"), this));
    layout->addWidget(m_pList[0], 3);
    layout->addWidget(new QLabel(U8("其他重要事件"), this));
    layout->addWidget(m_pList[1], 2);
    layout->addLayout(bar);

    // Only sets the pace. The timer starts in OnPeriodicExport, once a valid period has been read.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    // Needs m_pPathEdit, so it comes after the widgets are made. The path is a pattern: ExportLog
    // has DatedLogFileName turn it into the real file name at each export.
    SetExportPath(QString::fromStdString(DefaultDataFolder() + "/Log_Date_Time.txt"));
    // The first export's time range begins with the creation of the view, later ones where the
    // last successful export ended.
    m_exportFrom = LocalNow();
    ShowCountdown();
}

CLogView::~CLogView() = default;

void CLogView::SetExportPath(const QString& path) {
    m_strExportPath = path.toStdString();
    m_pPathEdit->setText(path);
}

void CLogView::AddLogEntry(std::uint32_t alarmWord, std::intptr_t value, std::int64_t filePosition) {
    Note("CLogView::AddLogEntry", alarmWord);
    LogEntryContext context;
    const int source = g_nCurSource.load() ? 1 : 0;
    context.deviceSource = source == 0;
    if (context.deviceSource)   // file positions stand for the time of a file's alarms
        context.now = LocalNow();
    context.filePosition = filePosition;
    context.split = m_bSplit;
    if (g_pEngine) {
        const AlarmWordParts parts = SplitAlarmWord(alarmWord);
        context.decimal = g_pEngine->bDecimal.load() != 0;
        // A row outside the table, or an item number at or above ALARM_MAX_ITEMS, leaves
        // context.item as it was constructed.
        if (parts.row >= 0 && parts.row < ALARM_ROWS && parts.item < ALARM_MAX_ITEMS)
            context.item = g_pEngine->pAlarm[static_cast<std::size_t>(parts.row)][static_cast<std::size_t>(parts.item)].get();
        // Only the device's EIT mirror raises alarms whose value names an EIT
        // section; a file's alarm words reach this view while its analysis
        // goes on, and read nothing of it.
        if (context.deviceSource)
            context.eitStore = g_pEngine->Analyzer(source).pEitStore.get();
    }
    const LogList list = m_store.Add(alarmWord, value, context);
    // Any value but LOG_LIST_NONE is also the index of the model showing the row. The model hears
    // of the added row before KeepListsBounded tells it of dropped ones, the order in which the
    // store itself changed.
    if (list != LOG_LIST_NONE) {
        m_pModel[static_cast<std::size_t>(list)]->SyncAdded();
        KeepListsBounded();
    }
}

void CLogView::KeepListsBounded() {
    const std::array<int, 2> dropped = m_store.DropWrittenRows();
    for (std::size_t list = 0; list < dropped.size(); ++list)
        if (dropped[list] > 0)
            m_pModel[list]->StoreRowsDropped(dropped[list]);
    // The flag lets one queued call stand for a whole burst: if a thousand alarms arrive before
    // the event loop runs again, one export is queued. With this as its context object, the call
    // is dropped if the view is destroyed first.
    if (m_store.ExportDue() && !m_bBoundExportQueued) {
        m_bBoundExportQueued = true;
        QTimer::singleShot(0, this, [this] { ExportBeforeRowsLeave(); });
    }
}

// Clears the flag first, so that rows arriving from here on can queue another export. It asks
// ExportDue again because a manual or timed export may have run since the call was queued.
void CLogView::ExportBeforeRowsLeave() {
    m_bBoundExportQueued = false;
    if (!m_store.ExportDue())
        return;
    // The export has told the user why it failed; the rows leave all the
    // same and their lines wait in the store for the next export.
    if (!ExportLog())
        m_store.ReleaseRows();
    // After a success ExportLog has already done this; after a failure this call takes out the
    // rows just released.
    KeepListsBounded();
}

// The export's time range is left alone: m_exportFrom keeps its value although the lists are
// emptied.
void CLogView::ClearLogs() {
    Note("CLogView::ClearLogs");
    m_store.Clear();
    m_pModel[0]->Reload();
    m_pModel[1]->Reload();
}

void CLogView::OnSelectExportFile() {
    Note("CLogView::OnSelectExportFile");
    const QString chosen = Ui().saveFile(this, QString(), QStringLiteral("log_Date_Time.txt"),
                                         QStringLiteral("text Files (*.txt)|*.txt|All files(*.*)|*.*||"));
    // An empty name means the dialog was cancelled; the path stays and nothing is exported.
    if (chosen.isEmpty())
        return;
    const std::string path = QDir::fromNativeSeparators(chosen).toStdString();
    SetExportPath(QString::fromStdString(ExportPathFromChoice(path, m_strExportPath)));
    // With no events held, choosing a file only changes the path for later exports.
    if (m_store.HoldsEvents())
        ExportLog();
}

bool CLogView::ExportLog() {
    // One reading of the clock serves as file date, end of this range and start of the next, so
    // successive exports leave no gap between their ranges.
    const std::tm now = LocalNow();
    const std::string file = DatedLogFileName(m_strExportPath, now);
    if (file.empty()) {
        ExportFailed(this, "文件名设置错误!");
        return false;
    }
    // Closes the file on the early ways out of the function; the normal way takes the pointer back
    // with release() and closes it by hand.
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // Appended: exports within one second (a list at its bound, then the
    // period's end) share the file's name, and none overwrites another.
    std::unique_ptr<std::FILE, Closer> out(std::fopen(file.c_str(), "a"));
    if (!out) {
        ExportFailed(this, "无法打开文件!");
        return false;
    }
    // Once taken, the lock is held until the function returns, so reading the lines, writing them
    // and clearing them fall under a single hold.
    CExportLock lock;
    const std::string text = Utf8ToGb18030(m_store.ExportText(m_exportFrom, now));
    bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    // Buffered data may reach the disk only at fclose, so its result counts as much as that of
    // fwrite. release() keeps Closer from closing the file a second time.
    written = std::fclose(out.release()) == 0 && written;
    if (!written) {
        // The lines stay for the next export.
        ExportFailed(this, "日志导出文件写入失败!");
        return false;
    }
    m_store.ClearExported();
    m_exportFrom = now;
    m_strLastFile = file;
    // The lines are now exported, so rows beyond the bound may leave. This call can queue an
    // export but never runs one directly, so it does not recurse.
    KeepListsBounded();
    return true;
}

void CLogView::OnPeriodicExport() {
    if (!m_pAutoExport->isChecked()) {
        m_timer.stop();
        m_pPeriod->setEnabled(true);
        m_pCountdown->setEnabled(true);
        return;
    }
    int hours = 0;
    if (!ParseExportPeriod(m_pPeriod->text().trimmed().toStdString(), hours)) {
        ShowMessageBox(this, U8("请先输入正确的导出周期!(0~24小时)"), U8("提示"), MB_ICONEXCLAMATION);
        // setChecked does not emit clicked, the signal connected here, so this does not call the
        // method again.
        m_pAutoExport->setChecked(false);
        return;
    }
    // Ticking the box begins a full period; a countdown stopped earlier is not resumed.
    m_countdown.Start(hours);
    ShowCountdown();
    m_pPeriod->setEnabled(false);
    m_pCountdown->setEnabled(false);
    m_timer.start();
}

// Tick is told whether there are rows since the last clear, and its answer alone decides on the
// export. The display is refreshed afterwards in either case.
void CLogView::OnTimer() {
    if (m_countdown.Tick(m_store.HasRowsSinceClear()))
        ExportLog();
    ShowCountdown();
}

void CLogView::ShowCountdown() {
    const int remaining = m_countdown.Remaining();
    // Splits seconds into a clock time: 5025 gives 01:23:45. QTime takes hours 0 to 23 only, so a
    // full 24 hours (86400) is wrapped by % 24 and shows as 00:00:00.
    m_pCountdown->setTime(QTime(remaining / 3600 % 24, remaining / 60 % 60, remaining % 60));
}
