// A user's walk through the window after a real capture, whole or damaged:
// every tab is shown, rows of every list and tree are clicked and
// double-clicked, every button is pressed and numbers out of range are
// typed into the edits, so that each view's handlers meet what the analysis
// of that stream left in the model. Under the sanitizers this finds a handler that reads past a
// list or keeps a stale entry.

#include <QAbstractItemView>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <random>

#include "CarouselRecording.h"
#include "TestData.h"
#include "TestNames.h"
#include "shell/FrameFixture.h"
#include "views/common/AnalysisView.h"

namespace {

// Rows clicked in one list or tree: enough to reach the children of the
// first items, few enough to keep a walk of every capture short.
constexpr int kClicksPerView = 40;

struct WalkCase {
    const char* name;
    const char* capture;
    // 0: the capture as it is; else the seed of its damage.
    unsigned damageSeed;
    // The bare carousel of the capture with a PAT, PMT and SDT around it.
    bool withPsi = false;
};

// The capture with every kind of harm the analysis must take: flipped bits,
// a run of zeros, packets repeated, and a cut in the middle of the last packet.
Bytes Damaged(Bytes out, unsigned seed) {
    std::mt19937 random(seed);
    const auto at = [&](std::size_t size) { return static_cast<std::size_t>(random() % size); };
    for (int i = 0; i < 200; ++i)
        out[at(out.size())] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    const std::size_t zeros = at(out.size());
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(zeros), std::min<std::size_t>(4000, out.size() - zeros), 0);
    const std::size_t from = at(out.size()) / 188 * 188;
    const Bytes repeated(out.begin() + static_cast<std::ptrdiff_t>(from),
                         out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), from + 188 * 20)));
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(from / 2 / 188 * 188), repeated.begin(), repeated.end());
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

    // Presses the buttons of a view that the user could press now.
    static int PressButtons(QWidget& view) {
        int presses = 0;
        // A press may replace buttons (a dialog the view keeps is made anew).
        std::vector<QPointer<QPushButton>> buttons;
        for (QPushButton* button : view.findChildren<QPushButton*>())
            buttons.emplace_back(button);
        for (const QPointer<QPushButton>& button : buttons) {
            if (!button || !button->isVisible() || !button->isEnabled())
                continue;
            QTest::mouseClick(button, Qt::LeftButton);
            QApplication::processEvents();
            ++presses;
        }
        return presses;
    }

    // Types numbers past every end, and no number at all, into the edits.
    static void TypeIntoEdits(QWidget& view) {
        std::vector<QPointer<QLineEdit>> edits;
        for (QLineEdit* edit : view.findChildren<QLineEdit*>())
            edits.emplace_back(edit);
        for (const QPointer<QLineEdit>& edit : edits) {
            for (const char* text : {"0", "-1", "99999999", "4294967296", "x", ""}) {
                if (!edit || !edit->isVisible() || !edit->isEnabled() || edit->isReadOnly())
                    break;
                edit->setText(QString::fromLatin1(text));
                QTest::keyClick(edit, Qt::Key_Return);
                QApplication::processEvents();
            }
        }
    }
};

}  // namespace

TEST_P(ViewWalk, EveryTabTakesClicksOnItsRows) {
    const WalkCase& c = GetParam();
    TSA_REQUIRE_DATA(c.capture);
    const QString folder = m_config.path() + "/out";
    QDir().mkpath(folder);
    // Exports and carousel downloads go into the test's own folder.
    saveFolder = folder;
    Ui().pickFolder = [folder](QWidget*, const QString&, const QString&) { return folder; };
    std::string path = TestDataFile(c.capture).string();
    if (c.withPsi)
        path = carousel_recording::OcDir1Recording(m_config.path().toStdString());
    if (c.damageSeed)
        path = carousel_recording::WriteFile(m_config.path().toStdString() + "/damaged.ts",
                                             Damaged(ReadWholeFile(path), c.damageSeed));
    frame->resize(1400, 900);
    frame->show();
    ASSERT_TRUE(AnalyseFile(path));

    int clicks = 0;
    for (int tab = 0; tab < kViewCount; ++tab) {
        SCOPED_TRACE(tab);
        frame->SwitchView(tab);
        QApplication::processEvents();
        CAnalysisView& shown = *frame->View(tab);
        for (QAbstractItemView* view : shown.findChildren<QAbstractItemView*>())
            if (view->isVisible())
                clicks += ClickRows(*view);
        // The step buttons go once from where the rows left them and once
        // from where the edits took them.
        clicks += PressButtons(shown);
        TypeIntoEdits(shown);
        clicks += PressButtons(shown);
    }
    EXPECT_GT(clicks, 10) << "the walk found nothing to click";
    // The window is still whole: a view can be shown and the file analysed again.
    frame->SwitchView(0);
    EXPECT_TRUE(AnalyseFile(path));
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
                      WalkCase{"carouselWithPsi", "opencaster-mhp-ocdir1.ts", 0, true},
                      WalkCase{"carouselWithPsiDamaged", "opencaster-mhp-ocdir1.ts", 5, true},
                      WalkCase{"packets204Damaged", "test-171.1.ts", 3}),
    NameFromLabel{});
