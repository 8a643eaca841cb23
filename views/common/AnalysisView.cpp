/*
 * Paints the shared backdrop and keeps a count of the operations that views report. Note passes an
 * operation to the observer shared by all views, then records it in the view's own tally, which
 * CallCount and LastValue read back. Painting uses a strip made in OnInitialUpdate; before that
 * call there is only the plain colour.
 */
#include "views/common/AnalysisView.h"

#include <QPainter>
#include <algorithm>

#include "controls/Look.h"
#include "core/AnalyzerEngine.h"

CAnalysisView::CAnalysisView(QWidget* parent, int tab, const QColor& background)
    : QWidget(parent), m_background(background), m_nTab(tab) {
    setObjectName(QStringLiteral("view%1").arg(tab));
    setFont(look::UiFont(12));
}

void CAnalysisView::OnInitialUpdate(IFrameOps* frame) {
    m_pFrame = frame;
    m_bInitialised = true;
    m_backdrop = look::BackgroundPixmap(1, std::max(height(), look::kViewBackgroundHeight), m_background);
}

void CAnalysisView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_background);
    // The background changes only from top to bottom: one column of it,
    // made anew when the view grew taller, is stretched over the whole
    // width, so the view is filled at any size with little memory.
    if (m_bInitialised && m_backdrop.height() < height())
        m_backdrop = look::BackgroundPixmap(1, height(), m_background);
    // The strip keeps its own height, so a shorter view cuts it off at the bottom instead of
    // squeezing the gradient.
    if (!m_backdrop.isNull())
        p.drawPixmap(QRect(0, 0, width(), m_backdrop.height()), m_backdrop);
}

namespace {
std::function<void(const char*)> g_observer;
}

void CAnalysisView::SetObserver(std::function<void(const char*)> observer) { g_observer = std::move(observer); }

// The observer runs before the tally changes, so a CallCount made inside it does not include this
// call yet.
void CAnalysisView::Note(const char* operation, std::intptr_t value) {
    if (g_observer)
        g_observer(operation);
    Tally& entry = m_tally[operation];
    ++entry.count;
    entry.value = value;
    entry.last = ++m_nCalls;
}

// The map is keyed by pointer, so equal names at different addresses have separate entries;
// comparing the text and summing joins them.
int CAnalysisView::CallCount(const std::string& operation) const {
    int count = 0;
    for (const auto& [name, tally] : m_tally)
        if (operation == name)
            count += tally.count;
    return count;
}

// Among entries with the same text, the highest call number marks the latest one. An operation
// never noted gives 0, just like a noted 0.
std::intptr_t CAnalysisView::LastValue(const std::string& operation) const {
    const Tally* latest = nullptr;
    for (const auto& [name, tally] : m_tally)
        if (operation == name && (!latest || tally.last > latest->last))
            latest = &tally;
    return latest ? latest->value : 0;
}

void CAnalysisView::ClearCalls() {
    m_tally.clear();
    m_nCalls = 0;
}

QString CAnalysisView::FormatId(unsigned value, const char* hexFormat) {
    if (g_pEngine && g_pEngine->bDecimal.load())
        return QString::asprintf("%u", value);
    return QString::asprintf(hexFormat, value);
}
