// A user's walk through the window after a real capture, whole or damaged:
// every tab is shown, and rows of every list and tree are clicked and
// double-clicked, so that each view's click handlers meet what the analysis
// of that stream left in the model. Under the sanitizers this finds a handler that reads past a
// list or keeps a stale entry.

#include <QAbstractItemView>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "TestData.h"
#include "shell/FrameFixture.h"
#include "views/AnalysisView.h"

namespace {

// Rows clicked in one list or tree: enough to reach the children of the
// first items, few enough to keep a walk of every capture short.
constexpr int kClicksPerView = 40;

struct WalkCase {
    const char* name;
    const char* capture;
    // 0: the capture as it is; else the seed of its damage.
    unsigned damageSeed;
};

// The capture with every kind of harm the analysis must take: flipped bits,
// a run of zeros, packets repeated, and a cut in the middle of the last packet.
std::string Damaged(const std::string& bytes, unsigned seed) {
    std::string out = bytes;
    std::mt19937 random(seed);
    const auto at = [&](std::size_t size) { return static_cast<std::size_t>(random() % size); };
    for (int i = 0; i < 200; ++i)
        out[at(out.size())] ^= static_cast<char>(1u << (random() % 8));
    const std::size_t zeros = at(out.size());
    out.replace(zeros, std::min<std::size_t>(4000, out.size() - zeros), std::min<std::size_t>(4000, out.size() - zeros), '\0');
    const std::size_t from = at(out.size()) / 188 * 188;
    out.insert(from / 2 / 188 * 188, out.substr(from, 188 * 20));
    out.resize(out.size() - 100);
    return out;
}

class ViewWalk : public FrameTest, public ::testing::WithParamInterface<WalkCase> {
protected:
    // Clicks the rows of a list or tree, children included, in the order
    // shown; trees are opened as they go. Returns the rows clicked.
    int ClickRows(QAbstractItemView& view) {
        QAbstractItemModel* model = view.model();
        if (!model)
            return 0;
        auto* tree = qobject_cast<QTreeView*>(&view);
        int clicks = 0;
        std::vector<QModelIndex> next{QModelIndex()};
        while (!next.empty() && clicks < kClicksPerView) {
            const QModelIndex index = next.back();
            next.pop_back();
            if (index.isValid()) {
                view.scrollTo(index);
                const QRect rect = view.visualRect(index);
                if (!rect.isValid())
                    continue;
                QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rect.center());
                QApplication::processEvents();
                // A double click opens the row's contents where the view has any.
                QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, rect.center());
                QApplication::processEvents();
                ++clicks;
                if (!tree || !index.model())
                    continue;
                // Children may come only once the item is open.
                tree->expand(index);
                QApplication::processEvents();
            }
            for (int row = model->rowCount(index) - 1; row >= 0; --row)
                next.push_back(model->index(row, 0, index));
        }
        return clicks;
    }
};

}  // namespace

TEST_P(ViewWalk, EveryTabTakesClicksOnItsRows) {
    const WalkCase& c = GetParam();
    TSA_REQUIRE_DATA(c.capture);
    std::string path = TestDataFile(c.capture).string();
    if (c.damageSeed) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        path = (std::filesystem::path(m_config.path().toStdString()) / "damaged.ts").string();
        std::ofstream(path, std::ios::binary) << Damaged(bytes, c.damageSeed);
    }
    frame->resize(1400, 900);
    frame->show();
    openAnswer = QString::fromStdString(path);
    frame->OnCommand(32765);
    ASSERT_TRUE(WaitFor([this] { return !frame->FileThreadRunning(); }));

    int clicks = 0;
    for (int tab = 0; tab < kViewCount; ++tab) {
        SCOPED_TRACE(tab);
        frame->SwitchView(tab);
        QApplication::processEvents();
        for (QAbstractItemView* view : frame->View(tab)->findChildren<QAbstractItemView*>())
            if (view->isVisible())
                clicks += ClickRows(*view);
    }
    EXPECT_GT(clicks, 10) << "the walk found nothing to click";
    // The window is still whole: a view can be shown and the file analysed again.
    frame->SwitchView(0);
    frame->OnCommand(32765);
    EXPECT_TRUE(WaitFor([this] { return !frame->FileThreadRunning(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Captures, ViewWalk,
    ::testing::Values(WalkCase{"carousel", "opencaster-mhp-ocdir1.ts", 0}, WalkCase{"sections", "test-005.pack.ts", 0},
                      WalkCase{"t018", "test-018.ts", 0}, WalkCase{"t025", "test-025.ts", 0},
                      WalkCase{"scrambled", "test-026.csa.ts", 0}, WalkCase{"t038", "test-038.ts", 0},
                      WalkCase{"t041", "test-041.ts", 0}, WalkCase{"t049", "test-049.ts", 0},
                      WalkCase{"t108", "test-108.ts", 0}, WalkCase{"t143", "test-143.ts", 0},
                      WalkCase{"ac3", "test-151.ac3.dvb.ts", 0}, WalkCase{"packets204", "test-171.1.ts", 0},
                      WalkCase{"t171", "test-171.2.ts", 0}, WalkCase{"t182", "test-182.1.ts", 0},
                      WalkCase{"t186", "test-186.2.ts", 0}, WalkCase{"t206", "test-206.1.ts", 0},
                      WalkCase{"t108damaged", "test-108.ts", 7}, WalkCase{"t025damaged", "test-025.ts", 11},
                      WalkCase{"carouselDamaged", "opencaster-mhp-ocdir1.ts", 5},
                      WalkCase{"packets204Damaged", "test-171.1.ts", 3}),
    [](const auto& info) { return std::string(info.param.name); });
