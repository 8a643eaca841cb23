#pragma once
// What a screen reader sees of the frame's view area: the view that is
// shown, not the ten hidden behind it, so that reading a tab reads that tab.

class QWidget;

// Marks the widget as the view area and installs, once, the accessibility
// factory that serves it.
void ExposeShownChildrenOnly(QWidget* viewArea);
