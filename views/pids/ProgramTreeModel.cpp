/*
 * Presents CProgramTree to Qt views without copying it: each call reads the tree's current items
 * through the held reference. An index carries its own row and, for a child, its program in the
 * internal id, so parent, ProgramOf and ChildOf need no lookup. The tree must outlive the model,
 * and a rebuild or clear must run between BeginReset and EndReset, because indexes made earlier
 * would otherwise point at other items.
 */
#include "views/pids/ProgramTreeModel.h"

// Internal ids: 0 for a program, program index + 1 for its children.

CProgramTreeModel::CProgramTreeModel(CProgramTree& tree, ImageLookup images, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree), m_images(std::move(images)) {}

QModelIndex CProgramTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_tree.Count() ? createIndex(row, 0, quintptr{0}) : QModelIndex();
    // A child has no children of its own, and a stale program row is refused before it indexes
    // Items().
    if (parent.internalId() != 0 || parent.row() >= m_tree.Count())
        return {};
    const auto& children = m_tree.Items()[static_cast<std::size_t>(parent.row())].children;
    if (row >= static_cast<int>(children.size()))
        return {};
    // Stream 2 of program 3 gets row 2 and id 4; parent() turns the 4 back into row 3.
    return createIndex(row, 0, static_cast<quintptr>(parent.row() + 1));
}

QModelIndex CProgramTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr{0});
}

int CProgramTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return m_tree.Count();
    // Zero for a child ends the tree at two levels.
    if (parent.internalId() != 0 || parent.column() != 0 || parent.row() >= m_tree.Count())
        return 0;
    return static_cast<int>(m_tree.Items()[static_cast<std::size_t>(parent.row())].children.size());
}

int CProgramTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant CProgramTreeModel::data(const QModelIndex& index, int role) const {
    const int program = ProgramOf(index);
    if (program < 0 || program >= m_tree.Count())
        return {};
    const ProgramTreeItem& item = m_tree.Items()[static_cast<std::size_t>(program)];
    const int child = ChildOf(index);
    // For a program, child is -1 and passes this test; stream then stays null and the item's own
    // values are used.
    if (child >= static_cast<int>(item.children.size()))
        return {};
    const ProgramTreeChild* stream = child >= 0 ? &item.children[static_cast<std::size_t>(child)] : nullptr;
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(stream ? stream->text : item.text);
    case Qt::DecorationRole:
        // An empty std::function would throw when called, so it is tested first. Programs use
        // image 0.
        if (m_images)
            return m_images(stream ? stream->image : 0);
        return {};
    case Qt::UserRole: return static_cast<qulonglong>(stream ? stream->data : TREE_DATA_PROGRAM);
    default: return {};
    }
}

void CProgramTreeModel::ProgramChanged(int program) {
    if (program < 0 || program >= m_tree.Count())
        return;
    const QModelIndex at = index(program, 0);
    // Naming DisplayRole tells views that the icon and data word are unchanged.
    emit dataChanged(at, at, {Qt::DisplayRole});
}

int CProgramTreeModel::ProgramOf(const QModelIndex& index) {
    if (!index.isValid())
        return -1;
    return index.internalId() == 0 ? index.row() : static_cast<int>(index.internalId() - 1);
}

int CProgramTreeModel::ChildOf(const QModelIndex& index) {
    if (!index.isValid() || index.internalId() == 0)
        return -1;
    return index.row();
}
