#pragma once
// Screenshot checks: a rendered image is compared with a reference PNG of
// ours in the test folder's golden/ directory. A pixel counts as different
// when one of its channels is off by more than kChannelSlack, and the image
// passes while no more than kDifferentShare of its pixels differ (room for
// antialiasing, none for a changed colour or layout).
//
// TSA_UPDATE_GOLDEN=1 writes the references anew (review them in git diff).
// A failing image is saved with its difference map under the build folder.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include "controls/Look.h"

namespace golden {

inline constexpr int kChannelSlack = 48;
inline constexpr double kDifferentShare = 0.004;

// The references only hold with the bundled face.
inline bool HaveReferenceFont() { return look::UiFontFamily() == QStringLiteral("WenQuanYi Zen Hei"); }

inline QString FolderOf(const char* testFile) { return QFileInfo(QString::fromUtf8(testFile)).absolutePath() + "/golden"; }

inline int CountDifferent(const QImage& a, const QImage& b, QImage* map) {
    int different = 0;
    if (map) {
        *map = QImage(a.size(), QImage::Format_RGB32);
        map->fill(Qt::white);
    }
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > kChannelSlack) {
                ++different;
                if (map)
                    map->setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    return different;
}

inline ::testing::AssertionResult Matches(const QImage& rendered, const QString& name, const char* testFile) {
    const QImage actual = rendered.convertToFormat(QImage::Format_RGB32);
    const QString path = FolderOf(testFile) + "/" + name + ".png";
    if (qEnvironmentVariableIntValue("TSA_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(FolderOf(testFile));
        if (!actual.save(path))
            return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
        return ::testing::AssertionSuccess();
    }
    const QImage expected = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (expected.isNull())
        return ::testing::AssertionFailure() << "no reference " << path.toStdString()
                                             << " (TSA_UPDATE_GOLDEN=1 makes it)";
    const QString failures = QStringLiteral(TSA_BUILD_DIR) + "/golden-failures";
    auto keep = [&](const QImage* map) {
        QDir().mkpath(failures);
        actual.save(failures + "/" + name + ".png");
        if (map)
            map->save(failures + "/" + name + "-diff.png");
    };
    if (expected.size() != actual.size()) {
        keep(nullptr);
        return ::testing::AssertionFailure() << name.toStdString() << ": size " << actual.width() << "x"
                                             << actual.height() << ", reference " << expected.width() << "x"
                                             << expected.height();
    }
    QImage map;
    const int different = CountDifferent(actual, expected, &map);
    const int allowed = static_cast<int>(kDifferentShare * actual.width() * actual.height());
    if (different > allowed) {
        keep(&map);
        return ::testing::AssertionFailure() << name.toStdString() << ": " << different << " pixels differ (at most "
                                             << allowed << "); see " << failures.toStdString();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace golden

#define EXPECT_GOLDEN(image, name) EXPECT_TRUE(golden::Matches((image), QString::fromUtf8(name), __FILE__))
#define SKIP_WITHOUT_REFERENCE_FONT()                                                       \
    do {                                                                                  \
        if (!golden::HaveReferenceFont())                                                 \
            GTEST_SKIP() << "the reference images need the font WenQuanYi Zen Hei";       \
    } while (0)
