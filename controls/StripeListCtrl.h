#pragma once
// The report list of the views and dialogs: rows tinted alternately, black
// text, full-row selection, grid lines, and a flat header painted in the
// program's colours. Lists that grow to thousands of rows give it a model of
// their own; small fixed lists use SetColumns and the built-in item model.

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QIcon>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <memory>

#include "controls/RowSource.h"

class CFlatHeaderCtrl : public QHeaderView {
public:
    explicit CFlatHeaderCtrl(QWidget* parent = nullptr);

    // The hint depends on the font and the titles (one line of text each),
    // set once: it is measured once, not again after every reset of the
    // list's model.
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    mutable QSize m_hint;   // invalid until measured
};

// A table model over a plain C++ row source: it shows the source's texts,
// the image of column 0 and the column alignments, and passes the rows the
// source tells as changed, inserted or removed on to the view, so that a
// refresh repaints only those rows.
class CRowSourceModel : public QAbstractTableModel, public IRowSink {
public:
    using ImageLookup = std::function<QIcon(int image)>;
    CRowSourceModel(IRowSource& source, const QStringList& titles, const QList<Qt::Alignment>& alignments,
                    ImageLookup images, QObject* parent = nullptr);
    ~CRowSourceModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void BeginInsertRows(int first, int last) override { beginInsertRows(QModelIndex(), first, last); }
    void EndInsertRows() override { endInsertRows(); }
    void BeginRemoveRows(int first, int last) override { beginRemoveRows(QModelIndex(), first, last); }
    void EndRemoveRows() override { endRemoveRows(); }
    void BeginReset() override { beginResetModel(); }
    void EndReset() override { endResetModel(); }
    void RowsChanged(int first, int last, int firstColumn, int lastColumn) override;

private:
    IRowSource& m_source;
    QStringList m_titles;
    QList<Qt::Alignment> m_alignments;
    ImageLookup m_images;
};

class CStripeListCtrl : public QTableView {
public:
    explicit CStripeListCtrl(QWidget* parent = nullptr);

    // Columns of the built-in model (texts and widths in pixels).
    void SetColumns(const QStringList& titles, const QList<int>& widths = {});
    QStandardItemModel* Items() { return &m_items; }
    // Shows a row source in place of the built-in model (the list owns the
    // model, the caller the source, which must outlive the list).
    CRowSourceModel* SetRowSource(IRowSource& source, const QStringList& titles, const QList<int>& widths,
                                  const QList<Qt::Alignment>& alignments, CRowSourceModel::ImageLookup images = {});
    CRowSourceModel* RowModel() { return m_rowModel.get(); }
    CFlatHeaderCtrl* Header() { return m_header; }

    // Row colours by index: 0xFCF9F8 for even rows, 0xF8EDEA for odd ones.
    static QColor RowColor(int row);

private:
    CFlatHeaderCtrl* m_header;   // owned by the view (Qt parent)
    QStandardItemModel m_items;
    std::unique_ptr<CRowSourceModel> m_rowModel;
};
