#pragma once
// Where a modeless dialog opens so that it hides as little as it can of
// what the view under it shows: first nothing of the figures that must stay
// readable (numbers, counts), then as little as possible of the pictures,
// then as near as possible to where it would open anyway.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

// The top-left corner for a window of `size` inside `area` (clamped to it
// when the window is larger). `mustStayClear` and `ratherClear` are in the
// same coordinates as `area`.
QPoint PlaceClearOf(const QRect& area, const QSize& size, const std::vector<QRect>& mustStayClear,
                    const std::vector<QRect>& ratherClear, const QPoint& preferred);
