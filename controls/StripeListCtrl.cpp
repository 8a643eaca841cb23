/*
 * Draws a table list with alternating row tints and a flat header, and fills it either from a
 * built-in item model or from a plain row source. CRowSourceModel sits between such a source and
 * the view: it reads texts and images on demand and keeps no copy of the rows, while the source
 * reports changes back through the sink interface. Since row counts are read live, a source has to
 * bracket an insertion, removal or reset with the matching Begin and End calls, or the view's idea
 * of the rows drifts from the source's.
 */
#include "controls/StripeListCtrl.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "controls/Look.h"

namespace {

// Paints every cell on its row's tint with black text, whatever the model says.
class CStripeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call comes first because it fills the option from the model's background and
    // foreground roles; run last, it would overwrite the tint and the black text set here.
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

// A header without sections returns its hint uncached; otherwise the size measured before the
// columns arrive would stay for good.
QSize CFlatHeaderCtrl::sizeHint() const {
    if (!m_hint.isValid()) {
        if (count() == 0)
            return QHeaderView::sizeHint();
        m_hint = QHeaderView::sizeHint();
    }
    return m_hint;
}

// Drops the cached hint before the base class handles the event, so that any layout started there
// measures with the new font or style.
void CFlatHeaderCtrl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_hint = QSize();
    QHeaderView::changeEvent(event);
}

void CFlatHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid())
        return;
    painter->save();
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width() - 1, rect.height()), look::FromColorRef(look::kHeaderFace));
    // QRect::right() is left + width - 1, so a section at 0 of width 100 gets its face on pixels 0
    // to 98 and the edge on 99.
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
    // Sections can be ordered differently from their logical numbers, so the visually last one is
    // looked up to find where the painted titles end.
    const int last = logicalIndex(count - 1);
    const int right = sectionViewportPosition(last) + sectionSize(last);
    QPainter painter(viewport());
    // At least 500 pixels, and on to the right edge of a wide list.
    painter.fillRect(QRect(right, 0, std::max(500, viewport()->width() - right), height()),
                     look::FromColorRef(look::kHeaderFace));
}

CStripeListCtrl::CStripeListCtrl(QWidget* parent) : QTableView(parent), m_header(new CFlatHeaderCtrl(this)) {
    setHorizontalHeader(m_header);
    // The view doesn't take ownership of a delegate; the parent passed here is what deletes it.
    setItemDelegate(new CStripeDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(18);
    setFont(look::UiFont(12));
    QPalette pal = palette();
    // The base colour also fills the area below the last row, so it matches the even-row tint.
    pal.setColor(QPalette::Base, look::FromColorRef(look::kStripeEvenRow));
    setPalette(pal);
    setModel(&m_items);
}

void CStripeListCtrl::SetColumns(const QStringList& titles, const QList<int>& widths) {
    // The columns must exist before labels and widths are applied. Surplus widths are ignored, and
    // with three titles and two widths the third column keeps its default width.
    m_items.setColumnCount(titles.size());
    m_items.setHorizontalHeaderLabels(titles);
    for (int i = 0; i < widths.size() && i < titles.size(); ++i)
        setColumnWidth(i, widths[i]);
}

QColor CStripeListCtrl::RowColor(int row) {
    // The constants hold blue in the high byte: 0xF8EDEA, used for row 1, becomes red 234, green
    // 237, blue 248.
    return look::FromColorRef(row % 2 ? look::kStripeOddRow : look::kStripeEvenRow);
}

CRowSourceModel::CRowSourceModel(IRowSource& source, const QStringList& titles, const QList<Qt::Alignment>& alignments,
                                 ImageLookup images, QObject* parent)
    : QAbstractTableModel(parent), m_source(source), m_titles(titles), m_alignments(alignments),
      m_images(std::move(images)) {
    m_source.SetSink(this);
}

// Writes to the source, which must therefore still be alive when the model goes.
CRowSourceModel::~CRowSourceModel() { m_source.SetSink(nullptr); }

// A valid parent is a cell, and cells have no children in a flat table.
int CRowSourceModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_source.RowCount(); }

int CRowSourceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_source.ColumnCount();
}

QVariant CRowSourceModel::data(const QModelIndex& index, int role) const {
    // Checked against the source's present size, so an index kept from before the rows shrank
    // yields an empty value and never reaches the source.
    if (!index.isValid() || index.row() >= m_source.RowCount() || index.column() >= m_source.ColumnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        const std::string text = m_source.Text(index.row(), index.column());
        if (text.empty())
            return {};
        return QString::fromStdString(text);
    }
    case Qt::DecorationRole:
        if (index.column() == 0 && m_images) {
            const int image = m_source.Image(index.row());
            if (image >= 0)
                return m_images(image);
        }
        return {};
    case Qt::TextAlignmentRole:
        // The alignment list may be shorter than the column count; the remaining columns fall back
        // to the view's default.
        if (index.column() < m_alignments.size())
            return QVariant::fromValue(m_alignments[index.column()] | Qt::AlignVCenter);
        return {};
    default: return {};
    }
}

QVariant CRowSourceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_titles.size())
        return {};
    return m_titles[section];
}

void CRowSourceModel::RowsChanged(int first, int last, int firstColumn, int lastColumn) {
    // A range that doesn't fit is dropped whole, not clipped: with 10 rows, 8..10 is ignored and
    // 8..9 is passed on. The columns go through as given.
    if (first > last || first < 0 || last >= m_source.RowCount())
        return;
    emit dataChanged(index(first, firstColumn), index(last, lastColumn));
}

CRowSourceModel* CStripeListCtrl::SetRowSource(IRowSource& source, const QStringList& titles, const QList<int>& widths,
                                               const QList<Qt::Alignment>& alignments,
                                               CRowSourceModel::ImageLookup images) {
    auto model = std::make_unique<CRowSourceModel>(source, titles, alignments, std::move(images));
    // The view moves to the new model before the assignment below frees the previous one, so it
    // never points at a deleted model. Widths follow because the header has no sections for the
    // new columns until then.
    setModel(model.get());
    m_rowModel = std::move(model);
    for (int i = 0; i < widths.size() && i < titles.size(); ++i)
        setColumnWidth(i, widths[i]);
    return m_rowModel.get();
}
