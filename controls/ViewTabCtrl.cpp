/*
 * Paints a tab bar by hand and passes accepted tab changes to its owner. Qt's currentChanged
 * signal leads to OnSelChange, which either calls SwitchView and records the tab in m_nLastTab, or
 * shows a message and returns to the recorded tab. SelectQuietly moves the bar and the record
 * together without the signal, so the owner hears nothing.
 */
#include "controls/ViewTabCtrl.h"

#include <QLinearGradient>
#include <QPainter>

#include "controls/Look.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"

CViewTabCtrl::CViewTabCtrl(QWidget* parent) : QTabBar(parent) {
    setObjectName(QStringLiteral("1012"));
    setExpanding(false);
    setDrawBase(false);
    setFont(look::UiFont(13));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, look::FromColorRef(look::kViewTabBack));
    setPalette(pal);
    connect(this, &QTabBar::currentChanged, this, [this](int tab) { OnSelChange(tab); });
}

// The position in this list is the tab number. IsOfflineOnly tests 7, 9 and 10, so a text inserted
// before them would shift which views are refused.
const QStringList& CViewTabCtrl::TabTexts() {
    static const QStringList texts = {
        QString::fromUtf8("基本信息"), QString::fromUtf8("报警"),    QString::fromUtf8("日志"),
        QString::fromUtf8("PCR"),      QString::fromUtf8("PSI/SI信息"), QString::fromUtf8("EPG全览"),
        QString::fromUtf8("EPG详情"),  QString::fromUtf8("语法分析"), QString::fromUtf8("RF分析"),
        QString::fromUtf8("DCOC分析"), QString::fromUtf8("数据广播")};
    return texts;
}

void CViewTabCtrl::SelectQuietly(int tab) {
    // The earlier state is put back rather than false, so a caller that had already blocked
    // signals keeps them blocked.
    const bool blocked = blockSignals(true);
    setCurrentIndex(tab);
    blockSignals(blocked);
    m_nLastTab = static_cast<std::int16_t>(tab);
}

void CViewTabCtrl::OnSelChange(int tab) {
    if (tab < 0)
        return;
    const int mode = g_pEngine ? g_pEngine->nMode.load() : MODE_IDLE;
    if (IsOfflineOnly(tab) && mode != MODE_IDLE && mode != MODE_FILE_ANALYSIS) {
        ShowMessageBox(window(), QString::fromUtf8("此功能仅在离线分析时有效!"));
        // The bar has already moved when the signal arrives. Going back with signals on would run
        // OnSelChange again for the view still showing.
        SelectQuietly(m_nLastTab);
        return;
    }
    if (m_pOwner)
        m_pOwner->SwitchView(tab);
    m_nLastTab = static_cast<std::int16_t>(tab);
}

QSize CViewTabCtrl::tabSizeHint(int) const { return QSize(look::kViewTabWidth, look::kViewTabHeight); }

void CViewTabCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), look::FromColorRef(look::kViewTabBack));
    for (int i = 0; i < count(); ++i) {
        QRect r = tabRect(i).adjusted(0, 3, 0, -4);
        const bool current = i == currentIndex();
        if (current)
            r.translate(2, 1);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        if (current) {
            g.setColorAt(0, QColor(236, 240, 250));
            g.setColorAt(1, QColor(176, 192, 226));
        } else {
            g.setColorAt(0, QColor(118, 112, 140));
            g.setColorAt(1, QColor(78, 72, 98));
        }
        p.setPen(QPen(current ? QColor(250, 250, 255) : QColor(60, 54, 78), 1));
        p.setBrush(g);
        // The half-pixel inset puts the 1-pixel antialiased outline on pixel centres, which keeps
        // it sharp.
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(current ? QColor(20, 30, 80) : QColor(226, 226, 236));
        p.drawText(r, Qt::AlignCenter, tabText(i));
    }
}
