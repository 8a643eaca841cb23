// The RF view: its figures as texts, the histories, alarm counts and lamps,
// the threshold dialog, and the constellation drawn into its own image.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstring>
#include <gtest/gtest.h>
#include <set>

#include "core/AnalyzerEngine.h"
#include "core/RfFigures.h"
#include "views/rf/ConstView.h"
#include "views/rf/ConstellationStatic.h"
#include "views/rf/RfHistoryChart.h"
#include "views/rf/RfThresholdDlg.h"

namespace {

// Tests the RF view from the raw status bytes up to the widgets. StatusBlock encodes figures into
// the device's byte layout, and DecodeRfStatus turns them into the RfFigures that the text
// functions and CRfMeasurements take. Block and Sample build constellation data for the buffer,
// whose points are collected, merged and rendered to an image. RfViewTest then drives the whole
// view: Status places the bytes in the engine and calls UpdateMeasurements, so each call counts as
// one measurement in the histories and alarm counts.
struct StatusBlock {
    std::uint32_t lock = 1;
    float snr = 32.5f, ebno = 30.25f;
    std::uint16_t level = 0x0150;   // 80 dBuV, flag 1
    // Counted in units of 1e-8, so 12 reads 1.2e-07 and the limit of 5000 is 5.0e-05.
    std::uint32_t ber = 12;
    // mer and evm are in thousandths: 35250 is 35.25 dB and 1500 is 1.50 %.
    std::int32_t mer = 35250, evm = 1500, total = 1000, corrected = 3, errors = 0, kHz = 474000, sps = 6875000;

    // Writes each field at its fixed offset. Bytes 12 to 13, 20 to 23 and whatever follows 51
    // belong to no field here and stay zero. memcpy copies in host byte order and needs no
    // alignment, which matters for level at offset 14.
    std::array<std::uint8_t, RF_STATUS_BYTES> Bytes() const {
        std::array<std::uint8_t, RF_STATUS_BYTES> b{};
        std::memcpy(&b[0], &lock, 4);
        std::memcpy(&b[4], &snr, 4);
        std::memcpy(&b[8], &ebno, 4);
        std::memcpy(&b[14], &level, 2);
        std::memcpy(&b[16], &ber, 4);
        std::memcpy(&b[24], &mer, 4);
        std::memcpy(&b[28], &evm, 4);
        std::memcpy(&b[32], &total, 4);
        std::memcpy(&b[36], &corrected, 4);
        std::memcpy(&b[40], &errors, 4);
        std::memcpy(&b[44], &kHz, 4);
        std::memcpy(&b[48], &sps, 4);
        return b;
    }
    RfFigures Figures() const { return DecodeRfStatus(Bytes()); }
};

// A block of 2048 samples (I high byte, Q low byte, host order).
std::vector<std::uint8_t> Block(const std::vector<std::uint16_t>& samples) {
    // The block has its full size whatever the number of samples: missing ones are zero and
    // surplus ones are dropped. Tests that read past their own samples will therefore meet zero
    // samples.
    std::vector<std::uint8_t> bytes(2 * kConstellationBlockSamples, 0);
    for (std::size_t k = 0; k < samples.size() && k < kConstellationBlockSamples; ++k)
        std::memcpy(&bytes[2 * k], &samples[k], 2);
    return bytes;
}
// Masking keeps the low byte of a negative coordinate in two's complement, so -64 becomes 0xC0 and
// Sample(-64, 0) is 0xC000. Without the mask the sign bits of Q would overwrite I.
std::uint16_t Sample(int i, int q) {
    return static_cast<std::uint16_t>((i & 0xFF) << 8 | (q & 0xFF));
}

class RfViewTest : public ::testing::Test {
protected:
    // The view is handed no engine and finds it through g_pEngine, so the pointer has to be set
    // before the view is built.
    void SetUp() override {
        g_pEngine = &engine;
        view = std::make_unique<CConstView>(nullptr);
        view->resize(1016, 645);
        view->OnInitialUpdate(nullptr);
    }
    // The reverse order: the view goes first, while g_pEngine still points to a living engine, and
    // only then is the pointer cleared.
    void TearDown() override {
        view.reset();
        g_pEngine = nullptr;
    }
    // One call is one measurement. Repeating it with the same block adds another history value
    // and, if a limit is broken, another alarm.
    void Status(const StatusBlock& block) {
        engine.rfStatus = block.Bytes();
        view->UpdateMeasurements();
    }
    std::string Text(const char* name) const { return view->FigureText(QString::fromLatin1(name)).toStdString(); }

    CAnalyzerEngine engine;
    std::unique_ptr<CConstView> view;
};

}  // namespace

// The texts are compared exactly, and some begin with a blank while others do not.
TEST(RfFigures, TextsAsTheViewShowsThem) {
    const RfFigures f = StatusBlock().Figures();
    EXPECT_EQ(RfSnrText(f), "32.500 dB");
    EXPECT_EQ(RfEbnoText(f), " 30.250 dB");
    EXPECT_EQ(RfMerText(f), "35.25 dB");
    EXPECT_EQ(RfBerText(f), " 1.2000e-07");
    EXPECT_EQ(RfEvmText(f), " 1.50 %");
    EXPECT_EQ(RfFrequencyText(f), "474.0000 MHz");
    EXPECT_EQ(RfSymbolRateText(f), " 6875.00 KSymb/s");
    EXPECT_EQ(RfSummaryLine(f), "rf locked 1 level 80 mer 35.25 ber 1.2000e-07 snr 32.500");
    // The low byte of level is the value, 0x50 for 80. The high byte selects the ending: 0x41
    // above the upper bound, 0x40 below the lower one, a small number such as 3 a tolerance of ±3,
    // and 0 no ending but a leading blank.
    struct Row {
        std::uint16_t level;
        const char* text;
    } rows[] = {{0x0050, " 80 dBuv"}, {0x4150, "80 dBuv>上边界"}, {0x4014, "20 dBuv<下边界"}, {0x0350, "80 dBuv±3 dBuV"}};
    for (const Row& row : rows) {
        StatusBlock block;
        block.level = row.level;
        EXPECT_EQ(RfLevelText(block.Figures()), row.text);
    }
}

TEST(RfFigures, SignalQualityIsComputedInDouble) {
    // Corrected errors weigh 0.3 and uncorrected ones count in full, and the percentage is cut,
    // not rounded: 99.91 gives 99. Three zero counts also satisfy a = b + c, yet they must give 59
    // and not 0, so that case has to be told apart first.
    struct Row {
        std::uint32_t lock;
        std::int32_t a, b, c;
        int percent;
    } rows[] = {
        {1, 0, 0, 0, 59},          // 0.59 x 100 is 59 in double (58 in float)
        {0, 0, 0, 0, 0},           // not locked
        {1, 1000, 3, 0, 99},       // 1 - 0.9/1000
        {1, 1000, 0, 0, 100},
        {1, 100, 10, 29, 68},      // 1 - (3 + 29)/100 = 0.68
        {1, 10, 6, 5, 1},          // a < b + c
        {1, 10, 6, 4, 0},          // a = b + c
        {1, 2147483647, 2147483647, 2147483647, 1},   // no overflow in b + c
    };
    for (const Row& row : rows) {
        StatusBlock block;
        block.lock = row.lock;
        block.total = row.a;
        block.corrected = row.b;
        block.errors = row.c;
        EXPECT_EQ(SignalQualityPercent(block.Figures()), row.percent) << row.a << " " << row.b << " " << row.c;
    }
    // The tuner's text has the same unit as the view's figure but shows six decimals instead of
    // four.
    EXPECT_EQ(TuneBerText(12), "1.200000e-07");
}

// From 1 upwards the height over the bottom is 60, plus 20 per power of ten, plus the leading
// digit: 5000 gives 60 + 3 x 20 + 5 = 125, so y = 230 - 125 = 105. Zero has a place of its own at
// 20. The largest count reaches 244 and so lands above T, without being clamped.
TEST(RfMeasurements, CurveHeightsOnTheirScales) {
    const int T = 0, bottom = T + 230;
    EXPECT_EQ(BerCurveY(0, bottom), T + 210);
    EXPECT_EQ(BerCurveY(1, bottom), T + 169);
    EXPECT_EQ(BerCurveY(5000, bottom), T + 105);
    EXPECT_EQ(BerCurveY(99, bottom), bottom - 20 - 60 - 9);
    EXPECT_EQ(BerCurveY(4294967295u, bottom), bottom - 180 - 60 - 4);
    // The SNR scale has 4 pixels per whole dB over a base of 12: 32.5 counts as 32 and gives 128,
    // where the full value would give 130.
    EXPECT_EQ(SnrCurveY(32.5f, 435), 435 - 128 - 12);
    // NaN is drawn at the base line like zero; it must not reach a conversion to int, which would
    // be undefined.
    EXPECT_EQ(SnrCurveY(std::numeric_limits<float>::quiet_NaN(), 435), 435 - 12);
}

TEST(RfMeasurements, RingsCountsAndLossesOfLock) {
    CRfMeasurements m;
    StatusBlock block;
    // The history ring holds 100 values, so 101 updates are the fewest that make it wrap.
    for (int i = 0; i < 101; ++i) {
        block.ber = static_cast<std::uint32_t>(i);
        m.Update(block.Figures());
    }
    // The 101st value overwrote slot 0, which is now the newest.
    EXPECT_EQ(m.BerHistory().fill, 100);
    EXPECT_EQ(m.BerHistory().values[0], 100u);
    EXPECT_EQ(m.BerHistory().NewestSlot(), 0);
    // Each update feeds the SNR ring as well as the BER ring, so both fill together.
    EXPECT_EQ(m.SnrHistory().fill, 100);

    // Lock words: only a change from exactly 1 to 0 is a loss.
    CRfMeasurements lock;
    // The two losses are the steps from the fourth to the fifth word and from the seventh to the
    // eighth. The initial 2 followed by 0 does not count, nor does a repeated 0.
    for (std::uint32_t word : {2u, 0u, 1u, 1u, 0u, 0u, 1u, 0u}) {
        block.lock = word;
        lock.Update(block.Figures());
    }
    EXPECT_EQ(lock.LockLosses(), 2);
    EXPECT_EQ(lock.LockLamp(), RfLamp::AlarmNow) << "unlocked now";
    block.lock = 1;
    lock.Update(block.Figures());
    EXPECT_EQ(lock.LockLamp(), RfLamp::Normal) << "locked again";
    EXPECT_EQ(lock.LockLosses(), 2);

    // Alarms against the thresholds; MER compared in dB as a real number.
    CRfMeasurements alarms;
    // Restores the default figures, since the block still carries the lock and BER values of the
    // steps above.
    block = StatusBlock();
    block.snr = 20.0f;      // below 31.5
    block.ber = 5001;       // above 5000
    block.mer = 19999;      // 19.999 dB, below 20
    alarms.Update(block.Figures());
    block.snr = 40.0f;
    // Exactly at the limit is no alarm for the BER: 5001 counted and 5000 does not.
    block.ber = 5000;
    block.mer = 20500;
    alarms.Update(block.Figures());
    EXPECT_EQ(alarms.SnrAlarms(), 1);
    EXPECT_EQ(alarms.BerAlarms(), 1);
    EXPECT_EQ(alarms.MerAlarms(), 1);
    EXPECT_EQ(alarms.SnrLamp(), RfLamp::Normal) << "the low SNR has cleared";
    // New thresholds clear the counts but judge the last figures at once: with the limit at 45 the
    // stored 40.0 dB turns the SNR lamp red without another update, while the count stays 0.
    alarms.SetThresholds(45.0f, 5000, 20);
    EXPECT_EQ(alarms.SnrAlarms(), 0);
    EXPECT_EQ(alarms.SnrLamp(), RfLamp::AlarmNow);
    EXPECT_EQ(alarms.BerLamp(), RfLamp::Normal);
}

TEST(RfMeasurements, ThresholdEntriesFallBack) {
    // Values outside 0 to 50 fall back to 31.5, as do nan and an overflowing number, while 50
    // itself is accepted. Text without a number reads as 0, which is in range and therefore kept.
    struct SnrRow {
        const char* text;
        float value;
    } snr[] = {{"60", 31.5f}, {"50", 50.0f}, {"-0.5", 31.5f}, {"25.25", 25.25f}, {"nan", 31.5f}, {"abc", 0.0f}, {"1e999", 31.5f}};
    for (const SnrRow& row : snr)
        EXPECT_FLOAT_EQ(ParseSnrThreshold(row.text), row.value) << row.text;
    // The same texts go through both parsers, whose upper limits differ: 50000000 for the BER and
    // 40 for the MER. An entry of 41 is thus kept by one and replaced by the other. Leading digits
    // are enough, so 12abc reads 12.
    struct IntRow {
        const char* text;
        long long ber, mer;
    } ints[] = {{"-1", 5000, 30}, {"41", 41, 30}, {"40", 40, 40}, {"50000000", 50000000, 30}, {"50000001", 5000, 30},
                {"99999999999999999999", 5000, 30}, {"", 0, 0}, {"12abc", 12, 12}};
    for (const IntRow& row : ints) {
        EXPECT_EQ(ParseBerThreshold(row.text), static_cast<std::uint32_t>(row.ber)) << row.text;
        EXPECT_EQ(ParseMerThreshold(row.text), static_cast<std::int32_t>(row.mer)) << row.text;
    }
}

// Mode 0 copies to the start of the buffer and replaces the count; it does not add to it.
TEST(Constellation, ACopyTakesAtMostTheBlock) {
    CConstellationBuffer buffer;
    std::vector<std::uint16_t> samples(2048, Sample(16, 16));
    const auto block = Block(samples);
    // The device claims far more samples than its block holds.
    buffer.Add(0, 60000, block);
    EXPECT_EQ(buffer.Count(), 2048);
    EXPECT_EQ(buffer.WritePosition(), 2048);
    // The first sample behind the block is still zero, so the copy stopped at 2048 despite the
    // claim of 60000.
    EXPECT_EQ(buffer.Samples()[2048], 0);
    buffer.Add(0, 100, block);
    EXPECT_EQ(buffer.Count(), 100);
    // A short block is taken only as far as it goes.
    buffer.Add(0, 2048, std::span(block.data(), 10));
    // Ten bytes hold five samples of two bytes, whatever count is claimed.
    EXPECT_EQ(buffer.Count(), 5);
    // A negative count is taken as none and must not turn into a huge unsigned size.
    buffer.Add(0, -7, block);
    EXPECT_EQ(buffer.Count(), 0);
}

// The buffer holds 6000 samples and a block 2048, so 6000 - 2048 = 3952 is the last position from
// which a full block fits. The three blocks carry different values to show which one ended up
// where.
TEST(Constellation, AppendingWrapsAt3952) {
    CConstellationBuffer buffer;
    const auto first = Block(std::vector<std::uint16_t>(2048, Sample(1, 1)));
    const auto second = Block(std::vector<std::uint16_t>(2048, Sample(2, 2)));
    const auto third = Block(std::vector<std::uint16_t>(2048, Sample(3, 3)));
    buffer.Add(0, 2048, first);
    buffer.Add(1, 2048, second);   // a copy then an append: from position 2048
    EXPECT_TRUE(buffer.AppendFlag());
    EXPECT_EQ(buffer.Samples()[2047], Sample(1, 1));
    EXPECT_EQ(buffer.Samples()[2048], Sample(2, 2));
    EXPECT_EQ(buffer.WritePosition(), 4096);
    // After an append the count covers the whole buffer, not just the 4096 samples written so far.
    EXPECT_EQ(buffer.Count(), kConstellationBufferSamples);
    buffer.Add(1, 2048, third);   // at 4096 >= 3952: starts over at 0
    EXPECT_EQ(buffer.Samples()[0], Sample(3, 3));
    EXPECT_EQ(buffer.WritePosition(), 2048);
    buffer.Add(1, 2048, first);
    buffer.Add(1, 2048, second);   // from 4096 the buffer ends at 6000
    EXPECT_EQ(buffer.WritePosition(), 2048);
    // Clear empties the count but leaves the write position where it was, so a later append does
    // not begin at 0.
    buffer.Clear();
    EXPECT_EQ(buffer.Count(), 0);
    EXPECT_EQ(buffer.WritePosition(), 2048);
}

TEST(Constellation, PointsMergeByModulation) {
    CConstellationBuffer buffer;
    std::vector<std::uint16_t> samples;
    // The + 1 on Q keeps each of the 16 samples different from zero. The unused, zeroed rest of
    // the buffer then shows up as a point of its own, the 17th under code 5.
    for (int k = 0; k < 2048; ++k)
        samples.push_back(Sample(16 * (k % 4), 16 * ((k / 4) % 4) + 1));   // 16 distinct samples
    buffer.Add(0, 2048, Block(samples));
    // Code 0: the first 1500 samples each on their own.
    EXPECT_EQ(CollectConstellationPoints(buffer, 0).size(), 1500u);
    // Codes 1..3: the first 1000 merged; 4 and up: all 6000 (zeros among them).
    const auto merged = CollectConstellationPoints(buffer, 3);
    ASSERT_EQ(merged.size(), 16u);
    // Hits count the repeats after the first sighting: the first sample occurs 63 times among the
    // first 1000, at 0, 16 and so on up to 992, which makes 62 hits.
    EXPECT_EQ(merged[0].hits, static_cast<std::uint8_t>(62));
    EXPECT_EQ(merged[0].rgb, ConstellationHitRgb(merged[0].hits));
    EXPECT_EQ(CollectConstellationPoints(buffer, 5).size(), 17u);
    EXPECT_EQ(ConstellationHitRgb(0), kConstellationPointRgb);
    // Each hit adds 20 to every channel and stops at 255. From 0x588604 one hit gives 0x6C9A18,
    // and twelve give ff ff f4, as only blue is still below the limit.
    EXPECT_EQ(ConstellationHitRgb(1), 0x6C9A18u);
    EXPECT_EQ(ConstellationHitRgb(12), 0xFFFFF4u);
    // With the count at zero there are no points, even for code 5, which otherwise reads the whole
    // buffer.
    buffer.ClearCount();
    EXPECT_TRUE(CollectConstellationPoints(buffer, 5).empty());
}

TEST(Constellation, DrawnIntoItsOwnImage) {
    CConstellationBuffer buffer;
    // One symbol at I = 32, Q = 32 and one at I = -64, Q = 0.
    std::vector<std::uint16_t> samples(1000, Sample(32, 32));
    samples.resize(2000, Sample(-64, 0));
    buffer.Add(0, 2048, Block(samples));
    const QImage image = RenderConstellation(CollectConstellationPoints(buffer, 5), 5, Qt::gray);
    ASSERT_EQ(image.size(), QSize(465, 435));
    // The centre is half the image size, rounded down. At 1.5 pixels per unit, 32 lies 48 pixels
    // away and -64 lies 96 to the left; a positive Q goes up, hence the minus on y.
    const int cx = 232, cy = 217;
    // The bright merged point sits 1.5 pixels per unit from the centre.
    EXPECT_GT(image.pixelColor(cx + 48, cy - 48).green(), 200);
    EXPECT_GT(image.pixelColor(cx - 96, cy).green(), 200);
    // Grid, axes and background.
    EXPECT_EQ(image.pixelColor(40, 100), QColor(109, 109, 109));
    EXPECT_EQ(image.pixelColor(232, 100), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(300, 300), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(10, 2), QColor(Qt::gray));

    // Code 0: repeated samples grow brighter from the image's own pixels,
    // 20 a step, until white starts them over.
    struct Row {
        // The colour after n repeats is the base plus 20 x (n - 1), limited to 255: six repeats
        // give 88 + 100 = 188 for red. At 14 the pixel is white, so the 15th draws the base colour
        // again.
        int repeats;
        QColor colour;
    } rows[] = {{1, QColor(88, 134, 4)}, {6, QColor(188, 234, 104)}, {13, QColor(255, 255, 244)}, {14, QColor(Qt::white)}, {15, QColor(88, 134, 4)}};
    for (const Row& row : rows) {
        CConstellationBuffer repeated;
        // The count equals the number of repeats, so the zero samples that Block pads with are not
        // drawn.
        repeated.Add(0, row.repeats, Block(std::vector<std::uint16_t>(static_cast<std::size_t>(row.repeats), Sample(32, 32))));
        const QImage drawn = RenderConstellation(CollectConstellationPoints(repeated, 0), 0, Qt::gray);
        EXPECT_EQ(drawn.pixelColor(cx + 48, cy - 48), row.colour) << row.repeats;
        EXPECT_EQ(drawn.pixelColor(cx + 48 - 2, cy - 48 - 2), row.colour) << "a 4 x 4 square";
    }
    const std::vector<ConstellationPoint> single = {{Sample(32, 32), 0, kConstellationPointRgb}};
    EXPECT_EQ(RenderConstellation(single, 0, Qt::gray).pixelColor(cx + 48, cy - 48), QColor(88, 134, 4));
}

TEST_F(RfViewTest, FiguresReachTheTextsAndLamps) {
    Status(StatusBlock());
    EXPECT_EQ(Text("snr"), "32.500 dB");
    EXPECT_EQ(Text("level"), "80 dBuv±1 dBuV");
    EXPECT_EQ(Text("mer"), "35.25 dB");
    EXPECT_EQ(Text("ber"), " 1.2000e-07");
    EXPECT_EQ(Text("evm"), " 1.50 %");
    EXPECT_EQ(Text("total"), "1000");
    EXPECT_EQ(Text("corrected"), " 3");
    EXPECT_EQ(Text("frequency"), "474.0000 MHz");
    EXPECT_EQ(Text("symbolRate"), " 6875.00 KSymb/s");
    EXPECT_EQ(Text("snrThreshold"), "31.500 dB");
    // The stored limit is the count 5000, and the text shows it as a rate.
    EXPECT_EQ(Text("berThreshold"), "5.0000e-05");
    EXPECT_EQ(Text("merThreshold"), "20 dB");
    EXPECT_EQ(view->Lamp(0), RfLamp::Normal);
    EXPECT_EQ(view->CallCount("CConstView::UpdateMeasurements"), 1);

    StatusBlock low;
    low.snr = 12.0f;
    Status(low);
    EXPECT_EQ(Text("snrAlarms"), "1");
    EXPECT_EQ(view->Lamp(0), RfLamp::AlarmNow);
    // The lamp is also told in words through the accessible name, for readers that cannot see its
    // colour.
    EXPECT_EQ(view->findChild<QLabel*>("1346")->accessibleName().toStdString(), "SNR: 报警");

    // Unlocked: the values go, the lamps show the status, the loss of lock is counted.
    StatusBlock unlocked;
    unlocked.lock = 0;
    Status(unlocked);
    EXPECT_EQ(Text("snr"), "");
    // This block still carries an SNR of 32.5 dB, so the SNR lamp stays green although the text is
    // blank: the lamp judges the figure, not the lock.
    EXPECT_EQ(view->Lamp(0), RfLamp::Normal);
    EXPECT_EQ(view->Lamp(3), RfLamp::AlarmNow);
    EXPECT_EQ(Text("lockLosses"), "1");
    // All three updates entered the history, the unlocked one included.
    EXPECT_EQ(view->Measurements().SnrHistory().fill, 3);

    view->ResetStatistics();
    EXPECT_EQ(Text("lockLosses"), "0");
    EXPECT_EQ(Text("snrAlarms"), "0");
    EXPECT_EQ(view->Lamp(0), RfLamp::Normal);
    EXPECT_EQ(view->Measurements().SnrHistory().fill, 0);
}

// The tuner loses lock and finds it again. An unlocked demodulator reports
// no signal: SNR and MER 0, as the device does. The counts climb while a
// condition holds; each lamp is red exactly then and green once it clears.
TEST_F(RfViewTest, LampsShowTheCurrentStateAsTheCountsClimb) {
    StatusBlock locked;                  // SNR 32.5 dB, BER 1.2e-7, MER 35.25 dB: all inside
    StatusBlock lost = locked;
    lost.lock = 0;
    lost.snr = 0.0f;
    lost.ebno = 0.0f;
    lost.mer = 0;
    // A BER of 0 is inside its limit, so the BER lamp stays green while the tuner is unlocked.
    lost.ber = 0;
    StatusBlock noisy = locked;
    noisy.ber = 60000;                   // 6.0e-4, above 5.0e-5
    struct Step {
        const char* what;
        StatusBlock block;
        std::array<RfLamp, 4> lamps;     // SNR, BER, MER, lock
        std::array<const char*, 4> counts;
    };
    const RfLamp G = RfLamp::Normal, R = RfLamp::AlarmNow;
    // The steps build on each other, since one view runs through them and keeps its counts: their
    // order matters. While the lock stays lost, the SNR and MER counts rise with each update, but
    // the loss of lock counts once, when it happens.
    const Step steps[] = {
        {"locked", locked, {G, G, G, G}, {"0", "0", "0", "0"}},
        {"lock lost", lost, {R, G, R, R}, {"1", "0", "1", "1"}},
        {"still unlocked", lost, {R, G, R, R}, {"2", "0", "2", "1"}},
        {"locked again", locked, {G, G, G, G}, {"2", "0", "2", "1"}},
        {"bit errors", noisy, {G, R, G, G}, {"2", "1", "2", "1"}},
        {"clean again", locked, {G, G, G, G}, {"2", "1", "2", "1"}},
    };
    // The ids are in the order of the lamp indices: SNR, BER, MER, lock.
    const char* lampIds[4] = {"1346", "1347", "1348", "1349"};
    for (const Step& step : steps) {
        Status(step.block);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(view->Lamp(i), step.lamps[static_cast<std::size_t>(i)]) << step.what << ", lamp " << i;
            const QString read = view->findChild<QLabel*>(lampIds[i])->accessibleName();
            EXPECT_TRUE(read.endsWith(QString::fromUtf8(step.lamps[static_cast<std::size_t>(i)] == R ? "报警" : "正常")))
                << step.what << ": " << read.toStdString();
        }
        EXPECT_EQ(Text("snrAlarms"), step.counts[0]) << step.what;
        EXPECT_EQ(Text("berAlarms"), step.counts[1]) << step.what;
        EXPECT_EQ(Text("merAlarms"), step.counts[2]) << step.what;
        EXPECT_EQ(Text("lockLosses"), step.counts[3]) << step.what;
    }
}

TEST_F(RfViewTest, ConstellationSamplesReachThePlot) {
    std::vector<std::uint16_t> samples;
    for (int k = 0; k < 2048; ++k)
        samples.push_back(Sample(-112 + 32 * (k % 8), -112 + 32 * ((k / 8) % 8)));   // a 64-QAM grid
    const auto block = Block(samples);
    view->AddConstellationSamples(0, 60000, block.data());
    view->SetModulation(3);
    view->RepaintConstellation();
    // The view records the count as the device claimed it; only the buffer limits it to 2048.
    EXPECT_EQ(view->LastValue("CConstView::AddConstellationSamples"), 60000);
    EXPECT_EQ(view->Plot()->Buffer().Count(), 2048);
    EXPECT_EQ(view->Plot()->PointCount(), 64);
    EXPECT_EQ(view->Plot()->accessibleDescription().toStdString(), "64QAM 样本 2048 点数 64");
    const QImage& image = view->Plot()->Image();
    // This is the corner at I = -112, Q = 112, as 112 x 1.5 = 168. Its green exceeds the base
    // value of 134 because repeated samples brighten the point.
    EXPECT_GT(image.pixelColor(232 - 168, 217 - 168).green(), 134);

    // After a reset the plot shows only the black area, the axes and the grid.
    view->ResetStatistics();
    std::set<QRgb> colours;
    const QImage& cleared = view->Plot()->Image();
    // The rows above 5 are skipped because the widget background shows there and would add a
    // colour to the set.
    for (int y = 5; y < cleared.height(); ++y)
        for (int x = 0; x < cleared.width(); ++x)
            colours.insert(cleared.pixel(x, y));
    EXPECT_EQ(colours, (std::set<QRgb>{QColor(Qt::black).rgb(), QColor(109, 109, 109).rgb(), QColor(Qt::white).rgb()}));
}

TEST_F(RfViewTest, ThresholdDialogStoresCheckedEntries) {
    Status([] { StatusBlock b; b.snr = 10.0f; return b; }());
    EXPECT_EQ(Text("snrAlarms"), "1");
    view->OnAlarmThreshold();
    // Fetched after opening, because each opening makes another dialog; the pointer belongs to
    // this opening only.
    CAlarmThresholdDlg* dialog = view->ThresholdDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->SnrEdit()->text(), QStringLiteral("31.500"));
    // The field holds the raw count, not the rate 5.0000e-05 that the view displays.
    EXPECT_EQ(dialog->BerEdit()->text(), QStringLiteral("5000"));
    EXPECT_EQ(dialog->MerEdit()->text(), QStringLiteral("20"));
    // All three entries are out of range, so storing them has to bring the fallback of each
    // parser.
    dialog->SnrEdit()->setText("60");
    dialog->BerEdit()->setText("-1");
    dialog->MerEdit()->setText("41");
    // Escape is swallowed; Enter stores.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    EXPECT_TRUE(dialog->isVisible());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog, &enter);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FLOAT_EQ(view->Measurements().SnrThreshold(), 31.5f);
    EXPECT_EQ(view->Measurements().BerThreshold(), 5000u);
    // The MER falls back to 30, which is not the 20 that the view starts with.
    EXPECT_EQ(view->Measurements().MerThreshold(), 30);
    // Storing thresholds also clears the alarm counts.
    EXPECT_EQ(Text("snrAlarms"), "0");
    EXPECT_EQ(Text("merThreshold"), "30 dB");
    // A second opening makes a new dialog with the stored values.
    view->OnAlarmThreshold();
    EXPECT_EQ(view->ThresholdDialog()->MerEdit()->text(), QStringLiteral("30"));
}
