/*
 * Paints the category history and the program bandwidth bars, and keeps their accessible
 * descriptions in step with the data. The history chart stacks its stored samples anew at each
 * paint. The bar chart stores its rows, draws them in Redraw onto a pixmap taller than the widget,
 * and at paint time copies out the part at the scroll position, so scrolling needs no new layout.
 * Rows may arrive while the bar chart is hidden: they are kept, and showEvent draws them.
 */
#include "views/pids/BitrateCharts.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "controls/Look.h"

CBarHistoryChart::CBarHistoryChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("1007"));
    InstallChartAccessibility();
    setAccessibleName(QString::fromUtf8("类型占用历史"));
    setMinimumHeight(60);
}

void CBarHistoryChart::Reset() {
    m_history.Reset();
    setAccessibleDescription(QString());
    AnnounceAccessibleTexts(this);
    update();
}

// Stores the sample and updates the texts but asks for no repaint; SetHasData does that, and until
// it has been called the history is not drawable.
void CBarHistoryChart::AddSample(const CCategoryHistory::Sample& sample) {
    m_history.Push(sample);
    setAccessibleDescription(ChartTexts().join(QStringLiteral(", ")));
    AnnounceAccessibleTexts(this);
}

// Empty until the history is drawable, which also guarantees that the column Count() - 1 read
// below exists.
QStringList CBarHistoryChart::ChartTexts() const {
    if (!m_history.Drawable())
        return {};
    static const char* const kSeries[4] = {"空包", "视/音/数据", "ECM/EMM", "PSI/SI"};
    QStringList texts{QString::fromUtf8("采样数:%1").arg(m_history.Count())};
    const CCategoryHistory::Sample& newest = m_history.Column(m_history.Count() - 1);
    for (int i = 0; i < 4; ++i)
        texts << QString::fromUtf8(kSeries[i]) + QString::asprintf(" %.03f%%", newest[static_cast<std::size_t>(i)] * 100.0);
    return texts;
}

void CBarHistoryChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (m_history.Drawable()) {
        // The width is 0 when the chart is too narrow for one pixel per sample; the loop then
        // draws nothing.
        const int columnWidth = CCategoryHistory::ColumnWidth(width(), m_history.Count());
        for (int column = 0; columnWidth > 0 && column < m_history.Count(); ++column) {
            const int x = column * columnWidth;
            for (const CCategoryHistory::Segment& s : CCategoryHistory::Stack(m_history.Column(column), height()))
                p.fillRect(QRect(x, s.top, columnWidth, s.bottom - s.top), look::kHistorySeries[s.series]);
        }
    }
    p.setPen(look::kChartAxis);
    // A one-pixel outline drawn by drawRect reaches one pixel beyond the rectangle's width and
    // height, so the right and bottom edges would fall outside the widget without the -1.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

CBitrateBarChart::CBitrateBarChart(QWidget* parent) : QWidget(parent), m_scroll(new QScrollBar(Qt::Vertical, this)) {
    setObjectName(QStringLiteral("1365"));
    InstallChartAccessibility();
    setAccessibleName(QString::fromUtf8("节目带宽"));
    m_scroll->setObjectName(QStringLiteral("1364"));
    // The font must be set before the row height is measured from it, since canvas height, scroll
    // offset and bar spacing all build on m_nRowHeight.
    setFont(look::UiFont(12));
    m_nRowHeight = fontMetrics().height() + 4;
    m_scroll->setRange(1, 1);
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(4);
    connect(m_scroll, &QScrollBar::valueChanged, this, [this] { update(); });
}

QRect CBitrateBarChart::PlotRect() const {
    return QRect(1, 1, std::max(0, width() - m_scroll->width() - 2), std::max(0, height() - 2));
}

int CBitrateBarChart::ScrollOffset() const { return (m_scroll->value() - 1) * m_nRowHeight; }

// Rounds the visible rows up, so the last position stays inside the canvas. With 20-pixel rows and
// a plot 330 high, 17 rows count as visible and the range ends at 183; the offset is then 3640,
// and 3640 + 330 stays below the canvas height of 4000.
void CBitrateBarChart::UpdateScrollRange() {
    const int visible = (PlotRect().height() + m_nRowHeight - 1) / std::max(1, m_nRowHeight);
    m_scroll->setRange(1, std::max(1, kTextRows - visible));
}

void CBitrateBarChart::resizeEvent(QResizeEvent*) {
    const int barWidth = m_scroll->sizeHint().width();
    // Placed before the range and the canvas are computed, because PlotRect subtracts the scroll
    // bar's actual width.
    m_scroll->setGeometry(width() - barWidth, 0, barWidth, height());
    UpdateScrollRange();
    Redraw();
}

void CBitrateBarChart::DrawBackground() {
    m_rows.clear();
    m_fLargest = 0;
    setAccessibleDescription(QString());
    AnnounceAccessibleTexts(this);
    Redraw();
}

void CBitrateBarChart::DrawPrograms(const std::vector<BandwidthBarRow>& rows, float largestShare) {
    m_rows = rows;
    m_fLargest = largestShare;
    setAccessibleDescription(QString::fromStdString(BandwidthText(rows)));
    AnnounceAccessibleTexts(this);
    Redraw();
}

QStringList CBitrateBarChart::ChartTexts() const {
    QStringList texts;
    for (const BandwidthBarRow& row : m_rows)
        texts << QString::fromStdString(row.label + " " + row.value);
    return texts;
}

void CBitrateBarChart::showEvent(QShowEvent*) { Redraw(); }

// Lays all rows out again from m_rows and m_fLargest. It runs after each change of data, size or
// visibility.
void CBitrateBarChart::Redraw() {
    // The canvas is kept only while the chart is on show (it shares its
    // place with the program tree, which is shown by default).
    if (!isVisible()) {
        m_canvas = QPixmap();
        return;
    }
    const QRect plot = PlotRect();
    const QSize extent(std::max(plot.width(), 1), std::max(plot.height(), kTextRows * m_nRowHeight));
    // A pixmap of the right size is used again; the fill below wipes the former bars.
    if (m_canvas.size() != extent)
        m_canvas = QPixmap(extent);
    m_canvas.fill(look::kChartCanvasBack);
    if (!m_rows.empty()) {
        QPainter p(&m_canvas);
        p.setFont(font());
        const QFontMetrics metrics = p.fontMetrics();
        // Label and value columns are measured from sample texts, and the bars get what is left,
        // so even the longest bar keeps room for its value on the right.
        const int labelWidth = metrics.horizontalAdvance(QString::fromUtf8(" 节目号:1024 "));
        const QString widest = QStringLiteral(" 90000.000kbps ");
        const int valueWidth = metrics.horizontalAdvance(widest);
        const int barArea = std::max(0, extent.width() - labelWidth - valueWidth);
        const double d = m_nRowHeight;
        const double h = metrics.height();
        p.setPen(QPen(look::kChartAxis, 2));
        p.drawLine(labelWidth, 0, labelWidth, extent.height());
        double y = 0;
        for (const BandwidthBarRow& row : m_rows) {
            // With d = 20 a program's bar runs from y + h + 8 to y + h + 20 and y advances by 24;
            // a stream's bar runs from y + h to y + h + 10 and y advances by 12. Streams thus sit
            // closer together than programs.
            const double top = row.program ? y + h + 0.4 * d : y + h;
            const double bottom = row.program ? y + h + d : y + h + 0.5 * d;
            const int bar = BarLength(row.share, m_fLargest, barArea);
            p.setPen(Qt::black);
            p.drawText(QRectF(0, row.program ? top : y + h, labelWidth, row.program ? bottom - top : d),
                       Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(row.label));
            if (bar > 0)
                p.fillRect(QRectF(labelWidth + 1, top, bar, bottom - top),
                           row.program ? look::kChartProgramBar : look::kChartStreamBar);
            // The text box starts a quarter row above the bar and is half a row taller than it, so
            // the value is centred on the bar without being cut to its height.
            p.drawText(QRectF(labelWidth + 1 + bar, top - 0.25 * d, extent.width() - labelWidth - 1 - bar, 0.5 * d + bottom - top),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(row.value));
            y += row.program ? std::floor(1.2 * d) : 0.6 * d;
            // Rows below the canvas are not drawn, though they stay in m_rows and in the
            // accessible texts.
            if (y > extent.height())
                break;
        }
    }
    update();
}

void CBitrateBarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), look::kChartCanvasBack);
    const QRect plot = PlotRect();
    p.drawPixmap(plot.topLeft(), m_canvas, QRect(0, ScrollOffset(), plot.width(), plot.height()));
}
