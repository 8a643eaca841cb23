/*
 * Exposes what a chart draws as child nodes in Qt's accessibility tree. The installed factory
 * wraps a widget that implements IChartTexts in a chart interface, which creates one text child
 * per figure on demand. The children store only the chart and an index and ask the chart for its
 * texts at every query, so they follow its current figures.
 */
#include "views/ChartAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace {

// One figure of a chart; its text is read from the chart at every query.
class CChartTextAccessible : public QAccessibleInterface {
public:
    CChartTextAccessible(QWidget* chart, int index) : m_chart(chart), m_index(index) {}

    // The QPointer turns null when the chart is destroyed, and the number of figures can shrink.
    // Either makes an interface that a client still holds invalid instead of dangling.
    bool isValid() const override { return m_chart && m_index < Texts().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_chart ? m_chart->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_chart); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const QStringList texts = Texts();
        return t == QAccessible::Name && m_index < texts.size() ? texts[m_index] : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        // A figure has no area of its own, so it reports the rectangle of the whole chart in
        // screen coordinates.
        return m_chart ? QRect(m_chart->mapToGlobal(QPoint(0, 0)), m_chart->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override { return {}; }

private:
    QStringList Texts() const {
        const auto* texts = dynamic_cast<const IChartTexts*>(m_chart.data());
        return texts ? texts->ChartTexts() : QStringList();
    }
    QPointer<QWidget> m_chart;
    int m_index;
};

class CChartAccessible : public QAccessibleWidget {
public:
    explicit CChartAccessible(QWidget* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}
    // The figure children were registered in Qt's cache by this object, so it must also remove
    // them there. The ids are kept for this purpose.
    ~CChartAccessible() override {
        for (QAccessible::Id id : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return static_cast<int>(Texts().size()) + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        const int figures = static_cast<int>(Texts().size());
        // Figures come first and the widget's real children behind them: with 3 figures, index 4
        // is the widget's child 1. childCount and indexOfChild must keep the same order.
        if (index >= figures)
            return QAccessibleWidget::child(index - figures);
        if (index < 0)
            return nullptr;
        // Creates the missing children up to the index, so that entry i is always figure i. Asking
        // for child 2 first makes 0, 1 and 2, and later calls return the same interfaces.
        while (static_cast<int>(m_children.size()) <= index)
            m_children.push_back(QAccessible::registerAccessibleInterface(
                new CChartTextAccessible(widget(), static_cast<int>(m_children.size()))));
        return QAccessible::accessibleInterface(m_children[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < m_children.size(); ++i)
            if (QAccessible::accessibleInterface(m_children[i]) == child)
                return static_cast<int>(i);
        const int other = QAccessibleWidget::indexOfChild(child);
        return other < 0 ? -1 : other + static_cast<int>(Texts().size());
    }

private:
    QStringList Texts() const {
        const auto* texts = dynamic_cast<const IChartTexts*>(widget());
        return texts ? texts->ChartTexts() : QStringList();
    }
    mutable std::vector<QAccessible::Id> m_children;
};

QAccessibleInterface* ChartFactory(const QString& key, QObject* object) {
    // Qt tries the class names from the object's own class up through its bases, so "QWidget" is
    // reached for chart subclasses too. Returning null for other widgets leaves them to Qt's
    // default handling.
    if (key != QLatin1String("QWidget"))
        return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !dynamic_cast<IChartTexts*>(widget))
        return nullptr;
    return new CChartAccessible(widget);
}

}  // namespace

void InstallChartAccessibility() {
    // The static initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(ChartFactory);
        return true;
    }();
    (void)installed;
}
