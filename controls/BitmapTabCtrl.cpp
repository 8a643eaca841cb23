/*
 * Paints the tab bar by hand: a back colour chosen by mode, then a filled rectangle with a centred
 * caption per tab. The captions come from the table in Label, looked up by mode and tab index, not
 * from the texts the tabs were inserted with.
 */
#include "controls/BitmapTabCtrl.h"

#include <QPainter>

#include "controls/Look.h"

CBitmapTabCtrl::CBitmapTabCtrl(QWidget* parent) : QTabBar(parent) {
    setDrawBase(false);
    setExpanding(false);
    setFont(look::UiFont(12));
}

QString CBitmapTabCtrl::Label(int mode, int tab) {
    // Mode 3 has no middle caption, so Label(3, 1) is empty and paintEvent leaves that tab
    // unpainted.
    static const char* const kLabels[4][3] = {
        {"PID 索引", "PES 索引", "SECTION索引"},
        {"PES解析", "TS包解析", "SECTION索引"},
        {"SECTION解析", "TS包解析", "SECTION索引"},
        {"TS包解析", nullptr, "SECTION索引"},
    };
    // The range checks stand before the table lookup, so an index outside it is not read.
    if (mode < 0 || mode > 3 || tab < 0 || tab > 2 || !kLabels[mode][tab])
        return QString();
    return QString::fromUtf8(kLabels[mode][tab]);
}

QSize CBitmapTabCtrl::tabSizeHint(int) const { return QSize(85, 20); }

void CBitmapTabCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), look::FromColorRef(m_nMode == 3 ? look::kBitmapTabBackMode3 : look::kBitmapTabBack));
    for (int i = 0; i < count(); ++i) {
        const QString label = Label(m_nMode, i);
        if (label.isEmpty())
            continue;
        const bool current = i == currentIndex();
        QRect r = tabRect(i);
        if (current)
            r.translate(2, 1);
        p.fillRect(r.adjusted(0, 0, -1, -1), current ? QColor(40, 96, 190) : QColor(150, 150, 156));
        p.setPen(current ? Qt::white : QColor(214, 214, 218));
        p.drawText(r, Qt::AlignCenter, label);
    }
}
