/*
 * Builds the widgets and button row that dialogs share, and finds where a typed number begins. The
 * widget makers hand ownership to the given parent through Qt.
 */
#include "controls/DialogWidgets.h"

QPushButton* MakeDialogButton(QWidget* parent, const char* text, const QString& id) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(id);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* MakeDialogEdit(QWidget* parent, const QString& text, const char* id, const QColor& base) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(id));
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::Text, Qt::black);
    edit->setPalette(pal);
    return edit;
}

QLabel* MakeBuddyLabel(QWidget* parent, const char* text, QWidget* buddy) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setBuddy(buddy);
    return label;
}

// The row comes back without a parent: the caller must put it in a layout or widget, which then
// owns it.
QHBoxLayout* DialogButtonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QWidget* button : buttons)
        row->addWidget(button);
    return row;
}

// Skips at most one plus sign and leaves a minus in place: a space, a tab and "+12" give 3. Blank
// text gives its own length.
std::size_t NumberStart(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    return at;
}
