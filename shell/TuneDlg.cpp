/*
 * Turns typed or stored channel data into the engine's frequency, symbol rate and packed tuning
 * word, starts the input with them, and shows the lock, error rate and quality that come back.
 * Channels are read from a file in the target folder into m_table, and the channel list mirrors
 * that table index for index. OnTune checks the entries, fills the engine, freezes the inputs,
 * queues the commands and then records the channel; OnModify releases the inputs again. Status
 * flows the other way: the frame calls UpdateSignalStatus and RefreshFromEngine, which read the
 * engine's current values.
 */
#include "shell/TuneDlg.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSettings>
#include <charconv>
#include <cmath>
#include <mutex>

#include "controls/DialogWidgets.h"
#include "controls/Look.h"
#include "controls/TextProgressCtrl.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/RfFigures.h"
#include "core/TsAnalyzer.h"
#include "shell/MainFrame.h"
#include "shell/Settings.h"
#include "views/common/LampPixmap.h"

namespace {

const QColor kTuneBack(103, 106, 126);
// The order matters: the position in this table is the index of the modulation list, and that
// index plus one is the low four bits of the tuning word. 64QAM is index 2 and is stored as 3.
const char* const kModulations[] = {"16QAM", "32QAM", "64QAM", "128QAM", "256QAM"};
// Counted in QString characters, before the name is converted to UTF-8.
constexpr int kChannelNameMaxChars = 50;

// A number at the start of an entry, as atof reads it but in the C locale
// whatever the user's locale; 0 when there is none.
double ReadEntryNumber(const QString& text) {
    // std::from_chars does not skip blanks, so they are trimmed first. RefreshFromEngine depends
    // on this: its "%6.2f" writes 50 MHz with a leading space.
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over here.
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0;
    // Reading stops at the first character that does not belong to the number, so "474.5 MHz"
    // gives 474.5. Text without a number, or a value out of double's range, ends as 0, which
    // ParseTuneInput then rejects by its limits.
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() ? value : 0.0;
}

// The low four bits hold the list index plus one, so a word never filled in gives -1. That and any
// index above the maximum fall back to 2, which is 64QAM.
int ModulationIndexOf(std::uint32_t tuning) {
    const int index = static_cast<int>(tuning & 0xF) - 1;
    return index >= 0 && index <= kChannelModulationMax ? index : 2;
}
// Bits 8 to 13. A level above the maximum becomes 0, the list's automatic entry.
int LevelOf(std::uint32_t tuning) {
    const int level = static_cast<int>((tuning >> 8) & 0x3F);
    return level <= kChannelLevelMax ? level : 0;
}
// Bits 14 and 15. Two bits can hold 0 to 3; a value above the maximum becomes 0, the first entry
// of the accuracy list.
int AccuracyOf(std::uint32_t tuning) {
    const int accuracy = static_cast<int>((tuning >> 14) & 0x3);
    return accuracy <= kChannelAccuracyMax ? accuracy : 0;
}

}  // namespace

// The inverse of ModulationIndexOf, LevelOf and AccuracyOf. Accuracy 1, level 5 and modulation
// index 2 give (0x40 | 5) << 8 | 3 = 0x4503. All other bits are 0, unlike in OnTune, which keeps
// them from the engine's word.
std::uint32_t TuningWord(const ChannelEntry& e) {
    return static_cast<std::uint32_t>((e.accuracy << 6 | e.level) << 8 | (e.modulation + 1));
}

// The frequency is checked first, so when both entries are bad only the frequency is reported.
// Both limits are inclusive, and kHz and kSps are written only when both entries pass. An empty
// entry reads as 0 and fails. "474" and "6875.9" give 474000 and 6875.
TuneInputError ParseTuneInput(const QString& frequencyMHz, const QString& symbolRate, std::int32_t& kHz,
                              std::int32_t& kSps) {
    const double f = ReadEntryNumber(frequencyMHz);
    const double s = ReadEntryNumber(symbolRate);
    // Written so that NaN fails the test too.
    if (!(f >= 20 && f <= 1500))
        return TuneInputError::Frequency;
    if (!(s >= 500 && s <= 10000))
        return TuneInputError::SymbolRate;
    // A typed 32.001 MHz is 32000.999... kHz in binary: the tolerance keeps
    // the truncation from losing a kHz the user typed.
    kHz = static_cast<std::int32_t>(std::trunc(f * 1000.0 + 1e-6));
    kSps = static_cast<std::int32_t>(std::trunc(s));
    return TuneInputError::None;
}

CTuneDlg::CTuneDlg(CMainFrame& frame, CAnalyzerEngine& engine)
    : CShellDialog(&frame, kTuneBack, Qt::white), m_frame(frame), m_engine(engine) {
    setObjectName(QStringLiteral("327"));
    setWindowTitle(QString::fromUtf8("调谐对话框"));
    setModal(false);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(14, 14, 14, 14);
    auto label = [this](const char* text, const char* name = nullptr) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        if (name)
            l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    m_channels = new QComboBox(this);
    m_channels->setObjectName(QStringLiteral("1221"));
    m_channels->setEditable(true);
    // With NoInsert, pressing Enter does not add the typed name to the list. Only OnTune adds one,
    // together with its table entry, so that list and table keep the same indexes.
    m_channels->setInsertPolicy(QComboBox::NoInsert);
    m_channels->setAccessibleName(QString::fromUtf8("频道"));
    m_frequency = new QLineEdit(this);
    m_frequency->setObjectName(QStringLiteral("1195"));
    m_frequency->setAccessibleName(QString::fromUtf8("频率"));
    m_symbolRate = new QLineEdit(this);
    m_symbolRate->setObjectName(QStringLiteral("1197"));
    m_symbolRate->setAccessibleName(QString::fromUtf8("符号率"));
    m_modulation = new QComboBox(this);
    m_modulation->setObjectName(QStringLiteral("1199"));
    m_modulation->setAccessibleName(QString::fromUtf8("调制方式"));
    m_level = new QComboBox(this);
    m_level->setObjectName(QStringLiteral("1044"));
    m_accuracy = new QComboBox(this);
    m_accuracy->setObjectName(QStringLiteral("1045"));

    grid->addWidget(label("频道:"), 0, 0);
    grid->addWidget(m_channels, 0, 1, 1, 2);
    grid->addWidget(label("频率:"), 1, 0);
    grid->addWidget(m_frequency, 1, 1);
    grid->addWidget(label("MHz"), 1, 2);
    grid->addWidget(label("符号率:"), 2, 0);
    grid->addWidget(m_symbolRate, 2, 1);
    grid->addWidget(label("KS/s"), 2, 2);
    QLabel* modulationLabel = label("", "1198");
    grid->addWidget(modulationLabel, 3, 0);
    grid->addWidget(m_modulation, 3, 1, 1, 2);
    // Input level and frequency accuracy stay hidden: their values come
    // with the channel and go into the tuning word.
    grid->addWidget(m_level, 4, 1, 1, 2);
    grid->addWidget(m_accuracy, 5, 1, 1, 2);
    m_level->hide();
    m_accuracy->hide();

    m_lockPicture = new QLabel(this);
    m_lockPicture->setObjectName(QStringLiteral("1190"));
    m_lockText = new QLabel(this);
    m_lockText->setObjectName(QStringLiteral("1205"));
    grid->addWidget(m_lockPicture, 6, 0, Qt::AlignRight);
    grid->addWidget(m_lockText, 6, 1, 1, 2);
    m_ber = new QLineEdit(this);
    m_ber->setObjectName(QStringLiteral("1218"));
    m_ber->setReadOnly(true);
    m_ber->setAccessibleName(QString::fromUtf8("误码率"));
    grid->addWidget(label("误码率:"), 7, 0);
    grid->addWidget(m_ber, 7, 1, 1, 2);
    m_quality = new CTextProgressCtrl(this);
    m_quality->setObjectName(QStringLiteral("1216"));
    m_quality->setAccessibleName(QString::fromUtf8("信号质量"));
    m_quality->setMinimumHeight(18);
    grid->addWidget(label("信号质量:"), 8, 0);
    grid->addWidget(m_quality, 8, 1, 1, 2);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        // Without this, Enter in an edit field could press one of the buttons, since push buttons
        // in a QDialog are auto-default.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_tune = button("调  谐", "1207");
    m_tune->setIcon(look::GlyphIcon(look::Glyph::Tune));
    m_modify = button("修改", "1278");
    m_hide = button("隐藏", "1206");
    m_load = button("加载", "1314");
    grid->addLayout(buttons, 9, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    connect(m_tune, &QPushButton::clicked, this, [this] { OnTune(); });
    connect(m_modify, &QPushButton::clicked, this, [this] { OnModify(); });
    connect(m_hide, &QPushButton::clicked, this, [this] { OnHide(); });
    connect(m_load, &QPushButton::clicked, this, [this] { OnLoadChannelFile(); });
    // activated is emitted only when the user picks an entry, not when the code calls
    // setCurrentIndex. The places that select a channel themselves therefore call ShowChannel too
    // when the edits should follow.
    connect(m_channels, QOverload<int>::of(&QComboBox::activated), this, [this](int) { ShowChannel(); });

    // Initialisation.
    LoadChannelFile(QString::fromLatin1(kChannelFileName));
    m_level->addItem(QString::fromUtf8("自动调整"));
    // The list index is the level stored in the tuning word: 0 for automatic, 1 to 16 as numbered.
    // Inserting an entry would shift the stored meaning.
    for (int level = 1; level <= 16; ++level)
        m_level->addItem(QString::asprintf("%d", level) +
                         (level == 1 ? QString::fromUtf8("(最小)") : level == 16 ? QString::fromUtf8("(最大)") : QString()));
    for (const char* accuracy : {"高", "中", "低"})
        m_accuracy->addItem(QString::fromUtf8(accuracy));
    m_level->setCurrentIndex(0);
    m_accuracy->setCurrentIndex(0);
    modulationLabel->setText(QString::fromUtf8("调制方式:"));
    for (const char* name : kModulations)
        m_modulation->addItem(QString::fromLatin1(name));
    m_modulation->setCurrentText(QStringLiteral("64QAM"));
    if (m_table.lastIndex >= 0) {
        m_channels->setCurrentIndex(m_table.lastIndex);
        ShowChannel();
    } else {
        // No channel to show: the engine's tuning instead.
        m_frequency->setText(QString::asprintf("%.1f", static_cast<double>(m_engine.nFrequency) / 1000.0));
        m_symbolRate->setText(QString::asprintf("%d", static_cast<int>(m_engine.nSymbolRate)));
        m_modulation->setCurrentIndex(ModulationIndexOf(m_engine.dwTuning));
    }
    m_quality->SetRange(0, 100);
    m_hide->hide();
    ShowLock(false);
    m_modify->hide();
    m_load->show();
    // Paths, rates and sizes show whole: the dialog lays out to them.
    FitEditsToText(this);
}

// Entries are added in table order, so a list index is also an index into m_table.entries.
// ShowChannel and OnTune rely on that.
void CTuneDlg::FillChannelList() {
    m_channels->clear();
    for (const ChannelEntry& entry : m_table.entries)
        m_channels->addItem(QString::fromStdString(entry.name));
}

// Returns -1 only when no target folder is set. A file that fails to read also returns 0, after
// its message, so callers cannot take 0 as proof that new channels were loaded.
int CTuneDlg::LoadChannelFile(const QString& name) {
    auto settings = OpenSettings();
    const QVariant dir = settings->value("Target_Dir");
    if (!dir.isValid() || dir.typeId() != QMetaType::QString || dir.toString().isEmpty()) {
        // With the flag off, OnTune still tunes but neither changes the table nor saves.
        m_bChannelFile = false;
        m_strPath.clear();
        return -1;
    }
    // Only a plain file name: the channel file always lies in the target folder.
    const QString fileName = QFileInfo(name).fileName();
    const QString path = dir.toString() + QLatin1Char('/') + fileName;
    const ChannelFileResult read = ReadChannelFile(QFile::encodeName(path).toStdString());
    if (!read.ok) {
        // Reported; the table, the list and the file in use stay as they were,
        // so a later tuning cannot overwrite the file that failed to read.
        ShowMessageBox(this, QString::asprintf("第%d行格式错误", read.errorLine), QString::fromUtf8("出错"),
                       MB_ICONEXCLAMATION);
        return 0;
    }
    m_bChannelFile = true;
    m_strPath = path;
    m_table = read.table;
    FillChannelList();
    // The file's last channel becomes the engine's tuning at once, but no command is queued, so
    // nothing is tuned until OnTune. A negative lastIndex leaves the engine's values alone.
    if (m_table.lastIndex >= 0) {
        const ChannelEntry& entry = m_table.entries[static_cast<std::size_t>(m_table.lastIndex)];
        m_engine.nFrequency = entry.frequencyKHz;
        m_engine.nSymbolRate = entry.symbolRate;
        m_engine.dwTuning = TuningWord(entry);
    }
    return 0;
}

int CTuneDlg::SaveChannelFile() {
    return WriteChannelFile(QFile::encodeName(m_strPath).toStdString(), m_table);
}

void CTuneDlg::ShowChannel() {
    if (m_table.entries.empty())
        return;
    // The index is -1 when nothing is selected; the first channel is shown then.
    int index = m_channels->currentIndex();
    if (index < 0 || index >= static_cast<int>(m_table.entries.size()))
        index = 0;
    const ChannelEntry& entry = m_table.entries[static_cast<std::size_t>(index)];
    m_frequency->setText(QString::asprintf("%.1f", static_cast<double>(entry.frequencyKHz) / 1000.0));
    m_symbolRate->setText(QString::asprintf("%d", static_cast<int>(entry.symbolRate)));
    m_modulation->setCurrentIndex(entry.modulation);
}

// A combo box has no read-only state and is disabled instead. The edits become read-only, so their
// text can still be selected and copied.
void CTuneDlg::SetInputsFrozen(bool frozen) {
    m_channels->setEnabled(!frozen);
    m_modulation->setEnabled(!frozen);
    m_level->setEnabled(!frozen);
    m_accuracy->setEnabled(!frozen);
    m_frequency->setReadOnly(frozen);
    m_symbolRate->setReadOnly(frozen);
}

void CTuneDlg::OnTune() {
    // The button stays disabled until the input is refused or the wait at the end is over, so one
    // tuning cannot be started on top of another by a second click.
    m_tune->setEnabled(false);
    std::int32_t kHz = 0, kSps = 0;
    const TuneInputError error = ParseTuneInput(m_frequency->text(), m_symbolRate->text(), kHz, kSps);
    if (error != TuneInputError::None) {
        ShowMessageBox(this,
                       QString::fromUtf8(error == TuneInputError::Frequency ? "频率设置错误" : "符号率设置错误"),
                       QString::fromUtf8("设置错误"), MB_ICONEXCLAMATION);
        m_tune->setEnabled(true);
        return;
    }
    // An empty selection is -1, which would spill into the neighbouring fields when packed, so it
    // counts as the first entry.
    const int modulation = std::max(0, m_modulation->currentIndex());
    const int level = std::max(0, m_level->currentIndex());
    const int accuracy = std::max(0, m_accuracy->currentIndex());
    // Only the modulation, level and accuracy bits are replaced; bits 4 to 7 and those from 16 up
    // keep their values. With 0x00010033 before, and 256QAM (index 4), level 16 and accuracy 2
    // chosen, the result is 0x00019035.
    m_engine.dwTuning = (m_engine.dwTuning & ~0xFF0Fu) | static_cast<std::uint32_t>((accuracy << 6 | level) << 8) |
                        static_cast<std::uint32_t>(modulation + 1);
    m_engine.nSymbolRate = kSps;
    m_engine.nFrequency = kHz;
    SetInputsFrozen(true);

    // Read once, so that nInputKind and nDeviceInput below get the same mode even if it changes
    // meanwhile.
    const int mode = m_engine.nMode.load();
    m_engine.nRunState = RUN_STATE_RUNNING;
    m_engine.nSavedRunState = RUN_STATE_RUNNING;
    m_engine.nDataDirection = 0;
    m_engine.nInputKind = mode;
    m_engine.QueueCommand(CMD_START_INPUT);
    EnginePostState(STATE_SHOW_ONLY, STATE_TUNING);
    m_engine.QueueCommand(CMD_TUNE);
    m_engine.byPollEnable = 2;
    m_engine.nDeviceInput = mode;
    m_engine.byRecordMode = 1;

    QString name = m_channels->currentText().left(kChannelNameMaxChars);
    std::string channelName = CutChannelName(name.toStdString());
    if (channelName.empty())
        channelName = "Channel";

    if (m_bChannelFile) {
        const int count = static_cast<int>(m_table.entries.size());
        int slot = m_channels->currentIndex();
        // A typed name that is not the selected entry's is a new channel.
        if (slot >= 0 && (slot >= count || m_channels->itemText(slot) != m_channels->currentText()))
            slot = -1;
        if (slot < 0) {
            if (count < kChannelTableSize) {
                slot = count;
                // Table and list grow together here, which keeps their indexes equal.
                m_table.entries.push_back(ChannelEntry());
                m_table.entries.back().name.clear();   // differs from any name: written below
                m_channels->addItem(QString::fromStdString(channelName));
            } else {
                slot = m_table.lastIndex >= 1 ? 0 : m_table.lastIndex + 79;
            }
        }
        m_table.lastIndex = slot;
        m_engine.nChannelIndex = slot;
        // Built from the engine's values rather than from the controls, so the entry records what
        // was actually requested, with its fields limited to the ranges of the lists.
        ChannelEntry tuned;
        tuned.name = channelName;
        tuned.frequencyKHz = m_engine.nFrequency;
        tuned.symbolRate = m_engine.nSymbolRate;
        tuned.modulation = ModulationIndexOf(m_engine.dwTuning);
        tuned.level = LevelOf(m_engine.dwTuning);
        tuned.accuracy = AccuracyOf(m_engine.dwTuning);
        ChannelEntry& entry = m_table.entries[static_cast<std::size_t>(slot)];
        // Tuning an unchanged channel again does not rewrite the file. A failed save is only
        // reported: the new entry stays in the table and the tuning goes on.
        if (!(entry == tuned)) {
            entry = tuned;
            m_channels->setItemText(slot, QString::fromStdString(tuned.name));
            if (SaveChannelFile() != 0)
                ShowMessageBox(this, QString::fromUtf8("无法打开文件!"), QString::fromUtf8("提示"), MB_ICONEXCLAMATION);
        }
        m_channels->setCurrentIndex(slot);
    }

    m_bFirstTune = false;
    m_tune->setEnabled(false);
    ShellSleep(2000);
    m_tune->hide();
    // Enabled while hidden, so that the button can be used when OnModify shows it again.
    m_tune->setEnabled(true);
    m_modify->show();
}

// Only the dialog changes here; the engine keeps its tuning until the next OnTune.
void CTuneDlg::OnModify() {
    SetInputsFrozen(false);
    m_modify->hide();
    m_tune->show();
}

void CTuneDlg::OnLoadChannelFile() {
    const QString chosen = Ui().openFile(this, QString(), ReadSettingString("Target_Dir"),
                                         QStringLiteral("datc Files (*.datc)|*.datc|"));
    if (chosen.isEmpty())
        return;
    const QString name = QFileInfo(chosen).fileName();
    if (name.isEmpty())
        return;
    // Without a target folder there is no channel file, so the edits are emptied rather than left
    // showing a channel that no longer belongs to one.
    if (LoadChannelFile(name) == -1) {
        m_frequency->clear();
        m_symbolRate->clear();
        return;
    }
    m_load->setEnabled(true);
    m_channels->setEnabled(true);
    if (m_table.lastIndex >= 0) {
        m_channels->setCurrentIndex(m_table.lastIndex);
        ShowChannel();
    }
}

void CTuneDlg::ShowLock(bool locked) {
    m_lockPicture->setPixmap(LampPixmap(locked ? QColor(40, 210, 70) : QColor(150, 150, 150), 20));
    const QString text = QString::fromUtf8(locked ? "已锁定" : "未锁定");
    // The lamp is only a picture, so its state is also given as text for screen readers.
    m_lockPicture->setAccessibleName(text);
    m_lockText->setText(text);
}

// The argument is ignored; the lock is decoded from the engine's rfStatus, so lamp, error rate and
// quality come from the same status.
void CTuneDlg::UpdateSignalStatus(std::intptr_t) {
    const RfFigures figures = DecodeRfStatus(m_engine.rfStatus);
    const bool locked = figures.lock != 0;
    ShowLock(locked);
    if (!locked) {
        CTsAnalyzer& current = m_engine.Analyzer(g_nCurSource.load() == 0 ? 0 : 1);
        // The four values are cleared under the engine's mutex, so that code holding it does not
        // see them half cleared. The guard ends with this block, before the widgets are updated.
        std::lock_guard guard(*m_engine.pMutex);
        current.constellation[0] = current.constellation[1] = 0;
        current.constellation[2] = current.constellation[3] = 0;
    }
    if (locked) {
        const QString ber = QString::fromStdString(TuneBerText(figures.ber));
        m_ber->setText(ber);
        m_frame.Pane(1)->setText(QString::fromUtf8("  误码率: ") + ber);
    } else {
        m_ber->clear();
        m_frame.Pane(1)->clear();
    }
    m_quality->SetPos(SignalQualityPercent(figures));
}

// Without a lock nothing is touched, so a status message cannot overwrite what the user is typing.
// With one, the engine's values replace the entries.
void CTuneDlg::RefreshFromEngine() {
    if (DecodeRfStatus(m_engine.rfStatus).lock == 0)
        return;
    m_tune->hide();
    m_modify->hide();
    const std::uint32_t tuning = m_engine.dwTuning;
    m_modulation->setCurrentIndex(ModulationIndexOf(tuning));
    m_symbolRate->setText(QString::asprintf("%d", static_cast<int>(m_engine.nSymbolRate)));
    m_frequency->setText(QString::asprintf("%6.2f", static_cast<double>(m_engine.nFrequency) / 1000.0));
    // The engine's index may come from a longer list loaded earlier, or be negative, so it is
    // checked against the current list.
    if (m_engine.nChannelIndex >= 0 && m_engine.nChannelIndex < m_channels->count())
        m_channels->setCurrentIndex(m_engine.nChannelIndex);
    // Though hidden, these two lists are what OnTune packs into the tuning word, so they must
    // follow the engine for the next tuning to keep level and accuracy.
    m_level->setCurrentIndex(LevelOf(tuning));
    m_accuracy->setCurrentIndex(AccuracyOf(tuning));
    m_channels->setEnabled(true);
    m_level->setEnabled(true);
    m_accuracy->setEnabled(true);
    m_modulation->setEnabled(true);
}

// RefreshFromEngine hides both buttons on a lock, so either one showing means the tuning is not
// finished. isHidden gives each button's own state and so still answers correctly while the dialog
// itself is hidden, where isVisible would be false for both.
bool CTuneDlg::CloseEndsMode() const { return !m_tune->isHidden() || !m_modify->isHidden(); }

// Closing before the tuning is finished also stops the frame's mode. Afterwards it only puts the
// dialog away and the mode goes on.
void CTuneDlg::reject() {
    if (CloseEndsMode())
        m_frame.StopMode();
    QDialog::reject();
}
