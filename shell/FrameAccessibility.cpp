/*
 * Replaces the accessible interface of one widget, recognised by its object name, with one whose
 * child list is rebuilt from the widget's current children at every query, so a view switch leaves
 * no stale list behind. Marking a widget installs the factory the first time and then names the
 * widget; for every other object the factory returns null, which leaves it to Qt's other
 * factories.
 */
#include "shell/FrameAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>
#include <QWidget>

namespace {

const char* const kShownOnlyName = "ViewArea";

class CShownChildrenAccessible : public QAccessibleWidget {
public:
    explicit CShownChildrenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Pane) {}

    int childCount() const override { return static_cast<int>(Shown().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> shown = Shown();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown[index]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        return static_cast<int>(Shown().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> Shown() const {
        QList<QWidget*> shown;
        for (QObject* o : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            // isHidden() tells the child's own state, not its parent's, so the current view still
            // counts while the whole frame is hidden.
            if (w && !w->isWindow() && !w->isHidden())
                shown.append(w);
        }
        return shown;
    }
};

QAccessibleInterface* ShownChildrenFactory(const QString&, QObject* object) {
    if (object && object->isWidgetType() && object->objectName() == QLatin1String(kShownOnlyName))
        return new CShownChildrenAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

void ExposeShownChildrenOnly(QWidget* viewArea) {
    static const bool installed = [] {
        QAccessible::installFactory(ShownChildrenFactory);
        return true;
    }();
    (void)installed;
    viewArea->setObjectName(QString::fromLatin1(kShownOnlyName));
}
