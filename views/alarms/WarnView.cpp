/*
 * Shows the alarm indicators in two lists, the causes behind the selected one, the enable presets
 * and the records of triggered captures. OnAlarm takes an alarm word apart, updates the row store
 * m_rows, copies the item's counts and refreshes that one row; a click later shows the copied
 * counts, not the live ones. OnSubmit alternates between opening the presets for editing and
 * writing them to the engine's items. TS and PSI/SI captures take separate paths that meet in
 * AddRecord. The row stores are changed first and the list models told afterwards.
 */
#include "views/alarms/WarnView.h"

#include <QSignalBlocker>

#include <QPointer>

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>
#include <ctime>

#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/ViewValues.h"
#include "views/alarms/AlarmConfigDlg.h"
#include "views/alarms/AlarmSoundDlg.h"
#include "controls/SettingsStore.h"
#include "views/alarms/TriggerCaptureDlg.h"
#include "views/common/FrameOps.h"
#include "views/common/ListIcons.h"
#include "views/common/ListRowModel.h"
#include "views/alarms/TriggerRecorder.h"

namespace {

const std::vector<ListColumn> kPriorityColumns = {
    {"", 18, ListAlign::Centre}, {"错误名", 130, ListAlign::Left}, {"错误数", 75, ListAlign::Right}, {"是否启用", 85, ListAlign::Centre}};
const std::vector<ListColumn> kEventColumns = {
    {"", 18, ListAlign::Centre}, {"错误名", 130, ListAlign::Left}, {"错误数", 88, ListAlign::Right}, {"是否启用", 98, ListAlign::Centre}};
const std::vector<ListColumn> kRecordColumns = {
    {"触发原因", 80, ListAlign::Left}, {"记录时间", 100, ListAlign::Left}, {"文件位置", 150, ListAlign::Left}};

// Indexed by alarm row. CAlarmSoundDlg uses the same names in the same order, and
// OnAlarmSoundConfig hands it the files by row, so the two tables must agree.
const char* const kSoundValues[ALARM_ROWS] = {"Level1_Sound", "Level2_Sound", "Level3_Sound", "Other_Sound"};
// The index is the preset number given to OnPresetClicked and compared there with the WARN_PRESET_
// constants, so texts and ids must follow the order of those constants.
const char* const kPresetTexts[5] = {"全部选中", "选中TR101290", "选中影响播出的", "选中EPG有关的", "自定义选中项"};
const char* const kPresetIds[5] = {"1056", "1200", "1201", "1202", "1203"};

// Ten waits of 100 ms: a PSI/SI buffer gets about one second to become complete.
constexpr int kSiBufferChecks = 10;
constexpr int kSiBufferCheckMs = 100;

QString U8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

CWarnView::CWarnView(QWidget* parent) : CAnalysisView(parent, 1, look::kWarnViewBack) {
    // 1 stands for not enabled, so the custom set starts with no indicator chosen.
    m_customSet.fill(1);
    const std::vector<QIcon> icons = AlarmListIcons();
    const char* const listIds[3] = {"1161", "1162", "1163"};
    const char* const listNames[3] = {"TR101290报警", "其他重要事件", "触发采集记录"};
    for (int list = 0; list < 3; ++list) {
        auto* ctrl = new CStripeListCtrl(this);
        ctrl->setObjectName(QString::fromLatin1(listIds[list]));
        ctrl->setAccessibleName(U8(listNames[list]));
        ctrl->setSelectionMode(QAbstractItemView::SingleSelection);
        m_pList[static_cast<std::size_t>(list)] = ctrl;
    }
    // The indicators keep a fixed order, while the capture records are appended at the end of
    // their store and shown from the newest down.
    m_pModel[0] = new CListRowModel(kPriorityColumns, m_rows.List(0), icons, CListRowModel::Order::OldestFirst, this);
    m_pModel[1] = new CListRowModel(kEventColumns, m_rows.List(1), icons, CListRowModel::Order::OldestFirst, this);
    m_pModel[2] = new CListRowModel(kRecordColumns, m_records, {}, CListRowModel::Order::NewestFirst, this);
    for (int list = 0; list < 3; ++list) {
        // Attached before the selection models are connected below: a Qt view gets a new selection
        // model when its model is set, and a connection to the old one would no longer fire.
        m_pModel[static_cast<std::size_t>(list)]->Attach(*m_pList[static_cast<std::size_t>(list)]);
        m_pList[static_cast<std::size_t>(list)]->horizontalHeader()->setStretchLastSection(list == 2);
    }
    // The names take what the view gives beyond the columns' widths.
    m_pList[0]->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_pList[1]->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The ten other events fit without scrolling.
    m_pList[1]->setMinimumHeight(m_pList[1]->verticalHeader()->defaultSectionSize() * kEventListRows + 28);
    for (int list = 0; list < 2; ++list) {
        CStripeListCtrl* ctrl = m_pList[static_cast<std::size_t>(list)];
        connect(ctrl, &QAbstractItemView::clicked, this, [this, list] { OnListClicked(list); });
        // Keyboard moves in the list clicked last follow too.
        connect(ctrl->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this, list] {
            // Only the list clicked last may drive the breakdown; a change of the current row in
            // the other list must not replace its text.
            if (m_nLastList == list)
                OnListClicked(list);
        });
    }

    m_pBreakdown = new QLabel(this);
    m_pBreakdown->setObjectName(QStringLiteral("1055"));
    m_pBreakdown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pBreakdown->setWordWrap(true);
    m_pBreakdown->setMinimumHeight(120);
    m_pBreakdown->setFrameShape(QFrame::StyledPanel);

    auto* presets = new QGroupBox(U8("报警启用"), this);
    auto* presetColumn = new QVBoxLayout(presets);
    for (int preset = 0; preset < 5; ++preset) {
        auto* box = new QCheckBox(U8(kPresetTexts[preset]), presets);
        box->setObjectName(QString::fromLatin1(kPresetIds[preset]));
        // The boxes stay locked until OnSubmit opens them for editing.
        box->setEnabled(false);
        // The state change, not the click: a screen reader's toggle action
        // changes the box without clicking it. The view's own changes to the
        // boxes are made with their signals blocked.
        connect(box, &QCheckBox::toggled, this, [this, preset] { OnPresetClicked(preset); });
        presetColumn->addWidget(box);
        m_pPreset[static_cast<std::size_t>(preset)] = box;
    }
    {
        // With its signal on, this would run OnPresetClicked, which uses m_pCustom, and that
        // button is made only further down.
        const QSignalBlocker quiet(m_pPreset[WARN_PRESET_ALL]);
        m_pPreset[WARN_PRESET_ALL]->setChecked(true);
    }
    m_pCustom = new QPushButton(U8("自定义"), presets);
    m_pCustom->setObjectName(QStringLiteral("1057"));
    m_pCustom->setEnabled(false);
    connect(m_pCustom, &QPushButton::clicked, this, [this] { OnAlarmConfig(); });
    m_pSubmit = new QPushButton(U8("重 设"), presets);
    m_pSubmit->setObjectName(QStringLiteral("1206"));
    connect(m_pSubmit, &QPushButton::clicked, this, [this] { OnSubmit(); });
    presetColumn->addWidget(m_pCustom);
    presetColumn->addWidget(m_pSubmit);

    m_pClearAll = new QPushButton(U8("清除全部错误"), this);
    m_pClearAll->setObjectName(QStringLiteral("1052"));
    connect(m_pClearAll, &QPushButton::clicked, this, [this] {
        if (m_pFrame)
            m_pFrame->OnClearAllErrors();
    });
    m_pTriggerSettings = new QPushButton(U8("错误触发采集设置..."), this);
    m_pTriggerSettings->setObjectName(QStringLiteral("1268"));
    // EnableTriggerSettings unlocks it.
    m_pTriggerSettings->setEnabled(false);
    connect(m_pTriggerSettings, &QPushButton::clicked, this, [this] { OnTriggerCaptureSettings(); });

    auto* side = new QVBoxLayout;
    side->addWidget(presets);
    side->addSpacing(12);
    side->addWidget(m_pClearAll);
    side->addWidget(m_pTriggerSettings);
    side->addStretch(1);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(10);
    grid->addWidget(new QLabel(U8("TR101290 第1~3级报警"), this), 0, 0);
    grid->addWidget(new QLabel(U8("其他重要事件"), this), 0, 1);
    grid->addWidget(m_pList[0], 1, 0, 3, 1);
    grid->addWidget(m_pList[1], 1, 1);
    grid->addWidget(new QLabel(U8("报警原因"), this), 2, 1);
    grid->addWidget(m_pBreakdown, 3, 1);
    grid->addLayout(side, 1, 2, 3, 1);
    grid->addWidget(new QLabel(U8("触发采集记录"), this), 4, 0, 1, 3);
    grid->addWidget(m_pList[2], 5, 0, 1, 3);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(1, 3);
    grid->setRowStretch(3, 2);
    grid->setRowStretch(5, 2);
}

CWarnView::~CWarnView() = default;

void CWarnView::OnInitialUpdate(IFrameOps* frame) {
    CAnalysisView::OnInitialUpdate(frame);
    ReadSoundSettings();
}

void CWarnView::ReadSoundSettings() {
    for (int row = 0; row < ALARM_ROWS; ++row) {
        RowSound& sound = m_sounds[static_cast<std::size_t>(row)];
        // Also forgets that a missing file was reported, so a new read reports it once more if it
        // is still missing.
        sound = RowSound{};
        sound.file = ReadSettingString(kSoundValues[row]);
        // No file is set for this row, so there is nothing to look for and nothing to report.
        if (sound.file.isEmpty())
            continue;
        sound.available = QFileInfo::exists(sound.file);
        if (!sound.available)
            ReportMissingSound(sound);
    }
}

// Reports a missing file once per read of the settings, however many alarms the row raises.
void CWarnView::ReportMissingSound(RowSound& sound) {
    sound.available = false;
    if (sound.reported)
        return;
    // Both flags are set before the message is shown, so a further alarm on this row finds the
    // sound unavailable and beeps without a second message.
    sound.reported = true;
    // Deferred by the shell while an engine event is being dispatched.
    ShowMessageBox(this, U8("无法找到指定的文件:") + sound.file);
}

// The file is looked up at each alarm because it can vanish while the program runs. From then on
// the row beeps, even if the file comes back, until ReadSoundSettings runs again.
void CWarnView::SoundAlarm(int row) {
    if (row < 0 || row >= ALARM_ROWS)
        return;
    RowSound& sound = m_sounds[static_cast<std::size_t>(row)];
    if (sound.available && !QFileInfo::exists(sound.file))
        ReportMissingSound(sound);
    // Tested anew, as the check above may just have cleared it.
    if (sound.available)
        m_player.Play(sound.file);
    else
        m_player.Beep(row == 3);
}

void CWarnView::OnAlarm(std::uint32_t alarmWord) {
    Note("CWarnView::OnAlarm", alarmWord);
    const AlarmWordParts parts = SplitAlarmWord(alarmWord);
    if (g_pEngine && g_pEngine->bAlarmSound.load())
        SoundAlarm(parts.row);
    const AlarmListPlace place = m_rows.SetTotal(parts.row, parts.item, parts.total);
    // The list is -1 for a row and item that are no indicator, so this test must come before the
    // two index pAlarm and m_counts. The places are laid out row by row: with 12 to a row, row 2
    // item 3 is place 27.
    if (place.list >= 0 && g_pEngine)
        if (const CAlarmItem* item = g_pEngine->pAlarm[static_cast<std::size_t>(parts.row)][static_cast<std::size_t>(parts.item)].get())
            m_counts[static_cast<std::size_t>(parts.row * ALARM_MAX_ITEMS + parts.item)] = CountsOf(*item);
    RefreshIndicator(place);
}

void CWarnView::RefreshIndicator(const AlarmListPlace& place) {
    if (place.list >= 0)
        m_pModel[static_cast<std::size_t>(place.list)]->StoreRowChanged(place.row);
}

void CWarnView::ResetContents() {
    Note("CWarnView::ResetContents");
    m_rows.Reset(g_pEngine);
    // The copied counts go with the rows; otherwise the breakdown would still show old numbers
    // beside rows that read 0.
    m_counts = {};
    // The indicator lists keep their number of rows, so a change notice is enough; the record list
    // becomes empty and has to be reloaded.
    m_pModel[0]->StoreRowsChanged(0, kPriorityListRows - 1);
    m_pModel[1]->StoreRowsChanged(0, kEventListRows - 1);
    m_records.Clear();
    m_pModel[2]->Reload();
    m_pBreakdown->clear();
    // Without this, a click on the row shown last would count as unchanged and leave the breakdown
    // empty.
    m_lastBreakdown = {-1, -1};
}

void CWarnView::EnableTriggerSettings(bool enable) {
    Note("CWarnView::EnableTriggerSettings", enable);
    m_bTriggerSettings = enable;
    m_pTriggerSettings->setEnabled(enable);
}

void CWarnView::OnAlarmConfig() {
    Note("CWarnView::OnAlarmConfig");
    // Destroys the old dialog first; the assignment alone would build the new one while the old
    // one still exists.
    m_pConfigDlg.reset();
    // The button that leads here is enabled only during editing, so OnSubmit called back from the
    // dialog takes its applying branch, unless the edit was submitted in the meantime.
    m_pConfigDlg = std::make_unique<CAlarmConfigDlg>(m_customSet, [this] { OnSubmit(); }, this);
    m_pConfigDlg->show();
    m_pConfigDlg->move(m_pConfigDlg->pos() + QPoint(250, 80));
}

void CWarnView::OnTriggerCaptureSettings() {
    Note("CWarnView::OnTriggerCaptureSettings");
    if (!g_pEngine)
        return;
    m_pTriggerDlg.reset();
    // Making this dialog clears the engine's pending trigger flags and hits, so a trigger not yet
    // served is dropped by opening it.
    m_pTriggerDlg = std::make_unique<CTriggerCaptureDlg>(*g_pEngine, this);
    m_pTriggerDlg->show();
    m_pTriggerDlg->move(m_pTriggerDlg->pos() + QPoint(200, 150));
}

void CWarnView::OnAlarmSoundConfig() {
    Note("CWarnView::OnAlarmSoundConfig");
    std::array<QString, kAlarmSoundFiles> files;
    // The array has kAlarmSoundFiles entries but is filled by alarm row, so ALARM_ROWS must not
    // exceed that number.
    for (int row = 0; row < ALARM_ROWS; ++row)
        files[static_cast<std::size_t>(row)] = SoundFile(row);
    m_pSoundDlg.reset();
    m_pSoundDlg = std::make_unique<CAlarmSoundDlg>(files, this);
    m_pSoundDlg->show();
}

QString CWarnView::SoundFile(int row) const {
    return row >= 0 && row < ALARM_ROWS ? m_sounds[static_cast<std::size_t>(row)].file : QString();
}

// "All" and "custom" each exclude every other preset, while the three between them can be
// combined: checking EPG with TR101290 checked keeps both and clears "all" and "custom".
void CWarnView::OnPresetClicked(int preset) {
    if (preset < 0 || preset > WARN_PRESET_CUSTOM)
        return;
    auto set = [this](int which, bool checked) {
        QCheckBox* box = m_pPreset[static_cast<std::size_t>(which)];
        // Without the blocker each change made here would emit toggled and enter OnPresetClicked
        // again.
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
    };
    const bool checked = m_pPreset[static_cast<std::size_t>(preset)]->isChecked();
    if (preset == WARN_PRESET_CUSTOM) {
        // Loads the custom set from what the engine has enabled now, so the custom dialog starts
        // from the state in force. Place 30 is row 2, item 6 (12 to a row); a place without an
        // item counts as not enabled.
        if (g_pEngine)
            for (int at = 0; at < ALARM_ROWS * ALARM_MAX_ITEMS; ++at) {
                const CAlarmItem* item = g_pEngine->pAlarm[static_cast<std::size_t>(at / ALARM_MAX_ITEMS)][static_cast<std::size_t>(at % ALARM_MAX_ITEMS)].get();
                m_customSet[static_cast<std::size_t>(at)] = item && item->bDisabled.load() == 0 ? 0 : 1;
            }
        if (checked) {
            for (int other = WARN_PRESET_ALL; other < WARN_PRESET_CUSTOM; ++other)
                set(other, false);
            m_pCustom->setEnabled(true);
        }
        return;
    }
    // Unchecking one of these presets changes no other box.
    if (!checked)
        return;
    if (preset == WARN_PRESET_ALL) {
        for (int other = WARN_PRESET_TR101290; other <= WARN_PRESET_CUSTOM; ++other)
            set(other, false);
    } else {
        set(WARN_PRESET_ALL, false);
        set(WARN_PRESET_CUSTOM, false);
    }
    // Both branches above have cleared the custom box, so its button goes with it.
    m_pCustom->setEnabled(false);
}

// One button with two meanings, told apart by m_bEditing: the first press unlocks the boxes and
// renames the button to submit, the second locks them and applies the choice.
void CWarnView::OnSubmit() {
    Note("CWarnView::OnSubmit");
    if (!m_bEditing) {
        m_bEditing = true;
        for (QCheckBox* box : m_pPreset)
            box->setEnabled(true);
        m_pCustom->setEnabled(m_pPreset[WARN_PRESET_CUSTOM]->isChecked());
        m_pSubmit->setText(U8("提 交"));
        return;
    }
    m_bEditing = false;
    for (QCheckBox* box : m_pPreset)
        box->setEnabled(false);
    m_pCustom->setEnabled(false);
    const AlarmPresetChoice choice{m_pPreset[WARN_PRESET_ALL]->isChecked(), m_pPreset[WARN_PRESET_TR101290]->isChecked(),
                                   m_pPreset[WARN_PRESET_BROADCAST]->isChecked(), m_pPreset[WARN_PRESET_EPG]->isChecked(),
                                   m_pPreset[WARN_PRESET_CUSTOM]->isChecked()};
    // The mask has a place for each row and item, but rows differ in length, so the loop stops at
    // each row's real size in kAlarmRowSizes.
    const AlarmEnableMask mask = EnabledByPresets(choice, m_customSet);
    for (int row = 0; row < ALARM_ROWS; ++row)
        for (int item = 0; item < kAlarmRowSizes[static_cast<std::size_t>(row)]; ++item) {
            const bool enabled = mask[static_cast<std::size_t>(row * ALARM_MAX_ITEMS + item)];
            // Without an engine or an item the list still shows the choice, with a total of 0.
            CAlarmItem* alarm = g_pEngine ? g_pEngine->pAlarm[static_cast<std::size_t>(row)][static_cast<std::size_t>(item)].get() : nullptr;
            if (alarm)
                alarm->bDisabled = enabled ? 0 : 1;
            // The total goes along because it selects the icon: a row enabled again with errors
            // already counted shows the alarm icon at once.
            RefreshIndicator(m_rows.SetEnabled(row, item, enabled, alarm ? alarm->nTotal : 0));
        }
    m_pSubmit->setText(U8("重 设"));
}

void CWarnView::OnListClicked(int list) {
    m_nLastList = list;
    const QModelIndex current = m_pList[static_cast<std::size_t>(list)]->selectionModel()->currentIndex();
    if (!current.isValid())
        return;
    const std::pair<int, int> selection{list, current.row()};
    // A click on a new row of the same list arrives twice, as currentRowChanged and as clicked;
    // the second finds the selection unchanged and stops here.
    if (selection == m_lastBreakdown)
        return;
    m_lastBreakdown = selection;
    const AlarmIndicator indicator = IndicatorAt(list, current.row());
    // A group header has no indicator behind it, so the text of the former row is removed.
    if (indicator.row < 0) {
        m_pBreakdown->clear();
        return;
    }
    ShowAlarmCauses(indicator.row, indicator.item);
}

void CWarnView::ShowAlarmCauses(int row, int item) {
    // AlarmPlace confirms that the pair exists before it is used as an index into pAlarm.
    const CAlarmItem* alarm = g_pEngine && AlarmPlace(row, item).list >= 0
                                  ? g_pEngine->pAlarm[static_cast<std::size_t>(row)][static_cast<std::size_t>(item)].get()
                                  : nullptr;
    // The counts copied with the alarm words: a click comes at any time, and
    // the detecting thread may be counting meanwhile.
    m_pBreakdown->setText(
        alarm ? QString::fromStdString(AlarmCausesText(*alarm, m_counts[static_cast<std::size_t>(row * ALARM_MAX_ITEMS + item)]))
              : QString());
}

void CWarnView::AddRecord(const std::string& reason, const std::tm& when, const std::string& file) {
    const int left = m_records.Add(reason, TriggerRecordTime(when), file);
    // The model must hear of the dropped rows before the added one. With the default bound, record
    // 100001 pushes out one: the model drops a row and then takes in the new one.
    if (left > 0)
        m_pModel[2]->StoreRowsDropped(left);
    m_pModel[2]->SyncAdded();
}

void CWarnView::OnTriggerCapture() {
    Note("CWarnView::OnTriggerCapture");
    if (!g_pEngine)
        return;
    CAnalyzerEngine& engine = *g_pEngine;
    const std::string reason = TsTriggerReason(engine.dwTsTriggerHits.load(), engine.dwTsTriggerMask);
    // No hit that the mask keeps: neither a recording nor a record is wanted.
    if (reason.empty())
        return;
    // Taken once and used for both the file pattern and the record, so the row shows the time of
    // the trigger even though the recorder reports later.
    const std::tm now = LocalNow();
    // The trigger records with settings of its own: the user's capture
    // path, size and record mode stay as the user set them.
    const TriggerRecording recording{TsTriggerPattern(engine.TriggerDir(), now), engine.nTsTriggerSize.load(), 1};
    if (!m_pRecorder)
        return;
    // A record row only for a recording that really started, with its file.
    QPointer<CWarnView> self(this);
    // The callback runs after this method has returned, so it holds copies of the reason and the
    // time. The QPointer turns null if the view is destroyed first, and the call then does
    // nothing.
    m_pRecorder->StartTriggerRecording(recording, [self, reason, now](const std::string& file) {
        if (self && !file.empty())
            self->AddRecord(reason, now, file);
    });
}

void CWarnView::WriteSiCaptureFile() {
    Note("CWarnView::WriteSiCaptureFile");
    if (!g_pEngine)
        return;
    CAnalyzerEngine& engine = *g_pEngine;
    const std::tm now = LocalNow();
    // Whatever happens below, the device may fill the buffer again afterwards.
    struct FreeBuffer {
        CAnalyzerEngine& engine;
        // Runs on each return path, and only after WriteSiCapture has finished with siBuffer.
        // Freeing the buffer earlier would let it be refilled while it is being written to the
        // file.
        ~FreeBuffer() { engine.bySiBufferState = 0; }
    } freeBuffer{engine};

    EnginePostProgress(ProgressWord(PROGRESS_DONE), 0);
    int checks = 0;
    // The counter moves only while the buffer is not ready: at most ten sleeps, and the state is
    // read once more below, so a buffer completed during the last sleep still counts.
    while (engine.bySiBufferState.load() != 1 && checks++ < kSiBufferChecks)
        ShellSleep(kSiBufferCheckMs);
    if (engine.bySiBufferState.load() != 1) {
        ShowMessageBox(this, U8("SI采集数据传输失败,未写入文件!"), U8("错误"), MB_ICONEXCLAMATION);
        return;
    }
    // Reads and clears in one atomic step; with a separate load and store, a flag raised between
    // the two would be lost.
    const std::uint32_t flags = engine.dwSiTriggerFlags.exchange(0);
    const std::string reason = SiTriggerReason(flags, engine.dwSiTriggerMask);
    // None of the raised flags is kept by the mask, so nothing is written and no message appears.
    if (reason.empty())
        return;
    std::string path = SiCaptureFileName(engine.TriggerDir(), now);
    // path is both the wanted name and the place for the name really used. If the wanted file
    // exists, it comes back with "_1" or a higher number, and the record below names that file.
    switch (WriteSiCapture(path, reason, engine.siBuffer, &path)) {
    case SI_CAPTURE_OPEN_FAILED:
        ShowMessageBox(this, U8("无法打开SI写入文件!"), U8("错误"), MB_ICONEXCLAMATION);
        return;
    case SI_CAPTURE_WRITE_FAILED:
        ShowMessageBox(this, U8("SI写入文件出错!"), U8("错误"), MB_ICONEXCLAMATION);
        return;
    case SI_CAPTURE_WRITTEN: break;
    }
    AddRecord(reason, now, path);
}
