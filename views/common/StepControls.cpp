/*
 * Builds the buttons, counter and number edit of the stepping views and reads a number back from
 * the edit. The widgets belong to the parent passed in and carry their id as object name. Buttons
 * start disabled and edits read-only, so the caller has to open them for use.
 */
#include "views/common/StepControls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "controls/Look.h"

namespace step_ui {

namespace {

const QColor kLabelBack(70, 75, 97);

// A navigation button that Enter presses too, as the keyboard user expects.
class CNavButton : public QPushButton {
public:
    CNavButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

protected:
    // click() does nothing on a disabled button; other keys, Space among them, keep the normal
    // handling.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            click();
        else
            QPushButton::keyPressEvent(event);
    }
};

}  // namespace

QPushButton* NavButton(QWidget* parent, const char* text, int id) {
    auto* button = new CNavButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::number(id));
    button->setFixedSize(40, 24);
    button->setEnabled(false);
    return button;
}

QLabel* Counter(QWidget* parent, int id, int minWidth) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::number(id));
    // Without this the label would not fill its background and the Window colour set below would
    // not show.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, kLabelBack);
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setMinimumWidth(minWidth);
    label->setContentsMargins(6, 0, 6, 0);
    return label;
}

QLineEdit* NumberEdit(QWidget* parent, int id, int width) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(true);
    edit->setFixedWidth(width);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, look::kPromptEdit);
    palette.setColor(QPalette::Text, Qt::black);
    edit->setPalette(palette);
    return edit;
}

int NumberIn(const QLineEdit* edit) {
    bool ok = false;
    // Blanks around the number are dropped, so " 12 " gives 12; empty text, letters or a value too
    // large for int give -1.
    const int value = edit->text().trimmed().toInt(&ok);
    return ok ? value : -1;
}

}  // namespace step_ui
