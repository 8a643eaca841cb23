#include "controls/StripeListCtrl.h"

#include <QPainter>

#include "controls/Look.h"

namespace {

// Paints every cell on its row's tint with black text, whatever the model says.
class CStripeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->backgroundBrush = CStripeListCtrl::RowColor(index.row());
        option->palette.setColor(QPalette::Text, Qt::black);
    }
};

}  // namespace

CFlatHeaderCtrl::CFlatHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setFont(look::UiFont(12));
}

void CFlatHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid())
        return;
    painter->save();
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width() - 1, rect.height()), look::FromColorRef(look::kHeaderFace));
    painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), look::FromColorRef(look::kHeaderEdge));
    QFont font(QStringLiteral("Sevenet 7"));
    font.setFamilies({QStringLiteral("Sevenet 7"), look::UiFontFamily()});
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setPen(Qt::black);
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString().left(255) : QString();
    const QRect textRect(rect.left(), rect.top(), rect.width() - 1, rect.height());
    painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

void CFlatHeaderCtrl::paintEvent(QPaintEvent* event) {
    QHeaderView::paintEvent(event);
    const int count = this->count();
    if (count == 0)
        return;
    const int last = logicalIndex(count - 1);
    const int right = sectionViewportPosition(last) + sectionSize(last);
    QPainter painter(viewport());
    painter.fillRect(QRect(right, 0, 500, height()), look::FromColorRef(look::kHeaderFace));
}

CStripeListCtrl::CStripeListCtrl(QWidget* parent) : QTableView(parent), m_header(new CFlatHeaderCtrl(this)) {
    setHorizontalHeader(m_header);
    setItemDelegate(new CStripeDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(18);
    setFont(look::UiFont(12));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, look::FromColorRef(look::kStripeEvenRow));
    setPalette(pal);
    setModel(&m_items);
}

void CStripeListCtrl::SetColumns(const QStringList& titles, const QList<int>& widths) {
    m_items.setColumnCount(titles.size());
    m_items.setHorizontalHeaderLabels(titles);
    for (int i = 0; i < widths.size() && i < titles.size(); ++i)
        setColumnWidth(i, widths[i]);
}

QColor CStripeListCtrl::RowColor(int row) {
    return look::FromColorRef(row % 2 ? look::kStripeOddRow : look::kStripeEvenRow);
}
