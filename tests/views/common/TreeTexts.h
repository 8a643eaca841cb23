#pragma once
// The texts of a tree model's items, depth first, each indented two spaces
// per level, for comparing a view's tree with what it should show.

#include <QStandardItemModel>

#include <string>
#include <vector>

inline void AppendTreeTexts(const QStandardItem* item, int depth, std::vector<std::string>& out) {
    for (int r = 0; r < item->rowCount(); ++r) {
        out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + item->child(r)->text().toStdString());
        AppendTreeTexts(item->child(r), depth + 1, out);
    }
}

inline std::vector<std::string> TreeTexts(QStandardItemModel* model) {
    std::vector<std::string> out;
    AppendTreeTexts(model->invisibleRootItem(), 0, out);
    return out;
}
