#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <random>

#include "PlayerTestSupport.h"
#include "TestData.h"
#include "TestNames.h"
#include "player/MpaDecoder.h"

namespace {

std::uint32_t Header(int id, int layer, int bitrateIndex, int rateIndex, int padding, int mode, int modeExt = 0) {
    return 0xFFF00000u | static_cast<std::uint32_t>(id) << 19 | static_cast<std::uint32_t>(4 - layer) << 17 |
           1u << 16 /* no CRC */ | static_cast<std::uint32_t>(bitrateIndex) << 12 |
           static_cast<std::uint32_t>(rateIndex) << 10 | static_cast<std::uint32_t>(padding) << 9 |
           static_cast<std::uint32_t>(mode) << 6 | static_cast<std::uint32_t>(modeExt) << 4;
}

struct HeaderCase {
    const char* name;
    std::uint32_t header;
    int frameLength;  // 0: refused
};

// gtest finds this by overload and prints the label instead of the raw bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class MpaHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// A length of 0 stands for the expected refusal, so no accepted case can use it. The length is
// read only after the ASSERT, because a refused header gives no meaningful info.
TEST_P(MpaHeaderTest, FrameLengthOrRefusal) {
    MpaFrameInfo info;
    int result = mpaSyncFrame(GetParam().header, info);
    if (GetParam().frameLength == 0) {
        EXPECT_EQ(result, 1);
    } else {
        ASSERT_EQ(result, 0);
        EXPECT_EQ(info.nFrameLength, GetParam().frameLength);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, MpaHeaderTest,
    ::testing::Values(HeaderCase{"L2_48k_192_stereo", Header(1, 2, 10, 1, 0, 0), 576},
                      HeaderCase{"L2_44k1_128_padded", Header(1, 2, 8, 0, 1, 0), 418},
                      HeaderCase{"L1_48k_384", Header(1, 1, 12, 1, 0, 0), 384},
                      HeaderCase{"L1_48k_384_padded", Header(1, 1, 12, 1, 1, 0), 388},
                      // Layer I length is 4 * floor(12 * bitrate / rate) slots of 4 bytes.
                      HeaderCase{"L1_44k1_32", Header(1, 1, 1, 0, 0, 3), 32},
                      HeaderCase{"L1_44k1_32_padded", Header(1, 1, 1, 0, 1, 3), 36},
                      HeaderCase{"L1_22k05_32_lsf", Header(0, 1, 1, 0, 0, 3), 68},
                      HeaderCase{"L2_24k_64_lsf", Header(0, 2, 8, 1, 0, 0), 384},
                      HeaderCase{"L2_stereo_56_forbidden", Header(1, 2, 3, 1, 0, 0), 0},
                      HeaderCase{"L2_mono_224_forbidden", Header(1, 2, 11, 1, 0, 3), 0},
                      HeaderCase{"L3_refused", 0xFFFB9000u, 0},
                      HeaderCase{"free_format_refused", Header(1, 2, 0, 1, 0, 0), 0},
                      HeaderCase{"bitrate15_refused", Header(1, 2, 15, 1, 0, 0), 0},
                      HeaderCase{"rate3_refused", Header(1, 2, 10, 3, 0, 0), 0},
                      HeaderCase{"mpeg25_sync_refused", Header(1, 2, 10, 1, 0, 0) & ~0x00100000u, 0}),
    NameFromLabel{});

// The limit depends on the bit rate per channel together with the sample rate: mono 96 kbit/s
// gives 30 subbands at 44.1 kHz but 27 at 48 kHz, and 64 kbit/s shared by two channels falls to 8
// or 12.
TEST(MpaDecoder, SubbandLimitFollowsTheAllocationTables) {
    struct Case {
        std::uint32_t header;
        int limit;
    } cases[] = {
        {Header(1, 2, 6, 0, 0, 3), 30},   // mono 96 kbit/s 44.1 kHz: table b
        {Header(1, 2, 6, 1, 0, 3), 27},   // mono 96 kbit/s 48 kHz: table a
        {Header(1, 2, 4, 1, 0, 0), 8},    // stereo 64 (32 per channel) 48 kHz: table c
        {Header(1, 2, 4, 2, 0, 0), 12},   // stereo 64 at 32 kHz: table d
        {Header(1, 2, 8, 0, 0, 0), 27},   // stereo 128 (64 per channel): table a
        {Header(1, 2, 10, 0, 0, 0), 30},  // stereo 192 (96 per channel) 44.1 kHz: table b
        {Header(0, 2, 8, 1, 0, 0), 30},   // ISO/IEC 13818-3 table
    };
    for (const auto& c : cases) {
        MpaFrameInfo info;
        ASSERT_EQ(mpaSyncFrame(c.header, info), 0);
        EXPECT_EQ(mpaSubbandLimit(info), c.limit) << std::hex << c.header;
    }
}

// --- a small Layer I encoder of our own ---

class CBitWriter {
public:
    // Writes the low `bits` bits of value, highest first, as MPEG streams are read. A byte is
    // appended only when its first bit arrives, so Put(15, 4) on a byte boundary leaves 0xF0 as
    // the last byte.
    void Put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_bit == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> m_bit);
            m_bit = (m_bit + 1) & 7;
        }
    }
    // Bits written, not bits stored: after a 32-bit header and one 4-bit field there are 5 bytes
    // and m_bit is 4, so 40 - 4 = 36. This holds only until a caller resizes the bytes.
    std::size_t Bits() const { return m_bytes.size() * 8 - (m_bit ? 8 - m_bit : 0); }
    // Gives access to the writer's own buffer; the stream maker pads it in place, while the
    // refusal test takes a copy.
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    // Position of the next bit in the last byte, counted from the top; 0 means the next bit opens
    // a new byte.
    int m_bit = 0;
};

// The raw header fields of the stream, not kbit/s or Hz. MakeLayerIStream uses them as table
// indexes, so bitrateIndex must lie in 1 to 14 and rateIndex in 0 to 2. modeExt moves the bound
// only when mode is 1.
struct LayerIStream {
    int bitrateIndex;
    int rateIndex;
    int mode;
    int modeExt;
    int frames;
};

// Frames with random allocations (4 bits at most per sample) and samples,
// padded as a real encoder pads to keep the average bit rate.
std::vector<std::uint8_t> MakeLayerIStream(const LayerIStream& s, unsigned seed) {
    static const int kRates[] = {44100, 48000, 32000};
    static const int kBitrates[] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    std::mt19937 random(seed);
    const int channels = s.mode == 3 ? 1 : 2;
    // From this subband on, joint stereo stores one allocation and one set of samples for both
    // channels: modeExt 1 gives 8, modeExt 2 gives 12. With 32 nothing is shared.
    const int bound = s.mode == 1 ? (s.modeExt + 1) * 4 : 32;
    const int rate = kRates[s.rateIndex];
    const long slotsNumerator = 12L * kBitrates[s.bitrateIndex] * 1000;
    long remainder = 0;
    std::vector<std::uint8_t> out;
    for (int f = 0; f < s.frames; ++f) {
        // Carries the fraction of a slot lost in each frame. At 256 kbit/s and 44.1 kHz a frame
        // needs 69.66 slots: the remainder is 29100 after the first frame (276 bytes), then 58200,
        // which pays for a padding slot (280 bytes) and leaves 14100.
        remainder += slotsNumerator % rate;
        int padding = 0;
        if (remainder >= rate) {
            remainder -= rate;
            padding = 1;
        }
        const int length = 4 * static_cast<int>(slotsNumerator / rate) + 4 * padding;
        CBitWriter w;
        std::uint32_t header = Header(1, 1, s.bitrateIndex, s.rateIndex, padding, s.mode, s.modeExt);
        w.Put(header, 32);
        int allocation[2][32] = {};
        // Keep the total inside the frame: a budget of samples bits.
        int budget = length * 8 - 32 - 32 * 4 * channels - 6 * 32 * channels;
        // Allocation a means a + 1 bits for each of 12 samples, so a = 3 costs 48 bits. A subband
        // the budget cannot pay for stays at 0. The budget has already set aside scale factors for
        // all subbands, so the real frame comes out shorter than the estimate.
        for (int sb = 0; sb < 32; ++sb) {
            for (int ch = 0; ch < channels; ++ch) {
                if (ch == 1 && sb >= bound) {
                    // Channel 0 of this subband was settled just before. The copy costs no budget,
                    // as the samples are shared, but it makes the scale factor loop write a value
                    // for channel 1 too.
                    allocation[1][sb] = allocation[0][sb];
                    continue;
                }
                int a = sb < 20 ? static_cast<int>(random() % 4) : 0;
                int cost = 12 * (a + 1) * ((sb >= bound) ? 1 : 1);
                if (a && cost <= budget) {
                    budget -= cost;
                    allocation[ch][sb] = a;
                }
            }
        }
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch)
                w.Put(static_cast<std::uint32_t>(allocation[ch][sb]), 4);
        // Runs over both channels even above the bound, because shared samples still have a scale
        // factor per channel. Only subbands with an allocation have one. The indexes 10 to 39 stay
        // clear of 63, which is not a valid scale factor.
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < channels; ++ch)
                if (allocation[ch][sb])
                    w.Put(10 + random() % 30, 6);
        for (int g = 0; g < 12; ++g)
            for (int sb = 0; sb < 32; ++sb)
                for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch)
                    if (int a = allocation[ch][sb])
                        w.Put(random() % ((1u << (a + 1)) - 1), a + 1);
        // Must come before the resize, which would silently cut off an overfull frame; a shorter
        // one is filled up with zeros.
        EXPECT_LE(w.Bits(), static_cast<std::size_t>(length) * 8);
        auto& bytes = w.Bytes();
        bytes.resize(static_cast<std::size_t>(length), 0);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// The PCM is interleaved and joined over all decoded frames. samplesPerChannel and channels are
// those of the last decoded frame, and framesByMode is indexed by the header's two mode bits.
struct Decoded {
    std::vector<float> pcm;
    int frames = 0;
    int refused = 0;
    int samplesPerChannel = 0;
    int channels = 0;
    int framesByMode[4] = {};
};

// Frame by frame, as the player's frame assembly does, resynchronising byte-wise.
Decoded DecodeEs(const std::vector<std::uint8_t>& es) {
    Decoded d;
    // One decoder for the whole stream: the synthesis filter carries history from frame to frame,
    // so a fresh decoder per frame would not match ffmpeg.
    MpaDecoder decoder;
    // Room for the largest frame, 1152 samples in two channels; smaller frames use only the front
    // of it.
    std::vector<float> frame(2304);
    std::size_t pos = 0;
    while (pos + 4 <= es.size()) {
        std::uint32_t word = static_cast<std::uint32_t>(es[pos]) << 24 | static_cast<std::uint32_t>(es[pos + 1]) << 16 |
                             static_cast<std::uint32_t>(es[pos + 2]) << 8 | es[pos + 3];
        MpaFrameInfo info;
        // Bytes skipped here are not counted anywhere. Lost sync therefore shows in the number of
        // frames, not in `refused`.
        if (mpaSyncFrame(word, info) != 0) {
            ++pos;
            continue;
        }
        // A frame cut off by the end of the stream ends the loop without counting as refused.
        if (pos + static_cast<std::size_t>(info.nFrameLength) > es.size())
            break;
        if (decoder.mpaDecodeFrame({es.data() + pos, static_cast<std::size_t>(info.nFrameLength)}, info, frame.data()) != 0) {
            ++d.refused;
        } else {
            ++d.frames;
            ++d.framesByMode[info.nMode];
            d.samplesPerChannel = info.SamplesPerChannel();
            d.channels = info.Channels();
            d.pcm.insert(d.pcm.end(), frame.begin(), frame.begin() + info.SamplesPerChannel() * info.Channels());
        }
        // A refused frame is stepped over whole as well, so one bad frame does not cost the sync
        // of the next.
        pos += static_cast<std::size_t>(info.nFrameLength);
    }
    return d;
}

// The process id keeps test programs running side by side apart. Within one process equal names
// share a file, so each test must finish with its file before the next one writes it.
std::filesystem::path TempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("velin-" + std::to_string(::getpid()) + "-" + name);
}

// ffmpeg's float decode of an MPEG audio elementary stream.
bool FfmpegDecode(const std::filesystem::path& es, std::vector<float>& pcm) {
    auto out = TempPath("ref.f32");
    // The mp3 demuxer reads all three layers. On failure pcm is left as it was.
    if (!RunCommand("ffmpeg -v error -y -f mp3 -i '" + es.string() + "' -f f32le '" + out.string() + "'"))
        return false;
    auto bytes = ReadWholeFile(out);
    std::filesystem::remove(out);
    pcm.resize(bytes.size() / 4);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 4);
    return true;
}

// Worst difference in 16-bit steps between our PCM and ffmpeg's, each
// rounded to 16 bits as a player would.
int WorstLsb(const std::vector<float>& ours, const std::vector<float>& theirs, std::size_t& compared) {
    // Clamping comes before the conversion because decoded peaks may exceed full scale: 0.5
    // becomes 16384, while 1.0 would be 32768 and is held at 32767.
    auto s16 = [](float f) { return static_cast<int>(std::lrint(std::clamp(f * 32768.0f, -32768.0f, 32767.0f))); };
    // Only the common length is compared, and two empty inputs give a difference of 0. Callers
    // must therefore check `compared` as well.
    compared = std::min(ours.size(), theirs.size());
    int worst = 0;
    for (std::size_t i = 0; i < compared; ++i)
        worst = std::max(worst, std::abs(s16(ours[i]) - s16(theirs[i])));
    return worst;
}

TEST(MpaDecoder, RealCaptureLayerIIDecodesCleanly) {
    TSA_REQUIRE_DATA("test-025.ts");
    CEsCollector sink;
    DemuxBuffer(ReadWholeFile(TestDataFile("test-025.ts")), -1, 0x1001, AUDIO_MODE_MPEG, sink);
    Decoded d = DecodeEs(sink.audio);
    EXPECT_EQ(d.refused, 0);
    EXPECT_GE(d.frames, 120);  // 192 kbit/s, 576-byte frames, ~2.9 s
    EXPECT_EQ(d.samplesPerChannel, 1152);
    EXPECT_EQ(d.channels, 2);
    ASSERT_EQ(d.pcm.size(), static_cast<std::size_t>(d.frames) * 2304);
    double energy = 0;
    std::size_t clipped = 0;
    for (float f : d.pcm) {
        energy += static_cast<double>(f) * f;
        if (std::fabs(f) >= 1.0f)
            ++clipped;
    }
    double rms = std::sqrt(energy / static_cast<double>(d.pcm.size()));
    // Rough bounds that need no reference: silence falls below the lower one and full-scale noise
    // exceeds the upper one.
    EXPECT_GT(rms, 0.005);
    EXPECT_LT(rms, 0.5);
    EXPECT_LT(clipped, d.pcm.size() / 1000);

    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: no reference decode";
    auto es = TempPath("capture.mp2");
    WriteWholeFile(es, sink.audio);
    std::vector<float> reference;
    ASSERT_TRUE(FfmpegDecode(es, reference));
    std::filesystem::remove(es);
    std::size_t compared = 0;
    int worst = WorstLsb(d.pcm, reference, compared);
    // The reference may be short by one stereo frame of 2304 values at most.
    EXPECT_GE(compared, d.pcm.size() - 2304);
    EXPECT_LE(worst, 1) << "worst difference to ffmpeg in 16-bit steps";
    RecordProperty("worst_lsb", worst);
}

struct FfmpegLayerIICase {
    const char* name;
    int rate;
    int channels;
    int kbps;
    const char* encoder = "-c:a mp2";
    int expectMode = -1;  // a header mode the stream must use (1 joint stereo, 2 dual channel)
};

void PrintTo(const FfmpegLayerIICase& c, std::ostream* os) { *os << c.name; }

class MpaLayerIIReference : public ::testing::TestWithParam<FfmpegLayerIICase> {};

// The noise mixed with the tone spreads energy over the spectrum, so that more subbands than the
// tone's own carry samples.
TEST_P(MpaLayerIIReference, MatchesFfmpegWithinOneLsb) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto& c = GetParam();
    auto es = TempPath(std::string(c.name) + ".mp2");
    std::string command = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=997:sample_rate=" + std::to_string(c.rate) +
                          ":duration=1' -f lavfi -i 'anoisesrc=amplitude=0.2:sample_rate=" + std::to_string(c.rate) +
                          ":duration=1' -filter_complex amix=inputs=2 -ac " + std::to_string(c.channels) +
                          " " + c.encoder + " -b:a " + std::to_string(c.kbps) + "k -f mp2 '" + es.string() + "'";
    ASSERT_TRUE(RunCommand(command));
    const auto bytes = ReadWholeFile(es);
    Decoded d = DecodeEs(bytes);
    // An encoder is free to choose plain stereo for a frame. Without this check such a stream
    // would pass and leave the mode under test untried.
    if (c.expectMode >= 0) {
        EXPECT_GT(d.framesByMode[c.expectMode], 0) << "the encoder did not use the mode under test";
    }
    std::vector<float> reference;
    ASSERT_TRUE(FfmpegDecode(es, reference));
    std::filesystem::remove(es);
    EXPECT_EQ(d.refused, 0);
    EXPECT_EQ(d.channels, c.channels);
    // Even at 24 kHz, one second holds about 20 frames of 1152 samples.
    ASSERT_GT(d.frames, 10);
    std::size_t compared = 0;
    EXPECT_LE(WorstLsb(d.pcm, reference, compared), 1);
    EXPECT_EQ(compared, d.pcm.size());
}

// The rates and bit rates lead to different allocation tables; stereo32k, for instance, has 32
// kbit/s per channel at 32 kHz. The joint and dual cases need an ffmpeg with libtwolame, and
// dual48kCrc also asks for the CRC that Header() never sets.
INSTANTIATE_TEST_SUITE_P(Streams, MpaLayerIIReference,
                         ::testing::Values(FfmpegLayerIICase{"mono32k", 32000, 1, 64},
                                           FfmpegLayerIICase{"stereo32k", 32000, 2, 64},
                                           FfmpegLayerIICase{"mono44k1", 44100, 1, 96},
                                           FfmpegLayerIICase{"stereo44k1", 44100, 2, 192},
                                           FfmpegLayerIICase{"mono48k", 48000, 1, 96},
                                           FfmpegLayerIICase{"stereo48k", 48000, 2, 256},
                                           FfmpegLayerIICase{"lsf24k", 24000, 2, 64},
                                           FfmpegLayerIICase{"joint32k", 32000, 2, 64, "-c:a libtwolame -mode joint_stereo", 1},
                                           FfmpegLayerIICase{"joint44k1", 44100, 2, 128, "-c:a libtwolame -mode joint_stereo", 1},
                                           FfmpegLayerIICase{"joint48k", 48000, 2, 160, "-c:a libtwolame -mode joint_stereo", 1},
                                           FfmpegLayerIICase{"dual48kCrc", 48000, 2, 192,
                                                             "-c:a libtwolame -mode dual_channel -error_protection 1", 2}),
                         NameFromLabel{});

void PrintTo(const LayerIStream& s, std::ostream* os) {
    *os << "bitrate" << s.bitrateIndex << "_rate" << s.rateIndex << "_mode" << s.mode << "_ext" << s.modeExt;
}

class MpaLayerIGenerated : public ::testing::TestWithParam<LayerIStream> {};

TEST_P(MpaLayerIGenerated, DecodesEveryFrameLikeFfmpeg) {
    // The fixed seed gives the same stream in every run, so a failure can be repeated.
    const auto stream = MakeLayerIStream(GetParam(), 42);
    Decoded d = DecodeEs(stream);
    EXPECT_EQ(d.refused, 0);
    // An exact count also proves the lengths: one wrong padding slot would throw the sync off and
    // lose frames.
    EXPECT_EQ(d.frames, GetParam().frames);
    EXPECT_EQ(d.samplesPerChannel, 384);
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    auto es = TempPath("layer1.mp1");
    WriteWholeFile(es, stream);
    std::vector<float> reference;
    ASSERT_TRUE(FfmpegDecode(es, reference));
    std::filesystem::remove(es);
    std::size_t compared = 0;
    EXPECT_LE(WorstLsb(d.pcm, reference, compared), 1);
    EXPECT_EQ(compared, d.pcm.size());
}

// At 48 kHz and 384 kbit/s a frame is exactly 96 slots, and at 32 kHz and 320 kbit/s exactly 120,
// so these streams never pad; both 44.1 kHz streams do.
INSTANTIATE_TEST_SUITE_P(Streams, MpaLayerIGenerated,
                         ::testing::Values(LayerIStream{12, 1, 0, 0, 40},    // 48 kHz stereo 384 kbit/s
                                           LayerIStream{8, 0, 3, 0, 40},     // 44.1 kHz mono 256, padded frames
                                           LayerIStream{6, 0, 1, 1, 40},     // 44.1 kHz joint stereo, bound 8
                                           LayerIStream{10, 2, 1, 2, 40}),  // 32 kHz joint stereo, bound 12
                         [](const auto& info) {
                             // The frame count is not part of the name. Cases that differ only in
                             // it would get equal names, which gtest does not accept.
                             const LayerIStream& s = info.param;
                             return "br" + std::to_string(s.bitrateIndex) + "_fs" + std::to_string(s.rateIndex) +
                                    "_mode" + std::to_string(s.mode) + "_ext" + std::to_string(s.modeExt);
                         });

TEST(MpaDecoder, RefusesFramesThatOverrunOrUseTheForbiddenAllocation) {
    MpaDecoder decoder;
    std::vector<float> out(2304);
    // Allocation 15 in the first subband.
    CBitWriter forbidden;
    forbidden.Put(Header(1, 1, 12, 1, 0, 3), 32);
    // Allocation codes run from 0 to 14 in Layer I; 15 is forbidden. The rest of the frame is
    // zeros, so this code is the only reason for a refusal.
    forbidden.Put(15, 4);
    auto bytes = forbidden.Bytes();
    bytes.resize(384, 0);
    MpaFrameInfo info;
    ASSERT_EQ(mpaSyncFrame(Header(1, 1, 12, 1, 0, 3), info), 0);
    EXPECT_EQ(decoder.mpaDecodeFrame(bytes, info, out.data()), 1);

    // A 32 kbit/s mono frame (32 bytes) whose allocations need far more bits.
    CBitWriter greedy;
    greedy.Put(Header(1, 1, 1, 0, 0, 3), 32);
    // Code 14 means 15 bits per sample: 32 subbands * 12 samples * 15 bits are 5760 bits, while
    // the header and allocations leave only 96 of the frame's 256.
    for (int sb = 0; sb < 32; ++sb)
        greedy.Put(14, 4);
    auto small = greedy.Bytes();
    small.resize(32);
    ASSERT_EQ(mpaSyncFrame(Header(1, 1, 1, 0, 0, 3), info), 0);
    // Makes sure the buffer matches the frame length, so that the refusal below comes from the
    // allocations and not from a short buffer.
    ASSERT_EQ(info.nFrameLength, 32);
    EXPECT_EQ(decoder.mpaDecodeFrame(small, info, out.data()), 1);
    // A buffer shorter than the frame is refused before any decoding.
    EXPECT_EQ(decoder.mpaDecodeFrame(std::span<const std::uint8_t>(small.data(), 16), info, out.data()), 1);
}

}  // namespace
