/*
 * Serves sections to Qt views as a four-level tree of roots, tables, sections and fields.
 * AddSection files a section under a table node it makes on demand, and DeleteSection and Reset
 * take nodes away again, all inside the begin and end calls by which Qt tells the views. The
 * index, parent, rowCount and data methods read the node behind an index and branch on its kind.
 * Fields come last: BuildFields makes them when index or rowCount first reaches into a section.
 * Tables are owned by m_tables and sections by m_byId; the sorted lists hold plain pointers to
 * them.
 */
#include "views/psisi/PsisiTreeModel.h"

#include <algorithm>

#include "psisi/SiSection.h"
#include "views/psisi/FieldTree.h"
#include "views/psisi/SectionFormatter.h"
#include "views/common/ViewIcons.h"

// A field line as the views see it. Its row can be stored because a section's fields are built
// once and never reordered, unlike section rows, which shift with each insertion before them.
struct CPsisiTreeModel::FieldNode : Node {
    FieldNode* parent = nullptr;     // null at the top level, whose parent is the section
    SectionNode* section = nullptr;
    int row = 0;
    std::string text;
    std::vector<std::unique_ptr<FieldNode>> children;
};

// A filed section. The table's sorted tree keys on the address of this node's text, so the text
// must neither change nor move while the node is filed. The decimal flag is the one in force on
// arrival; fields built much later still use it and so agree with the node's text.
struct CPsisiTreeModel::SectionNode : Node {
    TableNode* table = nullptr;
    std::uint32_t id = 0;
    std::string text;
    const CSiSection* section = nullptr;
    int nodeType = 0;
    bool decimal = false;
    mutable bool built = false;
    mutable std::vector<std::unique_ptr<FieldNode>> fields;
};

// A table type's node, made by the first section of that type. It stays when its last section is
// deleted and goes only with Reset.
struct CPsisiTreeModel::TableNode : Node {
    int nodeType = 0;
    int root = 0;
    std::string text;
    SectionTree sections;
};

namespace {

// Indexed by node type minus 1, so the order is fixed by the type numbers. The views show the
// tables in the order of their texts instead.
const char* const kTableTexts[18] = {"PAT",          "CAT",          "PMT",           "TSDT",
                                     "NIT_Actual",   "NIT_Other",    "SDT_Actual",    "SDT_Other",
                                     "BAT",          "RST",          "TDT",           "TOT",
                                     "DIT",          "SIT",          "EIT_PF_Actual", "EIT_PF_Other",
                                     "EIT_Schedule_Actual", "EIT_Schedule_Other"};

}  // namespace

const char* CPsisiTreeModel::TableText(int nodeType) { return nodeType >= 1 && nodeType <= 18 ? kTableTexts[nodeType - 1] : ""; }

CPsisiTreeModel::CPsisiTreeModel(QObject* parent) : QAbstractItemModel(parent) {
    for (int r = 0; r < 2; ++r) {
        m_roots[static_cast<std::size_t>(r)].kind = KIND_ROOT;
        m_roots[static_cast<std::size_t>(r)].row = r;
    }
    for (int i = 0; i < 4; ++i)
        m_icons[static_cast<std::size_t>(i)] = PsisiTreeIcon(i);
}

CPsisiTreeModel::~CPsisiTreeModel() = default;

// An invalid index gives null, which callers take as the level above the roots. The cast relies on
// Node being the first and only base of each node type, so that a node's address is also the
// address of its Node part.
CPsisiTreeModel::Node* CPsisiTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

// The row is the number of keys sorting before this one, which the tree counts in logarithmic
// time. It is worked out on demand, since a stored row would go stale with each insertion or
// deletion ahead of it.
int CPsisiTreeModel::RowOfSection(const SectionNode& s) const {
    return static_cast<int>(s.table->sections.order_of_key(SectionKey(&s.text, s.id)));
}

// The linear search is cheap, as there are at most 18 tables. The table must already be in its
// root's list, or the row would be one past the end.
QModelIndex CPsisiTreeModel::IndexOfTable(const TableNode& t) const {
    const auto& tables = m_roots[static_cast<std::size_t>(t.root)].tables;
    const auto it = std::find(tables.begin(), tables.end(), &t);
    return createIndex(static_cast<int>(it - tables.begin()), 0, const_cast<TableNode*>(&t));
}

QModelIndex CPsisiTreeModel::TableIndex(int nodeType) const {
    if (!HasTableNode(nodeType))
        return {};
    return IndexOfTable(*m_tables[static_cast<std::size_t>(nodeType - 1)]);
}

QModelIndex CPsisiTreeModel::SectionIndex(std::uint32_t id) const {
    const auto it = m_byId.find(id);
    if (it == m_byId.end())
        return {};
    return createIndex(RowOfSection(*it->second), 0, it->second.get());
}

std::uint32_t CPsisiTreeModel::AddSection(const CSiSection& section, int nodeType, const std::string& text, bool decimal) {
    if (nodeType < 1 || nodeType > 18)
        return 0;
    auto& slot = m_tables[static_cast<std::size_t>(nodeType - 1)];
    if (!slot) {
        auto table = std::make_unique<TableNode>();
        table->kind = KIND_TABLE;
        table->nodeType = nodeType;
        // Types 1 to 6, PAT to NIT_Other, go under the first root and 7 to 18 under the second.
        table->root = nodeType <= 6 ? 0 : 1;
        table->text = kTableTexts[nodeType - 1];
        RootNode& root = m_roots[static_cast<std::size_t>(table->root)];
        // Finds the row that keeps the list sorted by text: with CAT and PAT present, NIT_Actual
        // goes to row 1. It has to be known before beginInsertRows, which must come before the
        // change itself.
        const auto pos = std::upper_bound(root.tables.begin(), root.tables.end(), table->text,
                                          [](const std::string& t, const TableNode* n) { return t < n->text; });
        const int row = static_cast<int>(pos - root.tables.begin());
        beginInsertRows(RootIndex(table->root), row, row);
        root.tables.insert(pos, table.get());
        slot = std::move(table);
        endInsertRows();
    }
    TableNode& table = *slot;
    auto node = std::make_unique<SectionNode>();
    node->kind = KIND_SECTION;
    node->table = &table;
    node->id = m_nextId++;
    // After the highest 32-bit value the counter wraps to 0, which is skipped because 0 means that
    // no node was made.
    if (m_nextId == 0)
        m_nextId = 1;
    node->text = text;
    node->section = &section;
    node->nodeType = nodeType;
    node->decimal = decimal;
    // The key points into the node, which lives on the heap; moving the unique_ptr into m_byId
    // below leaves the text where it is.
    const SectionKey key(&node->text, node->id);
    // For a key not yet in the tree, this count is the row it is about to take.
    const int row = static_cast<int>(table.sections.order_of_key(key));
    beginInsertRows(IndexOfTable(table), row, row);
    table.sections.insert({key, node.get()});
    const std::uint32_t id = node->id;
    m_byId.emplace(id, std::move(node));
    endInsertRows();
    return id;
}

bool CPsisiTreeModel::DeleteSection(std::uint32_t id) {
    const auto it = m_byId.find(id);
    if (it == m_byId.end())
        return false;
    SectionNode& s = *it->second;
    // Taken while the section is still in the tree, since beginRemoveRows needs the row before
    // anything changes.
    const int row = RowOfSection(s);
    beginRemoveRows(IndexOfTable(*s.table), row, row);
    // Erasing compares texts through the keys, so the node must outlive this step; m_byId frees it
    // further down.
    s.table->sections.erase(SectionKey(&s.text, s.id));
    // Counts the section's built fields to take them off the total; a section never opened has
    // none. The min keeps the unsigned total from wrapping below 0.
    std::size_t fields = 0;
    std::vector<const FieldNode*> pending;
    for (const auto& f : s.fields)
        pending.push_back(f.get());
    while (!pending.empty()) {
        const FieldNode* f = pending.back();
        pending.pop_back();
        ++fields;
        for (const auto& c : f->children)
            pending.push_back(c.get());
    }
    m_builtFields -= std::min(fields, m_builtFields);
    m_byId.erase(it);
    endRemoveRows();
    return true;
}

void CPsisiTreeModel::Reset() {
    beginResetModel();
    // The roots' lists hold plain pointers, so they are emptied before the tables they point to
    // are freed.
    for (auto& root : m_roots)
        root.tables.clear();
    for (auto& table : m_tables)
        table.reset();
    m_byId.clear();
    m_builtFields = 0;
    endResetModel();
}

// Returns a snapshot of the order, but its texts and sections are pointers into the model. It
// holds only until a section is deleted or the model is reset.
std::vector<CPsisiTreeModel::TableView> CPsisiTreeModel::TablesUnder(int root) const {
    std::vector<TableView> out;
    for (const TableNode* t : m_roots[static_cast<std::size_t>(root)].tables) {
        TableView view{t->nodeType, &t->text, {}};
        view.sections.reserve(t->sections.size());
        for (const auto& [key, s] : t->sections)
            view.sections.push_back({s->section, s->nodeType, s->decimal, &s->text});
        out.push_back(std::move(view));
    }
    return out;
}

// Fills the section's fields on the first call and does nothing later. No row insertion is
// announced, because index and rowCount call this before they answer, so that no view has been
// told of another row count.
void CPsisiTreeModel::BuildFields(SectionNode& s) const {
    if (s.built)
        return;
    s.built = true;
    CFieldNode root;
    InsertSectionItems(root, *s.section, s.nodeType, s.decimal);
    // Converted level by level (no recursion) into nodes that know their
    // parent and row.
    struct Pending {
        const CFieldNode* from;
        FieldNode* parent;
        std::vector<std::unique_ptr<FieldNode>>* into;
    };
    // Each entry names a list of formatted children and the vector to fill. With fields A
    // (children a1, a2) and B, the first round makes A at row 0 and B at row 1 and queues A; the
    // second makes a1 and a2, and the counter has grown by 4.
    std::vector<Pending> pending{{&root, nullptr, &s.fields}};
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        p.into->reserve(p.from->children.size());
        int row = 0;
        for (const CFieldNode& child : p.from->children) {
            auto node = std::make_unique<FieldNode>();
            node->kind = KIND_FIELD;
            node->parent = p.parent;
            node->section = &s;
            node->row = row++;
            node->text = child.text;
            // The raw pointer stays good after the move, as the node itself does not move when its
            // parent's vector takes it.
            FieldNode* raw = node.get();
            p.into->push_back(std::move(node));
            ++m_builtFields;
            if (!child.children.empty())
                pending.push_back({&child, raw, &raw->children});
        }
    }
}

// Rows out of range and columns other than 0 give an invalid index. Asking for a child of a
// section builds that section's fields.
QModelIndex CPsisiTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    Node* p = NodeOf(parent);
    if (!p) {
        if (row >= 2)
            return {};
        return RootIndex(row);
    }
    switch (p->kind) {
    case KIND_ROOT: {
        const auto* root = static_cast<const RootNode*>(p);
        if (row >= static_cast<int>(root->tables.size()))
            return {};
        return createIndex(row, 0, root->tables[static_cast<std::size_t>(row)]);
    }
    case KIND_TABLE: {
        const auto* table = static_cast<const TableNode*>(p);
        if (row >= static_cast<int>(table->sections.size()))
            return {};
        return createIndex(row, 0, table->sections.find_by_order(static_cast<std::size_t>(row))->second);
    }
    case KIND_SECTION: {
        auto* s = static_cast<SectionNode*>(p);
        BuildFields(*s);
        if (row >= static_cast<int>(s->fields.size()))
            return {};
        return createIndex(row, 0, s->fields[static_cast<std::size_t>(row)].get());
    }
    case KIND_FIELD: {
        const auto* f = static_cast<const FieldNode*>(p);
        if (row >= static_cast<int>(f->children.size()))
            return {};
        return createIndex(row, 0, f->children[static_cast<std::size_t>(row)].get());
    }
    }
    return {};
}

// A top-level field has no parent field, so its parent is the section, whose row is looked up
// afresh.
QModelIndex CPsisiTreeModel::parent(const QModelIndex& child) const {
    Node* n = NodeOf(child);
    if (!n)
        return {};
    switch (n->kind) {
    case KIND_ROOT:
        return {};
    case KIND_TABLE:
        return RootIndex(static_cast<const TableNode*>(n)->root);
    case KIND_SECTION:
        return IndexOfTable(*static_cast<const SectionNode*>(n)->table);
    case KIND_FIELD: {
        const auto* f = static_cast<const FieldNode*>(n);
        if (f->parent)
            return createIndex(f->parent->row, 0, f->parent);
        return createIndex(RowOfSection(*f->section), 0, f->section);
    }
    }
    return {};
}

// Only column 0 has children. For a section this is one of the two calls that build its fields, so
// code that merely wants to know whether there are any should ask hasChildren.
int CPsisiTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    Node* p = NodeOf(parent);
    if (!p)
        return 2;
    switch (p->kind) {
    case KIND_ROOT: return static_cast<int>(static_cast<const RootNode*>(p)->tables.size());
    case KIND_TABLE: return static_cast<int>(static_cast<const TableNode*>(p)->sections.size());
    case KIND_SECTION: {
        auto* s = static_cast<SectionNode*>(p);
        BuildFields(*s);
        return static_cast<int>(s->fields.size());
    }
    case KIND_FIELD: return static_cast<int>(static_cast<const FieldNode*>(p)->children.size());
    }
    return 0;
}

int CPsisiTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool CPsisiTreeModel::hasChildren(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return false;
    Node* p = NodeOf(parent);
    if (!p)
        return true;
    switch (p->kind) {
    case KIND_SECTION: {
        // Every section has fields; they are built only when asked for.
        const auto* s = static_cast<const SectionNode*>(p);
        // An unbuilt section answers yes without running the formatter. Going through rowCount, as
        // the other kinds do, would build the fields of each section a view merely draws.
        return !s->built || !s->fields.empty();
    }
    default: return rowCount(parent) > 0;
    }
}

QVariant CPsisiTreeModel::data(const QModelIndex& index, int role) const {
    Node* n = NodeOf(index);
    if (!n)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
        switch (n->kind) {
        case KIND_ROOT: return QString::fromLatin1(RootText(static_cast<const RootNode*>(n)->row));
        case KIND_TABLE: return QString::fromStdString(static_cast<const TableNode*>(n)->text);
        case KIND_SECTION: return QString::fromStdString(static_cast<const SectionNode*>(n)->text);
        case KIND_FIELD: return QString::fromStdString(static_cast<const FieldNode*>(n)->text);
        }
    }
    if (role == Qt::DecorationRole) {
        const int image = n->kind == KIND_ROOT ? IMAGE_ROOT : n->kind == KIND_TABLE ? IMAGE_TABLE : n->kind == KIND_SECTION ? IMAGE_SECTION : IMAGE_FIELD;
        return m_icons[static_cast<std::size_t>(image)];
    }
    return {};
}
