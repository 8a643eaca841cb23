#pragma once
// The program tree of the basic information view as a two-level item model
// over CProgramTree: programs at the root, their streams and PCR below.
// Qt::UserRole gives an item's data word.

#include <QAbstractItemModel>
#include <QIcon>
#include <functional>

#include "views/pids/ProgramTree.h"

class CProgramTreeModel : public QAbstractItemModel {
public:
    using ImageLookup = std::function<QIcon(int image)>;
    CProgramTreeModel(CProgramTree& tree, ImageLookup images, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Around a rebuild or a clear of the tree.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    // A program item's text changed.
    void ProgramChanged(int program);

    // The item behind an index: its program and child (-1 for the program itself).
    static int ProgramOf(const QModelIndex& index);
    static int ChildOf(const QModelIndex& index);

private:
    CProgramTree& m_tree;
    ImageLookup m_images;
};
