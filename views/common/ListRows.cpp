/*
 * Changes the stored rows of a list one row, cell or icon at a time. Each setter returns true only
 * when the stored value really changed, so a caller can refresh just those rows.
 */
#include "views/common/ListRows.h"

bool CListRows::Set(int i, ListRow row) {
    if (i < 0 || i >= count())
        return false;
    ListRow& current = m_rows[static_cast<std::size_t>(i)];
    if (current == row)
        return false;
    current = std::move(row);
    return true;
}

bool CListRows::SetCell(int i, int column, const std::string& text) {
    if (i < 0 || i >= count() || column < 0)
        return false;
    auto& cells = m_rows[static_cast<std::size_t>(i)].cells;
    // A short row grows up to this column: writing column 3 of a row with one cell adds empty
    // cells 1 and 2 as well.
    if (static_cast<std::size_t>(column) >= cells.size())
        cells.resize(static_cast<std::size_t>(column) + 1);
    if (cells[static_cast<std::size_t>(column)] == text)
        return false;
    cells[static_cast<std::size_t>(column)] = text;
    return true;
}

bool CListRows::SetIcon(int i, int icon) {
    if (i < 0 || i >= count())
        return false;
    int& current = m_rows[static_cast<std::size_t>(i)].icon;
    if (current == icon)
        return false;
    current = icon;
    return true;
}
