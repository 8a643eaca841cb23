/*
 * Creates the small widgets dialogs are made of and keeps line edits wide enough for their text.
 * The widgets are children of the parent passed in, so Qt deletes them with it. The fitting is
 * driven by signals: each text change recomputes an edit's minimum width, the layout grows the
 * dialog, and a queued step then pulls the window back onto the screen.
 */
#include "controls/DialogWidgets.h"

#include <QComboBox>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <algorithm>

QPushButton* MakeDialogButton(QWidget* parent, const char* text, const QString& id) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(id);
    // Qt turns auto-default on for a button whose parent is a QDialog, so it has to be turned off
    // explicitly.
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

QHBoxLayout* DialogButtonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    // The stretch comes first and takes up the spare width, which pushes the buttons right. The
    // row has no parent yet; the caller must add it to a layout.
    row->addStretch();
    for (QWidget* button : buttons)
        row->addWidget(button);
    return row;
}

namespace {

// The width at which the edit shows all of its text (or its placeholder).
int WidthForText(const QLineEdit& edit) {
    const QString& text = edit.text().isEmpty() ? edit.placeholderText() : edit.text();
    const QFontMetrics metrics(edit.font());
    const QMargins textMargins = edit.textMargins();
    const QMargins margins = edit.contentsMargins();
    // Two pixels at each side of the text, and one for the cursor at its end.
    const int inner = metrics.horizontalAdvance(text) + 4 + 1 + textMargins.left() + textMargins.right();
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    const QSize outer = edit.style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, metrics.height()), &edit);
    return outer.width() + margins.left() + margins.right();
}

// A dialog that has grown past the screen's edge moves back onto it.
void KeepOnScreen(QWidget* window) {
    // Only the right and bottom edges are checked. With a room of 0..1919 and a frame 800 wide, x
    // becomes 1919 - 800 + 1 = 1120; a frame wider than the room is placed at its left edge.
    const QScreen* screen = window->screen();
    if (!screen || !window->isVisible())
        return;
    const QRect room = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    QPoint at = frame.topLeft();
    if (frame.right() > room.right())
        at.setX(std::max(room.left(), room.right() - frame.width() + 1));
    if (frame.bottom() > room.bottom())
        at.setY(std::max(room.top(), room.bottom() - frame.height() + 1));
    if (at != frame.topLeft())
        window->move(at);
}

}  // namespace

void FitEditsToText(QWidget* dialog) {
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        if (qobject_cast<QComboBox*>(edit->parentWidget()))
            continue;
        // Taken once, before the first fit overwrites the minimum width, so an edit can shrink
        // again when its text gets shorter.
        const int least = edit->minimumWidth();
        const auto fit = [edit, least, dialog] {
            const QScreen* screen = edit->screen();
            const int most = screen ? screen->availableGeometry().width() * 3 / 4 : 1200;
            // The original minimum wins even over the screen limit.
            const int width = std::max(least, std::min(WidthForText(*edit), most));
            if (width == edit->minimumWidth())
                return;
            edit->setMinimumWidth(width);
            // The dialog takes its new size when its layout runs.
            QTimer::singleShot(0, dialog, [dialog] { KeepOnScreen(dialog); });
        };
        QObject::connect(edit, &QLineEdit::textChanged, edit, fit);
        fit();
    }
}

// Returns an index, so "  +42" gives 3 and a text of blanks only gives its size. A '-' is not
// skipped.
std::size_t NumberStart(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    return at;
}
