#pragma once
// The report list of the views and dialogs: rows tinted alternately, black
// text, full-row selection, grid lines, and a flat header painted in the
// program's colours. Lists that grow to thousands of rows give it a model of
// their own; small fixed lists use SetColumns and the built-in item model.

#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>

class CFlatHeaderCtrl : public QHeaderView {
public:
    explicit CFlatHeaderCtrl(QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* event) override;
};

class CStripeListCtrl : public QTableView {
public:
    explicit CStripeListCtrl(QWidget* parent = nullptr);

    // Columns of the built-in model (texts and widths in pixels).
    void SetColumns(const QStringList& titles, const QList<int>& widths = {});
    QStandardItemModel* Items() { return &m_items; }
    CFlatHeaderCtrl* Header() { return m_header; }

    // Row colours by index: 0xFCF9F8 for even rows, 0xF8EDEA for odd ones.
    static QColor RowColor(int row);

private:
    CFlatHeaderCtrl* m_header;   // owned by the view (Qt parent)
    QStandardItemModel m_items;
};
