#pragma once
// Charts give their figures to the accessibility tree as one static text
// per figure, children of the chart, so that a screen reader or a GUI test
// robot reads what the chart draws.

#include <QStringList>

class IChartTexts {
public:
    virtual ~IChartTexts() = default;
    // The figures of the chart as it is drawn now, one text each.
    virtual QStringList ChartTexts() const = 0;
};

// Installs, once, the accessibility factory of the widgets that implement
// IChartTexts.
void InstallChartAccessibility();
