#pragma once
// The model of the PSI/SI tree: the roots "PSI" and "SI", a node per table
// type, a node per kept section sorted by its text, and the section's fields
// built from the section formatter only when a view first asks for them, so
// that a long capture with 10^5 sections costs a node each until they are
// expanded.
//
// Section nodes are found by the id the model gives each section (the
// section object keeps it as its view node), never by a stored item handle.
// A section node points at its section object: the engine keeps the object
// until it announces its removal (DeleteSection) or resets the model
// (Reset), and the view calls those first.

#include <QAbstractItemModel>
#include <QIcon>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

class CSiSection;
struct CFieldNode;

class CPsisiTreeModel : public QAbstractItemModel {
public:
    // Image indexes of the tree's items.
    enum Image { IMAGE_ROOT = 0, IMAGE_TABLE = 1, IMAGE_SECTION = 2, IMAGE_FIELD = 3 };

    explicit CPsisiTreeModel(QObject* parent = nullptr);
    ~CPsisiTreeModel() override;

    // Files a section under the node of `nodeType` (1..18, made when
    // missing) with its node text; returns the section's id (never 0).
    std::uint32_t AddSection(const CSiSection& section, int nodeType, const std::string& text, bool decimal);
    // Deletes the node of a section id with its subtree; false when unknown.
    bool DeleteSection(std::uint32_t id);
    // Deletes every table-type node; the roots stay. Ids go on counting.
    void Reset();

    bool HasTableNode(int nodeType) const { return nodeType >= 1 && nodeType <= 18 && m_tables[nodeType - 1] != nullptr; }
    QModelIndex RootIndex(int root) const { return createIndex(root, 0, const_cast<Node*>(static_cast<const Node*>(&m_roots[root]))); }
    QModelIndex TableIndex(int nodeType) const;
    QModelIndex SectionIndex(std::uint32_t id) const;
    int SectionCount() const { return static_cast<int>(m_byId.size()); }
    // Field nodes built so far (they grow with what was expanded).
    std::size_t BuiltFieldNodes() const { return m_builtFields; }

    // Walks the tree in its order for the XML export: each root, its table
    // nodes and their sections.
    struct SectionView {
        const CSiSection* section;
        int nodeType;
        bool decimal;
        const std::string* text;
    };
    struct TableView {
        int nodeType;
        const std::string* text;
        std::vector<SectionView> sections;
    };
    std::vector<TableView> TablesUnder(int root) const;
    static const char* RootText(int root) { return root == 0 ? "PSI" : "SI"; }
    static const char* TableText(int nodeType);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    enum Kind : std::uint8_t { KIND_ROOT, KIND_TABLE, KIND_SECTION, KIND_FIELD };
    struct Node {
        Kind kind;
    };
    struct FieldNode;
    struct SectionNode;
    struct TableNode;
    // (text, id): sorted by text, then arrival. The text is the node's own,
    // so that a section's text is kept once.
    using SectionKey = std::pair<const std::string*, std::uint32_t>;
    struct KeyLess {
        bool operator()(const SectionKey& a, const SectionKey& b) const {
            const int c = a.first->compare(*b.first);
            return c < 0 || (c == 0 && a.second < b.second);
        }
    };
    using SectionTree = __gnu_pbds::tree<SectionKey, SectionNode*, KeyLess, __gnu_pbds::rb_tree_tag,
                                         __gnu_pbds::tree_order_statistics_node_update>;
    struct RootNode : Node {
        int row;
        std::vector<TableNode*> tables;   // sorted by text
    };

    Node* NodeOf(const QModelIndex& index) const;
    int RowOfSection(const SectionNode& s) const;
    void BuildFields(SectionNode& s) const;
    QModelIndex IndexOfTable(const TableNode& t) const;

    std::array<RootNode, 2> m_roots;
    std::array<std::unique_ptr<TableNode>, 18> m_tables;
    std::unordered_map<std::uint32_t, std::unique_ptr<SectionNode>> m_byId;
    std::uint32_t m_nextId = 1;
    mutable std::size_t m_builtFields = 0;
    std::array<QIcon, 4> m_icons;
};
