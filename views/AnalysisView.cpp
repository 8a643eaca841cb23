/*
 * Paints a view's background gradient and keeps a record of the operations called on it.
 * OnInitialUpdate supplies the frame and the first backdrop; until then paintEvent shows the plain
 * colour. Note feeds a call list and a tally by name, which CallCount and LastValue read and
 * ClearCalls empties.
 */
#include "views/AnalysisView.h"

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
    // Without a backdrop the flat fill above is all that shows.
    if (!m_backdrop.isNull())
        p.drawPixmap(QRect(0, 0, width(), m_backdrop.height()), m_backdrop);
}

namespace {
// Shared by the whole program: one observer hears the notes of all views, and setting another
// replaces it.
std::function<void(const char*)> g_observer;
}

void CAnalysisView::SetObserver(std::function<void(const char*)> observer) { g_observer = std::move(observer); }

// The observer runs before the call is recorded, so inside it CallCount does not yet include this
// call.
void CAnalysisView::Note(const char* operation, std::intptr_t value) {
    if (g_observer)
        g_observer(operation);
    m_calls.emplace_back(operation);
    auto& entry = m_tally[operation];
    ++entry.first;
    entry.second = value;
}

int CAnalysisView::CallCount(const std::string& operation) const {
    // Uses find, since operator[] would add an entry for a name that was merely asked about.
    const auto it = m_tally.find(operation);
    return it == m_tally.end() ? 0 : it->second.first;
}

// Gives 0 for an operation never noted as well as for a noted 0; CallCount tells them apart.
std::intptr_t CAnalysisView::LastValue(const std::string& operation) const {
    const auto it = m_tally.find(operation);
    return it == m_tally.end() ? 0 : it->second.second;
}

void CAnalysisView::ClearCalls() {
    m_calls.clear();
    m_tally.clear();
}

// hexFormat must take exactly one unsigned argument. It also applies while there is no engine to
// ask for the decimal setting.
QString CAnalysisView::FormatId(unsigned value, const char* hexFormat) {
    if (g_pEngine && g_pEngine->bDecimal.load())
        return QString::asprintf("%u", value);
    return QString::asprintf(hexFormat, value);
}
