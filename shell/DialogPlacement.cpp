#include "shell/DialogPlacement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <tuple>

namespace {

std::int64_t Covered(const QRect& window, const std::vector<QRect>& rects) {
    std::int64_t area = 0;
    for (const QRect& r : rects) {
        const QRect both = window.intersected(r);
        if (!both.isEmpty())
            area += static_cast<std::int64_t>(both.width()) * both.height();
    }
    return area;
}

}  // namespace

QPoint PlaceClearOf(const QRect& area, const QSize& size, const std::vector<QRect>& mustStayClear,
                    const std::vector<QRect>& ratherClear, const QPoint& preferred) {
    // Candidate edges: the area's, each figure's on either side, and the
    // preferred corner; every combination of an x and a y is tried.
    std::vector<int> xs = {preferred.x(), area.left(), area.right() + 1 - size.width()};
    std::vector<int> ys = {preferred.y(), area.top(), area.bottom() + 1 - size.height()};
    for (const std::vector<QRect>* rects : {&mustStayClear, &ratherClear})
        for (const QRect& r : *rects) {
            xs.insert(xs.end(), {r.left() - size.width(), r.right() + 1, r.left()});
            ys.insert(ys.end(), {r.top() - size.height(), r.bottom() + 1, r.top()});
        }
    auto clampX = [&](int x) { return std::max(area.left(), std::min(x, area.right() + 1 - size.width())); };
    auto clampY = [&](int y) { return std::max(area.top(), std::min(y, area.bottom() + 1 - size.height())); };

    QPoint best(clampX(preferred.x()), clampY(preferred.y()));
    auto score = [&](const QPoint& at) {
        const QRect window(at, size);
        return std::make_tuple(Covered(window, mustStayClear), Covered(window, ratherClear),
                               std::abs(at.x() - preferred.x()) + std::abs(at.y() - preferred.y()));
    };
    auto bestScore = score(best);
    for (int x : xs)
        for (int y : ys) {
            const QPoint at(clampX(x), clampY(y));
            const auto s = score(at);
            if (s < bestScore) {
                bestScore = s;
                best = at;
            }
        }
    return best;
}
