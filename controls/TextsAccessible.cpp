/*
 * Makes texts that a widget supplies through IAccessibleTexts readable as static text children in
 * Qt's accessibility tree. The factory wraps such a widget in an interface that lists the texts
 * ahead of the real child widgets and creates a child object when it is first needed. The children
 * hold just the widget and an index, so a query returns the current text. Changes reach a screen
 * reader when AnnounceAccessibleTexts compares the present list with the one last announced.
 */
#include "controls/TextsAccessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

QStringList TextsOf(const QWidget* widget) {
    // A null widget gives a null cast and so an empty list, which lets callers pass an owner that
    // has already been destroyed.
    const auto* texts = dynamic_cast<const IAccessibleTexts*>(widget);
    return texts ? texts->AccessibleTexts() : QStringList();
}

// One text of the widget; read from the widget at every query.
class CTextAccessible : public QAccessibleInterface {
public:
    CTextAccessible(QWidget* owner, int index) : m_owner(owner), m_index(index) {}

    bool isValid() const override { return m_owner && m_index < TextsOf(m_owner).size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_owner ? m_owner->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_owner); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const QStringList texts = TextsOf(m_owner);
        return t == QAccessible::Name && m_index < texts.size() ? texts[m_index] : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        // A text has no position of its own here, so it reports the whole widget's rectangle.
        return m_owner ? QRect(m_owner->mapToGlobal(QPoint(0, 0)), m_owner->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override { return {}; }

private:
    // Becomes null when the widget is destroyed, which turns isValid() false and leaves the other
    // queries without an owner to touch.
    QPointer<QWidget> m_owner;
    int m_index;
};

// The widget: its texts first, then its child widgets.
class CTextsAccessible : public QAccessibleWidget {
public:
    explicit CTextsAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    ~CTextsAccessible() override {
        // The interfaces belong to Qt's registry and this object holds their ids, so they have to
        // be removed there explicitly.
        for (QAccessible::Id id : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return static_cast<int>(TextsOf(widget()).size()) + QAccessibleWidget::childCount(); }
    // With 3 texts and 2 child widgets, indices 0 to 2 are texts and index 3 is the base class's
    // child 0. A negative index ends in TextChild, which returns null.
    QAccessibleInterface* child(int index) const override {
        const int texts = static_cast<int>(TextsOf(widget()).size());
        if (index >= texts)
            return QAccessibleWidget::child(index - texts);
        return TextChild(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < m_children.size(); ++i)
            if (QAccessible::accessibleInterface(m_children[i]) == child)
                return static_cast<int>(i);
        const int other = QAccessibleWidget::indexOfChild(child);
        // Shifts the base class's index past the texts, the reverse of the subtraction in child().
        return other < 0 ? -1 : other + static_cast<int>(TextsOf(widget()).size());
    }

    // Events for what changed since the last announcement.
    void Announce() {
        // Texts are compared by position. Going from A, B, C to A, X sends a destroyed event for 2
        // and a name change for 1; putting N before A, B renames 0 and 1 and creates 2. The first
        // announcement reports all texts as created.
        const QStringList texts = TextsOf(widget());
        const int now = static_cast<int>(texts.size());
        for (int i = now; i < m_announced.size(); ++i)
            Send(i, QAccessible::ObjectDestroyed);
        for (int i = 0; i < std::min<int>(now, static_cast<int>(m_announced.size())); ++i)
            if (texts[i] != m_announced[i])
                Send(i, QAccessible::NameChanged);
        for (int i = static_cast<int>(m_announced.size()); i < now; ++i)
            Send(i, QAccessible::ObjectCreated);
        // Stored last, because the three loops above still need the old list.
        m_announced = texts;
    }

private:
    void Send(int index, QAccessible::Event type) const {
        QAccessibleInterface* text = TextChild(index);
        if (!text)
            return;
        QAccessibleEvent event(text, type);
        QAccessible::updateAccessibility(&event);
    }
    // The interface of text `index`, made when first asked for, also for an
    // index past the texts there are now (a text that just went).
    QAccessibleInterface* TextChild(int index) const {
        if (index < 0)
            return nullptr;
        // Fills the gap up to the index so that a position in the vector equals the text's index:
        // asking for 4 with two made creates 2, 3 and 4. Entries stay when the list shrinks, and a
        // text that returns at that position reuses its interface and id.
        while (static_cast<int>(m_children.size()) <= index)
            m_children.push_back(QAccessible::registerAccessibleInterface(
                new CTextAccessible(widget(), static_cast<int>(m_children.size()))));
        return QAccessible::accessibleInterface(m_children[static_cast<std::size_t>(index)]);
    }

    // Mutable because the const queries create children on demand.
    mutable std::vector<QAccessible::Id> m_children;
    QStringList m_announced;
};

// Asked with the class names from the object's own class up; answering for
// the first one keeps Qt's own interface of a base class (a scroll area's)
// from taking the widget.
QAccessibleInterface* TextsFactory(const QString& key, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // For a class without Q_OBJECT, className() is that of its nearest base that has it, so the
    // cast below decides whether the widget really offers texts.
    if (!widget || key != QLatin1String(object->metaObject()->className()))
        return nullptr;
    const auto* texts = dynamic_cast<const IAccessibleTexts*>(widget);
    return texts ? new CTextsAccessible(widget, texts->AccessibleRole()) : nullptr;
}

}  // namespace

void AnnounceAccessibleTexts(QWidget* widget) {
    // While accessibility is inactive nothing is recorded, so the first call after it starts
    // compares with whatever was announced before, or with an empty list.
    if (!widget || !QAccessible::isActive())
        return;
    if (auto* texts = dynamic_cast<CTextsAccessible*>(QAccessible::queryAccessibleInterface(widget)))
        texts->Announce();
}

void InstallTextsAccessibility() {
    // The static initialiser runs once, however often this is called. Install before a widget's
    // interface is first queried, because Qt keeps an interface it has already made.
    static const bool installed = [] {
        QAccessible::installFactory(TextsFactory);
        return true;
    }();
    (void)installed;
}
