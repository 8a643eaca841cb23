/*
 * Lays out the RF tab and keeps its texts, lamps and pictures in step with m_model.
 * UpdateMeasurements decodes an RF status into m_model, and ShowMeasurements, ShowAlarmCounts and
 * the chart then read it back from there. Constellation samples go another way, into the plot's
 * own buffer, and appear when the plot is next redrawn. OnInitialUpdate creates the child widgets;
 * an update that comes earlier changes no widget. Value labels are found by object name, so the
 * tables in OnInitialUpdate and the later set calls must use the same names.
 */
#include "views/rf/ConstView.h"

#include <QFrame>
#include <QGridLayout>
#include <QPushButton>
#include <span>

#include "controls/Look.h"
#include "core/AnalyzerEngine.h"
#include "views/rf/ConstellationStatic.h"
#include "views/common/LampPixmap.h"
#include "views/rf/RfHistoryChart.h"
#include "views/rf/RfThresholdDlg.h"

namespace {

// Indexed by lamp number; the rows table in OnInitialUpdate and the SetLamp calls follow the same
// order.
const char* const kLampNames[4] = {"SNR", "BER", "MER", "失锁"};

// Every state but AlarmNow is green, just as LampText calls it normal, so the two must be changed
// together.
QColor LampColour(RfLamp state) {
    return state == RfLamp::AlarmNow ? QColor(230, 30, 30) : QColor(40, 200, 60);
}

const char* LampText(RfLamp state) {
    switch (state) {
    case RfLamp::AlarmNow: return "报警";
    default: return "正常";
    }
}

// The name is both the object name and the style selector, so the frame rule meets this panel and
// not the labels in it, which are QFrames too. FigureRects looks the panels up by the same name.
QFrame* Panel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background: black; border: 1px solid rgb(255, 255, 0); }"
                                        "QLabel { color: rgb(255, 255, 0); background: transparent; border: none; }")
                             .arg(QString::fromLatin1(name)));
    return panel;
}

QLabel* PanelLabel(QWidget* parent, const char* text, const QString& name = QString()) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    QFont font = look::UiFont(13);
    font.setFamilies({QStringLiteral("Verdana"), look::UiFontFamily()});
    label->setFont(font);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

}  // namespace

CConstView::CConstView(QWidget* parent) : CAnalysisView(parent, 8, look::kNeutralViewBack) {}

// Defined where CAlarmThresholdDlg is complete, because the unique_ptr member needs the full type
// to delete it.
CConstView::~CConstView() = default;

void CConstView::OnInitialUpdate(IFrameOps* frame) {
    CAnalysisView::OnInitialUpdate(frame);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);

    m_plot = new CConstellationStatic(this);
    m_charts = new CRfHistoryChart(m_model, this);
    grid->addWidget(m_plot, 0, 0);
    grid->addWidget(m_charts, 0, 1);

    // Value panel: names and values side by side, two columns.
    QFrame* values = Panel(this, "rfValues");
    auto* valueGrid = new QGridLayout(values);
    valueGrid->setContentsMargins(20, 8, 12, 8);
    // Names stand in columns 0 and 2, each value one column to the right of its name. The last
    // field becomes the value label's object name, so "snr" is found as "value_snr".
    const struct {
        int row, column;
        const char* label;
        const char* name;
    } cells[] = {
        {0, 0, "SNR    ", "snr"},         {1, 0, "Level    ", "level"},     {2, 0, "Mer    ", "mer"},
        {3, 0, "总包数    ", "total"},    {4, 0, "错包数    ", "errors"},    {5, 0, "实际频率    ", "frequency"},
        {0, 2, "Eb/No    ", "ebno"},      {1, 2, "Ber    ", "ber"},         {2, 2, "Evm    ", "evm"},
        {3, 2, "已纠正包数    ", "corrected"}, {5, 2, "实际符号率    ", "symbolRate"},
    };
    for (const auto& cell : cells) {
        QLabel* name = PanelLabel(values, cell.label);
        QLabel* value = PanelLabel(values, "", QStringLiteral("value_%1").arg(QString::fromLatin1(cell.name)));
        value->setMinimumWidth(110);
        valueGrid->addWidget(name, cell.row, cell.column);
        valueGrid->addWidget(value, cell.row, cell.column + 1);
    }
    valueGrid->setColumnStretch(1, 1);
    valueGrid->setColumnStretch(3, 1);
    grid->addWidget(values, 1, 0);

    // Alarm panel: lamp, count and threshold of each alarm, the losses of lock.
    QFrame* alarms = Panel(this, "rfAlarms");
    auto* alarmGrid = new QGridLayout(alarms);
    alarmGrid->setContentsMargins(12, 8, 12, 8);
    const struct {
        const char* label;
        const char* count;
        const char* threshold;
    } rows[] = {{"SNR   报警次数:", "snrAlarms", "snrThreshold"},
                {"BER   报警次数:", "berAlarms", "berThreshold"},
                {"MER   报警次数:", "merAlarms", "merThreshold"},
                {"      失 锁 次 数:", "lockLosses", nullptr}};
    for (int i = 0; i < 4; ++i) {
        auto* lamp = new QLabel(alarms);
        lamp->setObjectName(QString::number(1346 + i));
        m_lamps[static_cast<std::size_t>(i)] = lamp;
        alarmGrid->addWidget(lamp, i, 0);
        alarmGrid->addWidget(PanelLabel(alarms, rows[i].label), i, 1);
        QLabel* count = PanelLabel(alarms, "0", QStringLiteral("value_%1").arg(QString::fromLatin1(rows[i].count)));
        count->setMinimumWidth(60);
        alarmGrid->addWidget(count, i, 2);
        // Loss of lock has no threshold, so its row ends after the count.
        if (rows[i].threshold) {
            alarmGrid->addWidget(PanelLabel(alarms, "报警门限:"), i, 3);
            QLabel* threshold =
                PanelLabel(alarms, "", QStringLiteral("value_%1").arg(QString::fromLatin1(rows[i].threshold)));
            alarmGrid->addWidget(threshold, i, 4);
        }
    }
    m_thresholdButton = new QPushButton(QString::fromUtf8("设置报警门限"), alarms);
    m_thresholdButton->setObjectName(QStringLiteral("1345"));
    m_thresholdButton->setStyleSheet(QString());
    alarmGrid->addWidget(m_thresholdButton, 4, 3, 1, 2, Qt::AlignRight);
    alarmGrid->setColumnStretch(2, 1);
    alarmGrid->setColumnStretch(4, 1);
    connect(m_thresholdButton, &QPushButton::clicked, this, [this] { OnAlarmThreshold(); });
    grid->addWidget(alarms, 1, 1);

    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 465);
    grid->setColumnStretch(1, 500);
    // The stored states are Normal already; the calls give the new labels their pixmap, tooltip
    // and accessible name.
    for (int i = 0; i < 4; ++i)
        SetLamp(i, RfLamp::Normal);
    ShowAlarmCounts();
}

QString CConstView::FigureText(const QString& name) const {
    const auto* label = findChild<QLabel*>(QStringLiteral("value_") + name);
    return label ? label->text() : QString();
}

// The state is kept even when the label does not exist yet, so Lamp() can answer before
// OnInitialUpdate. The index is used unchecked and must be 0 to 3.
void CConstView::SetLamp(int index, RfLamp state) {
    m_lampStates[static_cast<std::size_t>(index)] = state;
    QLabel* lamp = m_lamps[static_cast<std::size_t>(index)];
    if (!lamp)
        return;
    lamp->setPixmap(LampPixmap(LampColour(state)));
    const QString text = QString::fromUtf8(kLampNames[index]) + QStringLiteral(": ") + QString::fromUtf8(LampText(state));
    lamp->setAccessibleName(text);
    lamp->setToolTip(text);
}

// Both lists are empty before OnInitialUpdate. Afterwards numbers holds the value panel, then the
// alarm panel, and pictures the plot, then the curves.
CConstView::FigurePlaces CConstView::FigureRects() {
    FigurePlaces places;
    if (!m_plot)
        return places;
    // Qt puts off layout work for hidden widgets, so the children may not have their places yet.
    // Taking the parent's contents rectangle and activating the layout at once settles them before
    // they are measured.
    if (!isVisible() && parentWidget()) {
        setGeometry(parentWidget()->contentsRect());
        if (layout())
            layout()->activate();
    }
    // Position in the view plus the view's global origin: a panel at (10, 300) in a view whose
    // corner is at (200, 100) gives (210, 400).
    auto global = [this](const QWidget* w) { return QRect(w->mapTo(this, QPoint(0, 0)) + mapToGlobal(QPoint(0, 0)), w->size()); };
    for (const char* name : {"rfValues", "rfAlarms"})
        if (const auto* panel = findChild<QFrame*>(QString::fromLatin1(name)))
            places.numbers.push_back(global(panel));
    places.pictures = {global(m_plot), global(m_charts)};
    return places;
}

void CConstView::ShowMeasurements() {
    if (!m_plot)
        return;
    const RfFigures& f = m_model.Current();
    auto set = [this](const char* name, const std::string& text) {
        if (auto* label = findChild<QLabel*>(QStringLiteral("value_") + QString::fromLatin1(name)))
            label->setText(QString::fromStdString(text));
    };
    // Without the clearing, the figures of the last lock would stay on show as if they were
    // current.
    if (!m_model.Locked()) {
        // Unlocked: the panel shows its names only.
        for (const char* name :
             {"snr", "level", "mer", "total", "errors", "frequency", "ebno", "ber", "evm", "corrected", "symbolRate"})
            set(name, std::string());
    } else {
        set("snr", RfSnrText(f));
        set("level", RfLevelText(f));
        set("mer", RfMerText(f));
        set("total", std::to_string(f.totalPackets));
        set("errors", std::to_string(f.errorPackets));
        set("frequency", RfFrequencyText(f));
        set("ebno", RfEbnoText(f));
        set("ber", RfBerText(f));
        set("evm", RfEvmText(f));
        set("corrected", " " + std::to_string(f.correctedPackets));
        set("symbolRate", RfSymbolRateText(f));
    }
    // The lamps follow every status, locked or not, as the counts do.
    SetLamp(0, m_model.SnrLamp());
    SetLamp(1, m_model.BerLamp());
    SetLamp(2, m_model.MerLamp());
    SetLamp(3, m_model.LockLamp());
    ShowAlarmCounts();
}

// Counts and thresholds are written together from m_model, so a change of either needs just this
// call. The lamps are not touched.
void CConstView::ShowAlarmCounts() {
    auto set = [this](const char* name, const QString& text) {
        if (auto* label = findChild<QLabel*>(QStringLiteral("value_") + QString::fromLatin1(name)))
            label->setText(text);
    };
    set("snrAlarms", QString::number(m_model.SnrAlarms()));
    set("berAlarms", QString::number(m_model.BerAlarms()));
    set("merAlarms", QString::number(m_model.MerAlarms()));
    set("lockLosses", QString::number(m_model.LockLosses()));
    set("snrThreshold", QString::fromStdString(FormatSnrThreshold(m_model.SnrThreshold())) + QStringLiteral(" dB"));
    set("berThreshold", QString::fromStdString(FormatBerThresholdPanel(m_model.BerThreshold())));
    set("merThreshold", QString::asprintf("%d dB", static_cast<int>(m_model.MerThreshold())));
}

void CConstView::UpdateMeasurements() {
    Note("CConstView::UpdateMeasurements");
    if (!g_pEngine)
        return;
    // The model comes first, since the texts and the curves are both read from it.
    m_model.Update(DecodeRfStatus(g_pEngine->rfStatus));
    ShowMeasurements();
    if (m_charts)
        m_charts->Refresh();
}

void CConstView::AddConstellationSamples(int append, int count, const std::uint8_t* samples) {
    Note("CConstView::AddConstellationSamples", count);
    if (!m_plot || !samples)
        return;
    // The span claims 4096 bytes whatever count says, so samples must point to a whole block. Add
    // uses count when append is 0 and ignores it otherwise. No redraw follows here.
    m_plot->Buffer().Add(append, count, std::span<const std::uint8_t>(samples, 2 * kConstellationBlockSamples));
}

void CConstView::SetModulation(int modulation) {
    Note("CConstView::SetModulation", modulation);
    if (m_plot)
        m_plot->SetModulation(modulation);
}

void CConstView::RepaintConstellation() {
    Note("CConstView::RepaintConstellation");
    if (m_plot)
        m_plot->Redraw();
}

void CConstView::ResetStatistics() {
    Note("CConstView::ResetStatistics");
    m_model.Reset();
    // The model is reset even when there are no widgets. Testing m_plot covers m_charts as well,
    // because OnInitialUpdate creates both.
    if (!m_plot)
        return;
    m_plot->Buffer().Clear();
    for (int i = 0; i < 4; ++i)
        SetLamp(i, RfLamp::Normal);
    ShowMeasurements();
    // Must follow Clear(), so that the new image is the bare grid. The modulation code is left as
    // it was.
    m_plot->Redraw();
    m_charts->Refresh();
}

// The chart draws its threshold lines from these values, hence the refresh. The lamps keep their
// colour until ShowMeasurements next runs.
void CConstView::SetThresholds(float snr, std::uint32_t ber, std::int32_t mer) {
    m_model.SetThresholds(snr, ber, mer);
    ShowAlarmCounts();
    if (m_charts)
        m_charts->Refresh();
}

void CConstView::OnAlarmThreshold() {
    Note("CConstView::OnAlarmThreshold");
    // The old dialog is destroyed before the new one is built, so the view never holds two. The
    // callback captures this, which stays valid because the view owns the dialog.
    m_thresholdDlg.reset();
    m_thresholdDlg = std::make_unique<CAlarmThresholdDlg>(
        m_model.SnrThreshold(), m_model.BerThreshold(), m_model.MerThreshold(),
        [this](float snr, std::uint32_t ber, std::int32_t mer) { SetThresholds(snr, ber, mer); }, this);
    // Makes the dialog a window of its own although it is given the view. It is set before show(),
    // as changing window flags hides a widget.
    m_thresholdDlg->setWindowFlag(Qt::Dialog);
    m_thresholdDlg->show();
    // The offset counts from where show() placed the window: (100, 80) becomes (450, 330).
    m_thresholdDlg->move(m_thresholdDlg->pos() + QPoint(350, 250));
}

void CConstView::showEvent(QShowEvent* event) {
    CAnalysisView::showEvent(event);
    // The plot is drawn from the samples that came while the view was hidden.
    if (m_plot)
        m_plot->Redraw();
}
