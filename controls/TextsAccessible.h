#pragma once
// Custom-painted widgets give what they draw to the accessibility tree as one
// static text per figure or row, children of the widget, so that a screen
// reader or a GUI test robot reads what the widget shows. The texts are asked
// for at every query, so they follow the widget without copies.

#include <QAccessible>
#include <QStringList>

class IAccessibleTexts {
public:
    virtual ~IAccessibleTexts() = default;
    // The texts of the widget as it is drawn now, one a child.
    virtual QStringList AccessibleTexts() const = 0;
    // The role of the widget itself.
    virtual QAccessible::Role AccessibleRole() const = 0;
};

// Installs, once, the accessibility factory of the widgets that implement
// IAccessibleTexts.
void InstallTextsAccessibility();

// Tells screen readers that the widget's texts changed (texts added, gone
// or rewritten), so that readers that keep a copy of the tree read the new
// ones. Does nothing while no reader listens.
void AnnounceAccessibleTexts(QWidget* widget);
