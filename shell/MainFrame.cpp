// The frame as a window: views, menu bar, toolbar, status bar, tab strip,
// command states, options, settings, exports and help.

#include "shell/MainFrame.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

#include "controls/FunnyStyle.h"
#include "controls/GlyphMenu.h"
#include "controls/Look.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/CaptureWriter.h"
#include "core/TsAnalyzer.h"
#include "shell/AboutDlg.h"
#include "shell/Caption.h"
#include "shell/CommandIds.h"
#include "shell/DecodeOptionDlg.h"
#include "shell/CutFileDlg.h"
#include "shell/DeviceConnect.h"
#include "shell/DeviceIpDlg.h"
#include "shell/FrameAccessibility.h"
#include "shell/FrameSink.h"
#include "shell/MenuTable.h"
#include "shell/PageExport.h"
#include "shell/PaintThrottle.h"
#include "shell/PromptDlg.h"
#include "views/rf/ConstView.h"
#include "views/carousel/DcOcDataView.h"
#include "views/carousel/DcOcView.h"
#include "views/epg/EpgView.h"
#include "views/log/LogView.h"
#include "views/pcr/PcrView.h"
#include "views/pids/PidsView.h"
#include "views/psisi/PsisiView.h"
#include "views/epg/ServiceView.h"
#include "views/syntax/SyntaxView.h"
#include "views/alarms/WarnView.h"

namespace {

// The commands of a drop-down share the picture of the button that opens them: ID_ASI_RECORD and
// ID_RF_RECORD look like ID_RECORD_MENU. An id without a case gets Options, so a toolbar button
// never lacks a picture; the menus ask HasOwnIcon first and leave such an id without one.
look::Glyph GlyphOf(int id) {
    using look::Glyph;
    switch (id) {
    case ID_CONNECT: return Glyph::Connect;
    case ID_REALTIME_MENU: case ID_ASI_REALTIME: case ID_RF_REALTIME: return Glyph::Realtime;
    case ID_FILE_ANALYSIS: return Glyph::FileAnalysis;
    case ID_TUNE_STATUS: return Glyph::Tune;
    case ID_FILE_ANALYSIS_STOP: return Glyph::Stop;
    case ID_PAUSE: return Glyph::Pause;
    case ID_RESUME: return Glyph::Resume;
    case ID_RECORD_MENU: case ID_ASI_RECORD: case ID_RF_RECORD: return Glyph::Record;
    case ID_FILE_PLAYOUT: return Glyph::Playout;
    case ID_STOP_AV: return Glyph::StopAv;
    case ID_CLEAR_ALL_ERRORS: return Glyph::ClearErrors;
    case ID_EXPORT_PAGE: case ID_EXPORT_ALL: return Glyph::Export;
    case ID_APP_ABOUT: return Glyph::About;
    case ID_HELP: return Glyph::Help;
    case ID_APP_EXIT: return Glyph::Exit;
    default: return Glyph::Options;
    }
}

// Must list the same ids as the cases of GlyphOf. An id added only there shows its picture on a
// toolbar button but none in the menu; an id added only here gets the Options picture in the menu.
bool HasOwnIcon(int id) {
    switch (id) {
    case ID_CONNECT: case ID_REALTIME_MENU: case ID_ASI_REALTIME: case ID_RF_REALTIME: case ID_FILE_ANALYSIS:
    case ID_TUNE_STATUS: case ID_FILE_ANALYSIS_STOP: case ID_PAUSE: case ID_RESUME: case ID_RECORD_MENU:
    case ID_ASI_RECORD: case ID_RF_RECORD: case ID_FILE_PLAYOUT: case ID_STOP_AV: case ID_CLEAR_ALL_ERRORS:
    case ID_EXPORT_PAGE: case ID_EXPORT_ALL: case ID_APP_ABOUT: case ID_HELP: case ID_APP_EXIT:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool g_bBindLocalPort = true;

// The images live in the GUI library; a static library registers them by hand.
static void InitFrameResources() { Q_INIT_RESOURCE(resources); }

// The order of the steps matters. CreateToolbar looks up the actions that CreateMenus made,
// CreateTabStrip lays out the area that CreateViews made, and the settings go to the log view and
// the status panes, which must exist by then. The sink only stores the frame's address here, so it
// can be built before the rest of the frame is ready.
CMainFrame::CMainFrame(CAnalyzerEngine& engine) : m_engine(engine), m_sink(std::make_unique<CFrameSink>(*this)) {
    // Before the window icon is set below: its ":/res" path is found only once the resources are
    // registered.
    InitFrameResources();
    InstallFunnyStyle();
    GlyphMenu::SetXpStyle(true, true);
    setObjectName(QStringLiteral("128"));
    setWindowTitle(AppTitle());
    setWindowIcon(QIcon(QStringLiteral(":/res/zrm.svg")));
    setFont(look::UiFont(12));
    resize(1024, 768);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, look::kFrameBack);
    setPalette(pal);

    CreateViews();
    CreateStatusBar();
    CreateMenus();
    CreateToolbar();
    CreateTabStrip();
    new CCaptionBar(this, [this] { return m_strCaption; });

    // The engine gets a bare pointer and the frame keeps the ownership; Shutdown takes the pointer
    // back before the sink goes. It is set only now because an event may reach the views as soon
    // as the engine has a sink.
    m_engine.pSink = m_sink.get();
    // Before ShowDeviceIpPane, which shows the address that this stores in the engine.
    ApplySettings(ReadShellSettings());
    ShowDeviceIpPane();
    SetProgressPane(5, QString(), 0);

    // Last of the setup, so that a view that turns to the frame here finds the actions, the panes
    // and the settings in place.
    for (CAnalysisView* view : m_views)
        view->OnInitialUpdate(this);

    // Command states follow the engine whenever the loop goes idle.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { UpdateCommandStates(); });
    UpdateCommandStates();
}

// Runs while the views and the sink still exist: the members and child widgets are destroyed only
// after this body, when the threads that could call into them have been dealt with.
CMainFrame::~CMainFrame() { Shutdown(); }

// Ends everything that could still call into the frame, in an order that lets no thread wait for a
// GUI thread that waits for it. The flag is set before the first step, so a second call, from the
// destructor or from an event delivered meanwhile, returns at once.
void CMainFrame::Shutdown() {
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    m_bSinkOff = true;
    // Before the join below: a sender whose event waits for the UI lock is released here, and
    // later notices return at once instead of being queued for a thread that is busy shutting
    // down.
    m_sink->SwitchOff();
    // Only the frame's own sink is taken out; one that somebody else has installed since stays.
    if (m_engine.pSink.load() == m_sink.get())
        m_engine.pSink = nullptr;
    CTsAnalyzer& file = FileAnalyzer();
    // Busy and paused are both cleared before the join, so that neither flag keeps the analysis
    // thread from ending.
    file.bBusy = 0;
    file.bPaused = 0;
    JoinFileThread();
    FinishDeviceTask();
    EndDecodeSession();
    // A thread inside a synchronous call goes on only when its queued call has run or been
    // dropped. The event loop does not turn while the link closes, so the callback delivers the
    // calls queued for this window by hand.
    CloseDeviceLink(m_engine, [this] { QCoreApplication::sendPostedEvents(this, QEvent::MetaCall); });
}

CTsAnalyzer& CMainFrame::FileAnalyzer() const { return m_engine.Analyzer(1); }
// Source 0 is the device and uses analyzer 0; every other value uses analyzer 1, the one
// FileAnalyzer returns.
CTsAnalyzer& CMainFrame::CurrentAnalyzer() const { return m_engine.Analyzer(g_nCurSource.load() ? 1 : 0); }

void CMainFrame::CreateViews() {
    m_pViewArea = new QWidget(this);
    auto* grid = new QGridLayout(m_pViewArea);
    grid->setContentsMargins(0, 0, 0, 0);
    m_pPidsView = new CPidsView(m_pViewArea);
    m_pWarnView = new CWarnView(m_pViewArea);
    m_pLogView = new CLogView(m_pViewArea);
    m_pPcrView = new CPcrView(m_pViewArea);
    m_pPsisiView = new CPsisiView(m_pViewArea);
    m_pServiceView = new CServiceView(m_pViewArea);
    m_pEpgView = new CEpgView(m_pViewArea);
    m_pSyntaxView = new CSyntaxView(m_pViewArea);
    m_pConstView = new CConstView(m_pViewArea);
    m_pDcOcView = new CDcOcView(m_pViewArea);
    m_pDcOcDataView = new CDcOcDataView(m_pViewArea);
    // The position in this list is the tab number that SwitchView, OnViewCommand and ExportPage
    // work with: 2 is the log, 4 the PSI/SI view, 7 the syntax view. A view that moves here must
    // move in the tab texts and in kViewCommands too.
    m_views = {m_pPidsView, m_pWarnView, m_pLogView,    m_pPcrView,  m_pPsisiView,   m_pServiceView,
               m_pEpgView,  m_pSyntaxView, m_pConstView, m_pDcOcView, m_pDcOcDataView};
    // Created in the order of the design, all hidden; tab 0 shown.
    for (int tab : {0, 3, 5, 6, 4, 1, 2, 8, 7, 9, 10}) {
        // All views share the one cell, so whichever is shown fills the whole area and switching
        // needs no new layout, just a hide and a show.
        grid->addWidget(m_views[static_cast<std::size_t>(tab)], 0, 0);
        m_views[static_cast<std::size_t>(tab)]->hide();
    }
    m_pActiveView = m_pPidsView;
    m_pPidsView->show();
    m_pWarnView->SetTriggerRecorder(this);
}

// Starts a recording on behalf of the alarm view and refuses while another one runs or is
// starting. True means that the start was asked for, not that data is being written: `started` is
// kept for the moment the recording has its file. On false, `started` is dropped uncalled.
bool CMainFrame::StartTriggerRecording(const TriggerRecording& recording,
                                       std::function<void(const std::string& file)> started) {
    if (m_engine.byCaptureState.load() != 0 || CaptureStarting())
        return false;
    // The recording takes these settings when it is asked for; the user's
    // own record options stay as they are.
    m_nextCaptureSettings = CaptureSettings{recording.pattern, recording.sizeLimit, recording.recordMode};
    // In place before the start is asked for, so that it cannot come too late for a recording that
    // starts quickly.
    m_captureStarted = std::move(started);
    StartRecording();
    // StartRecording returns nothing, so whether it got under way is read from the starting state.
    const bool asked = CaptureStarting();
    // Cleared whether or not the start went through; otherwise the next recording the user starts
    // would take the trigger's pattern and size limit.
    m_nextCaptureSettings.reset();
    if (!asked)
        m_captureStarted = nullptr;
    return asked;
}

// Makes the one QAction of each command and files it in m_actions under its id. Toolbar and
// drop-downs reuse these objects, so UpdateCommandStates sets a command's state once for every
// place it appears. An id may therefore stand only once in the menu table: a second entry would
// replace the first in the map, and the first would no longer be updated.
void CMainFrame::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menubar"));
    for (const MenuDef& def : MainMenuTable()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(def.title));
        // The states are brought up to date just before the menu opens, as the engine's threads
        // may have changed them since the loop was last idle.
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });
        for (const MenuItemDef& item : def.items) {
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            auto* action = new QAction(QString::fromUtf8(item.text), this);
            action->setObjectName(QString::number(item.id));
            action->setCheckable(item.checkable);
            if (HasOwnIcon(item.id))
                action->setIcon(look::GlyphIcon(GlyphOf(item.id)));
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
            menu->addAction(action);
            m_actions[id] = action;
        }
    }
}

// Builds three kinds of button: a plain one that shows the menu's own action, one that runs its
// command and has a menu behind its arrow, and one that only opens its menu. The ids of the first
// two kinds and of all drop-down items need an action from CreateMenus, since Action returns null
// for an unknown id.
void CMainFrame::CreateToolbar() {
    QToolBar* toolbar = addToolBar(QStringLiteral("toolbar"));
    toolbar->setObjectName(QStringLiteral("413"));
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(32, 32));
    for (const ToolButtonDef& def : ToolbarTable()) {
        if (def.id == 0) {
            toolbar->addSeparator();
            continue;
        }
        if (def.dropDown.empty()) {
            QAction* action = Action(def.id);
            toolbar->addAction(action);
            if (QWidget* button = toolbar->widgetForAction(action))
                button->setObjectName(QString::number(def.id));
            continue;
        }
        auto* button = new QToolButton(toolbar);
        button->setObjectName(QString::number(def.id));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        auto* menu = new QMenu(button);
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });
        for (const MenuItemDef& item : def.dropDown)
            menu->addAction(Action(item.id));
        button->setMenu(menu);
        if (def.runsCommand) {
            // The connect button still connects; its arrow offers the address.
            auto* action = new QAction(look::GlyphIcon(GlyphOf(def.id)), QString::fromUtf8(def.text), button);
            // This button has an action of its own because its text and picture come from the
            // toolbar table. UpdateCommandStates does not know it, so the connection below copies
            // the enabled state whenever the menu's action changes. Both start enabled, so they
            // agree before the first change.
            connect(action, &QAction::triggered, this, [this, id = def.id] { OnCommand(id); });
            connect(Action(def.id), &QAction::changed, action, [action, source = Action(def.id)] {
                action->setEnabled(source->isEnabled());
            });
            button->setDefaultAction(action);
            button->setPopupMode(QToolButton::MenuButtonPopup);
        } else {
            button->setIcon(look::GlyphIcon(GlyphOf(def.id)));
            button->setText(QString::fromUtf8(def.text));
            button->setPopupMode(QToolButton::InstantPopup);
        }
        toolbar->addWidget(button);
    }
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusbar"));
    bar->setSizeGripEnabled(false);
    // Pane 0 has no width of its own: it is added with a stretch and takes what the fixed panes
    // leave.
    static constexpr int kWidths[kStatusPaneCount] = {0, 150, 180, 160, 70, 150, 24};
    for (int i = 0; i < kStatusPaneCount; ++i) {
        auto* pane = new QLabel(bar);
        pane->setObjectName(QStringLiteral("pane%1").arg(i));
        m_panes[static_cast<std::size_t>(i)] = pane;
        if (i == 0) {
            pane->setText(QString::fromUtf8("就绪"));
            bar->addWidget(pane, 1);
            continue;
        }
        // Fixed in both directions: a new text (the progress, the state)
        // then lays nothing out anew.
        pane->setFixedSize(kWidths[i], pane->sizeHint().height());
        if (i == 5) {
            // A child of pane 5 rather than a pane itself: it lies over that label's text while
            // shown and uncovers it when hidden.
            m_pProgress = new QProgressBar(pane);
            m_pProgress->setObjectName(QStringLiteral("progress"));
            m_pProgress->setGeometry(0, 2, kWidths[i], 16);
            m_pProgress->setRange(0, 100);
            m_pProgress->setTextVisible(true);
            m_pProgress->hide();
        }
        if (i == 6) {
            pane->setObjectName(QStringLiteral("59144"));   // the status icon holder
            pane->setAlignment(Qt::AlignCenter);
        }
        bar->addPermanentWidget(pane);
    }
}

void CMainFrame::CreateTabStrip() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The tab strip is the central widget's first child, so that a screen
    // reader meets the view tabs before any tab bar inside a view.
    auto* dialogBar = new CDialogBar(central);
    dialogBar->setObjectName(QStringLiteral("103"));
    dialogBar->setFixedHeight(look::kViewBottomMargin);
    dialogBar->setAutoFillBackground(true);
    QPalette pal = dialogBar->palette();
    pal.setColor(QPalette::Window, look::FromColorRef(look::kViewTabBack));
    dialogBar->setPalette(pal);
    auto* barLayout = new QHBoxLayout(dialogBar);
    barLayout->setContentsMargins(CDialogBar::kGripperWidth, 8, 0, 8);
    m_pTabStrip = new CViewTabCtrl(dialogBar);
    for (const QString& text : CViewTabCtrl::TabTexts())
        m_pTabStrip->addTab(text);
    // Tab 0 matches the view that CreateViews has shown already. The owner is set only afterwards,
    // so this first selection cannot call back into a frame that is still being built.
    m_pTabStrip->SelectQuietly(0);
    m_pTabStrip->SetOwner(this);
    barLayout->addWidget(m_pTabStrip);
    barLayout->addStretch();
    // The area was created as a child of the frame and moves under the central widget here, after
    // the bar, which keeps the bar the first child although it is laid out below. The stretch
    // gives the views all the height that the fixed bar leaves.
    layout->addWidget(m_pViewArea, 1);
    layout->addWidget(dialogBar);
    ExposeShownChildrenOnly(m_pViewArea);
    setCentralWidget(central);
}

QAction* CMainFrame::Action(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// Before the strip exists the answer is 0, the tab whose view is shown first.
int CMainFrame::CurrentTab() const { return m_pTabStrip ? m_pTabStrip->currentIndex() : 0; }

// Changes the view alone and leaves the tab strip as it is; a caller that does not come from the
// strip must select the tab itself. A number out of range does nothing. The old view is hidden
// first because both occupy the same cell.
void CMainFrame::SwitchView(int tab) {
    if (tab < 0 || tab >= kViewCount)
        return;
    CAnalysisView* next = m_views[static_cast<std::size_t>(tab)];
    if (m_pActiveView && m_pActiveView != next)
        m_pActiveView->hide();
    next->show();
    next->update();
    m_pActiveView = next;
}

// Runs a view command from the menu. An offline-only view is refused while the engine is in any
// mode but idle or file analysis; tab and view then stay as they were.
void CMainFrame::OnViewCommand(int tab) {
    if (CViewTabCtrl::IsOfflineOnly(tab)) {
        const int mode = m_engine.nMode.load();
        if (mode != MODE_IDLE && mode != MODE_FILE_ANALYSIS) {
            ShowMessageBox(this, QString::fromUtf8("此功能仅在离线分析时有效!"));
            return;
        }
    }
    // The quiet selection does not switch the view, so both calls are needed to keep strip and
    // view in step.
    if (CurrentTab() != tab) {
        m_pTabStrip->SelectQuietly(tab);
        SwitchView(tab);
    }
    // Outside the test above on purpose: choosing the syntax view again while it is shown rebuilds
    // its tree as well.
    if (tab == 7)
        m_pSyntaxView->RebuildIndexTree();
}

// The text goes to the pane asked for, but there is just one bar, in pane 5, and every call sets
// it too. A call that only means to write a text with percent 0 hides a bar that is showing. A
// pane number out of range skips the text and still sets the bar.
void CMainFrame::SetProgressPane(int pane, const QString& text, int percent) {
    if (pane >= 0 && pane < kStatusPaneCount)
        m_panes[static_cast<std::size_t>(pane)]->setText(text);
    if (percent <= 0) {
        m_pProgress->hide();
        return;
    }
    // QProgressBar ignores a value outside its range, so 130 would leave the old value standing;
    // cut to 100 it shows a full bar.
    m_pProgress->setValue(std::min(percent, 100));
    m_pProgress->show();
}

void CMainFrame::RefreshTitle() {
    setWindowTitle(m_strCaption.isEmpty() ? AppTitle() : AppTitle() + "  " + m_strCaption);
}

void CMainFrame::ShowDeviceIpPane() {
    m_panes[2]->setText(QString::fromUtf8("设备IP:") + FormatDeviceIp(m_engine.dwDeviceIp));
    m_panes[2]->setStyleSheet(QStringLiteral("color: black"));
}

// The one entry for menu and toolbar commands. View commands are matched first, by their position
// in kViewCommands, which is the tab number. Both ways out refresh the command states, so a check
// mark follows its option at once and not only when the loop goes idle.
void CMainFrame::OnCommand(int id) {
    for (int tab = 0; tab < kViewCount; ++tab)
        if (id == kViewCommands[tab]) {
            OnViewCommand(tab);
            UpdateCommandStates();
            return;
        }
    auto toggle = [](std::atomic<std::uint8_t>& flag) { flag = flag.load() ? 0 : 1; };
    switch (id) {
    case ID_CONNECT: OnConnectDevice(); break;
    case ID_ASI_REALTIME: OnAsiRealtime(); break;
    case ID_RF_REALTIME: OnRfRealtime(); break;
    case ID_ASI_RECORD: OnAsiRecord(); break;
    case ID_RF_RECORD: OnRfRecord(); break;
    case ID_FILE_ANALYSIS: OnFileAnalysis(); break;
    case ID_FILE_PLAYOUT: OnFilePlayout(); break;
    case ID_TUNE_STATUS: OnTuneStatus(); break;
    case ID_FILE_ANALYSIS_STOP: OnStop(); break;
    case ID_PAUSE: OnPauseAnalysis(); break;
    case ID_RESUME: OnResumeAnalysis(); break;
    case ID_CLEAR_ALL_ERRORS: OnClearAllErrors(); break;
    case ID_TIMEOUT_SETTINGS: OnSectionTimeoutSettings(); break;
    case ID_STOP_AV: StopDecode(); break;
    case ID_EXPORT_PAGE: ExportPage(CurrentTab()); break;
    case ID_EXPORT_ALL: OnExportAll(); break;
    case ID_OPTION_LOG_SPLIT: m_pLogView->SetSplitOption(!m_pLogView->SplitOption()); break;
    case ID_OPTION_ALARM_SOUND: toggle(m_engine.bAlarmSound); break;
    case ID_OPTION_CHINA_SI: toggle(m_engine.bChinaSiText); break;
    case ID_OPTION_MPEG2_ONLY: toggle(m_engine.bMpeg2Only); break;
    case ID_OPTION_DECIMAL: toggle(m_engine.bDecimal); break;
    case ID_OPTION_EIT_ACTUAL: toggle(m_engine.bEitActualOnly); break;
    case ID_REWRITE_DEVICE_IP: OnRewriteDeviceIp(); break;
    case ID_CHANGE_DEVICE_IP: OnChangeDeviceIp(); break;
    case ID_CUT_TS_FILE: OnCutTsFile(); break;
    case ID_ALARM_SOUND_CONFIG: OnAlarmSoundConfig(); break;
    case ID_APP_ABOUT: OnAbout(); break;
    case ID_HELP: OnHelp(); break;
    case ID_APP_EXIT: close(); break;
    default: break;
    }
    UpdateCommandStates();
}

// A copy of everything the command rules depend on, so that one pass judges all commands by the
// same values while the engine's threads go on. The values are read one after another and need not
// belong to the same instant; the next pass evens that out.
CommandContext CMainFrame::CurrentContext() const {
    const CTsAnalyzer& file = FileAnalyzer();
    CommandContext c;
    c.mode = m_engine.nMode.load();
    c.connected = m_engine.bConnected.load() != 0;
    c.runState = m_engine.nRunState.load();
    c.fileActive = file.bActive.load() != 0;
    c.fileBusy = file.bBusy.load() != 0;
    c.filePaused = file.bPaused.load() != 0;
    c.captureState = m_engine.byCaptureState.load();
    c.decodeSource = m_engine.nDecodeSource.load();
    c.playbackRunning = PlaybackRunning();
    c.rfLocked = RfInputLocked(m_engine);
    c.recordDialogOpen = m_bRecordDialogOpen;
    c.tuningSucceeded = m_bTuningSucceeded;
    c.alarmSound = m_engine.bAlarmSound.load() != 0;
    c.chinaSi = m_engine.bChinaSiText.load() != 0;
    c.mpeg2Only = m_engine.bMpeg2Only.load() != 0;
    c.decimal = m_engine.bDecimal.load() != 0;
    c.eitActualOnly = m_engine.bEitActualOnly.load() != 0;
    c.logSplit = m_pLogView->SplitOption();
    c.currentTab = CurrentTab();
    c.curSource = g_nCurSource.load();
    return c;
}

void CMainFrame::UpdateCommandStates() {
    // Setting an action emits signals, and a handler may lead back here; the flag ends that inner
    // call. After the shutdown the states no longer matter.
    if (m_bUpdatingStates || m_bShutDown)
        return;
    m_bUpdatingStates = true;
    const CommandContext context = CurrentContext();
    for (auto& [id, action] : m_actions) {
        const CommandState state = EvaluateCommand(id, context);
        if (action->isEnabled() != state.enabled)
            action->setEnabled(state.enabled);
        // Qt flips a checkable action itself on a click, before the command runs. This puts the
        // mark back to what the model says, for instance when OnViewCommand refused the view.
        if (action->isCheckable() && action->isChecked() != state.checked)
            action->setChecked(state.checked);
    }
    // The alarm view's button runs the same command: it follows the rule too.
    if (auto* clearAll = m_pWarnView ? m_pWarnView->findChild<QPushButton*>(QStringLiteral("1052")) : nullptr)
        clearAll->setEnabled(EvaluateCommand(ID_CLEAR_ALL_ERRORS, context).enabled);
    m_bUpdatingStates = false;
}

// The counterpart of ApplySettings: an option saved here must be read back there under the same
// bit. With only sound and decimal on, the result is OPTION_ALARM_SOUND | OPTION_DECIMAL.
std::uint32_t CMainFrame::CurrentOptionBits() const {
    std::uint32_t bits = 0;
    if (m_pLogView->SplitOption())
        bits |= OPTION_LOG_SPLIT;
    if (m_engine.bAlarmSound.load())
        bits |= OPTION_ALARM_SOUND;
    if (m_engine.bChinaSiText.load())
        bits |= OPTION_CHINA_SI;
    if (m_engine.bMpeg2Only.load())
        bits |= OPTION_MPEG2_ONLY;
    if (m_engine.bDecimal.load())
        bits |= OPTION_DECIMAL;
    return bits;
}

void CMainFrame::ApplySettings(const ShellSettings& settings) {
    m_engine.dwDeviceIp = settings.deviceIp;
    // Without valid stored options the log view and the engine keep their own defaults, rather
    // than having every option switched off by a zero. The device address is taken over either
    // way.
    if (settings.optionsValid) {
        const std::uint32_t o = settings.options;
        m_pLogView->SetSplitOption(o & OPTION_LOG_SPLIT);
        m_engine.bAlarmSound = (o & OPTION_ALARM_SOUND) ? 1 : 0;
        m_engine.bChinaSiText = (o & OPTION_CHINA_SI) ? 1 : 0;
        m_engine.bMpeg2Only = (o & OPTION_MPEG2_ONLY) ? 1 : 0;
        m_engine.bDecimal = (o & OPTION_DECIMAL) ? 1 : 0;
    }
}

// Asks for a name, opens the file, holds the device analysis still and writes the page. The log,
// page 2, has an export of its own. Cancelling the name or giving a page out of range ends it
// silently; a file that cannot be opened or written is reported. The file is opened before the
// pause, so a failed open never interrupts the analysis.
void CMainFrame::ExportPage(int page) {
    if (page == 2) {
        m_pLogView->OnSelectExportFile();
        return;
    }
    if (page < 0 || page >= kExportPageCount)
        return;
    const bool xml = PageIsXml(page);
    const QString chosen = Ui().saveFile(this, QString(), ProposedExportName(page), ExportFilter(page));
    if (chosen.isEmpty())
        return;
    const QString path = DatedExportPath(QDir::fromNativeSeparators(chosen), xml, QDateTime::currentDateTime());
    if (path.isEmpty())
        return;
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!file) {
        ShowMessageBox(this, QString::fromUtf8("无法打开文件!"), QString::fromUtf8("提示"), MB_ICONEXCLAMATION);
        return;
    }
    // The model must stand still while it is written; a pause the user made
    // stays, and only a pause made here is undone.
    const bool deviceSource = g_nCurSource.load() == 0;
    // If the user has paused the device already, this is false and the Resume below is left out,
    // so the pause outlasts the export.
    const bool pausedHere = deviceSource && m_engine.nRunState.load() != RUN_STATE_PAUSED;
    if (pausedHere)
        m_engine.Pause();
    Prompt(QString::fromUtf8("正在导出文件... 请稍候..."));
    // The PSI/SI page is written by its view; the other pages are written from the analyzer of the
    // current source.
    const int result = page == 4 ? m_pPsisiView->ExportXml(file) : WritePageFile(CurrentAnalyzer(), file, page);
    ClosePrompt();
    // Closing writes out what is still buffered, so a full disk may show only here; its result
    // counts as much as the writer's. It also comes before Resume, so the device goes on only when
    // the file is complete.
    const bool writeFailed = std::fclose(file) != 0;
    if (pausedHere)
        m_engine.Resume();
    if (result != 0 || writeFailed) {
        ShowMessageBox(this, QString::fromUtf8("文件写错误!"), QString::fromUtf8("错误"), MB_ICONEXCLAMATION);
    }
}

// Each page asks for its own file name, and cancelling one skips that page alone. Page 0 is not
// part of the round.
void CMainFrame::OnExportAll() {
    for (int page : {1, 2, 3, 4, 5, 6})
        ExportPage(page);
}

void CMainFrame::OnHelp() {
    const QString help = g_szTargetDir + "/KTA_Help.chm";
    if (!g_szTargetDir.isEmpty() && QFileInfo::exists(help))
        QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

void CMainFrame::OnAbout() {
    CAboutDlg about(this);
    Ui().runModal(about);
}

void CMainFrame::OnChangeDeviceIp() {
    CDeviceIpDlg dialog(QString::fromUtf8("设置IP地址:"), m_engine, this);
    if (Ui().runModal(dialog) == QDialog::Accepted)
        ShowDeviceIpPane();
}

// Unlike the dialog of OnChangeDeviceIp this one is not modal and outlives the call, so it is made
// on the heap and deletes itself when closed.
void CMainFrame::OnRewriteDeviceIp() {
    auto* dialog = new CDeviceIpDlg(QString::fromUtf8("改写设备硬件IP地址:"), m_engine, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    // After show(), because Qt places a dialog when it is shown; the offset is added to that
    // position.
    dialog->move(dialog->pos() + QPoint(200, 50));
}

void CMainFrame::OnCutTsFile() {
    CCutTsFileDlg dialog(this);
    Ui().runModal(dialog);
}

void CMainFrame::OnAlarmSoundConfig() { m_pWarnView->OnAlarmSoundConfig(); }

// The running mode is stopped while the device is still connected, and the link is given up last.
// The threads are joined in Shutdown, which the destructor calls at the latest.
void CMainFrame::closeEvent(QCloseEvent* event) {
    // OnClose: end the mode, keep the options, leave the device.
    if (m_engine.nMode.load() > MODE_IDLE)
        OnStop();
    WriteOptionBits(CurrentOptionBits());
    OnDisconnectDevice();
    event->accept();
}
