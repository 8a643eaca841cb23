#pragma once
// Which shown texts do not fit their place, measured with the font's own
// widths: cells of lists and trees (the style cuts them with an ellipsis),
// and the edits, labels, combo boxes and buttons of a window (Qt cuts them
// off). Each text found is returned as "where: text".

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTreeView>
#include <string>
#include <vector>

namespace elided_texts {

inline std::string Where(const QWidget& w) {
    return (w.objectName().isEmpty() ? std::string(w.metaObject()->className()) : w.objectName().toStdString());
}

// The cell's text is cut when its width passes the room the style gives it.
inline bool CellCut(const QAbstractItemView& view, const QModelIndex& index) {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return false;
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    option.rect = view.visualRect(index);
    if (option.rect.width() <= 0)
        return false;   // a hidden column
    option.font = view.font();
    option.text = text;
    option.features = QStyleOptionViewItem::HasDisplay;
    if (!index.data(Qt::DecorationRole).isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        const int side = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
        option.decorationSize = view.iconSize().isValid() ? view.iconSize() : QSize(side, side);
    }
    if (const auto* table = qobject_cast<const QTableView*>(&view); table && table->showGrid())
        option.rect.setWidth(option.rect.width() - 1);
    const QRect textRect = view.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &view);
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    return QFontMetrics(view.font()).horizontalAdvance(text) > textRect.width() - 2 * margin;
}

}  // namespace elided_texts

// The cut cells of a list's `columns` (all rows, shown or scrolled away).
inline std::vector<std::string> ElidedCells(const QTableView& list, const QList<int>& columns) {
    std::vector<std::string> cut;
    const QAbstractItemModel* model = list.model();
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column : columns) {
            const QModelIndex index = model->index(row, column);
            if (elided_texts::CellCut(list, index))
                cut.push_back(elided_texts::Where(list) + "[" + std::to_string(row) + "," + std::to_string(column) +
                              "]: " + index.data().toString().toStdString());
        }
    return cut;
}

// The cut items of a tree's first column, among the items shown (those whose
// parents are expanded).
inline std::vector<std::string> ElidedItems(const QTreeView& tree) {
    std::vector<std::string> cut;
    const QAbstractItemModel* model = tree.model();
    std::vector<QModelIndex> open{QModelIndex()};
    while (!open.empty()) {
        const QModelIndex parent = open.back();
        open.pop_back();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (elided_texts::CellCut(tree, index))
                cut.push_back(elided_texts::Where(tree) + ": " + index.data().toString().toStdString());
            if (tree.isExpanded(index))
                open.push_back(index);
        }
    }
    return cut;
}

// The cut fields of a window: every shown edit, one-line label, combo box
// and button.
inline std::vector<std::string> CutFields(const QWidget& window) {
    std::vector<std::string> cut;
    const auto note = [&cut](const QWidget& w, const QString& text) {
        cut.push_back(elided_texts::Where(w) + ": " + text.toStdString());
    };
    for (const QLineEdit* edit : window.findChildren<QLineEdit*>()) {
        if (!edit->isVisibleTo(&window) || edit->text().isEmpty() || qobject_cast<const QComboBox*>(edit->parentWidget()))
            continue;
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        option.state |= QStyle::State_Sunken;
        QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        room = room.marginsRemoved(edit->textMargins());
        // The edit keeps two pixels at each side of its text.
        if (edit->fontMetrics().horizontalAdvance(edit->text()) > room.width() - 4)
            note(*edit, edit->text());
    }
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText)
            continue;
        if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width() - 2 * label->margin())
            note(*label, label->text());
    }
    for (const QComboBox* combo : window.findChildren<QComboBox*>()) {
        if (!combo->isVisibleTo(&window) || combo->currentText().isEmpty())
            continue;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.rect = combo->rect();
        option.editable = combo->isEditable();
        option.currentText = combo->currentText();
        option.frame = combo->hasFrame();
        const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        if (combo->fontMetrics().horizontalAdvance(combo->currentText()) > room.width())
            note(*combo, combo->currentText());
    }
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty())
            continue;
        // A push button's hint has a least width of its own: its text and
        // icon must fit inside its frame.
        int needed = button->sizeHint().width();
        if (qobject_cast<const QPushButton*>(button)) {
            const int margin = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            needed = button->fontMetrics().horizontalAdvance(QString(button->text()).remove(QLatin1Char('&'))) + icon + 2 * margin;
        }
        if (button->width() < needed)
            note(*button, button->text());
    }
    return cut;
}
