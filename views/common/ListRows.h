#pragma once
// The rows of a report list as plain texts, kept apart from any window so
// that tests read them without Qt. A list model (views/common/ListRowModel.h)
// shows a store; the view tells the model which rows changed.

#include <algorithm>
#include <string>
#include <vector>

enum class ListAlign { Left, Centre, Right };

struct ListColumn {
    const char* title;   // UTF-8
    int width;           // pixels
    ListAlign align;
};

struct ListRow {
    int icon = -1;                    // index into the view's icon set, -1 none
    std::vector<std::string> cells;   // UTF-8, one per column
    bool operator==(const ListRow&) const = default;
};

// What a list model reads. Rows are kept oldest first; a list that shows the
// newest row at the top reads them in reverse (ListRowModel's orientation).
// A source may make a row when it is read (the log's lists): a reader uses
// the row it got before reading more than a few others.
class IListRowSource {
public:
    virtual ~IListRowSource() = default;
    virtual int count() const = 0;
    virtual const ListRow& row(int i) const = 0;
};

class CListRows : public IListRowSource {
public:
    int count() const override { return static_cast<int>(m_rows.size()); }
    const ListRow& row(int i) const override { return m_rows[static_cast<std::size_t>(i)]; }

    ListRow& at(int i) { return m_rows[static_cast<std::size_t>(i)]; }
    void Append(ListRow row) { m_rows.push_back(std::move(row)); }
    void Clear() { m_rows.clear(); }
    // The n oldest rows leave (a list kept to a bound).
    void DropOldest(int n) {
        m_rows.erase(m_rows.begin(), m_rows.begin() + std::min(n < 0 ? 0 : n, count()));
    }
    void Resize(int n) { m_rows.resize(static_cast<std::size_t>(n < 0 ? 0 : n)); }
    // Replaces row i; false (and nothing changes) when it is already so.
    bool Set(int i, ListRow row);
    bool SetCell(int i, int column, const std::string& text);
    bool SetIcon(int i, int icon);

private:
    std::vector<ListRow> m_rows;
};
