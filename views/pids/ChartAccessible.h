#pragma once
// Charts give their figures to the accessibility tree as one static text
// per figure, children of the chart, so that a screen reader or a GUI test
// robot reads what the chart draws.

#include <QStringList>

#include "controls/TextsAccessible.h"

class IChartTexts : public IAccessibleTexts {
public:
    // The figures of the chart as it is drawn now, one text each.
    virtual QStringList ChartTexts() const = 0;

    QStringList AccessibleTexts() const final { return ChartTexts(); }
    QAccessible::Role AccessibleRole() const final { return QAccessible::Chart; }
};

// Installs, once, the accessibility factory of the widgets that implement
// IChartTexts.
inline void InstallChartAccessibility() { InstallTextsAccessibility(); }
