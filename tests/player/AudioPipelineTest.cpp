/*
 * Runs the audio decoder and its output thread against a recording driver, and checks the float
 * conversion and the SDL driver on their own. A test takes an elementary stream from a capture or
 * from ffmpeg, may cut or damage it at known byte offsets, and feeds it to the decoder on the
 * test's own thread, while a second thread passes finished blocks to the driver. Counters in the
 * shared player state and the recorded PCM show the outcome. Finish has to run before the
 * recording is read, because it drains the blocks and joins that second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <mutex>
#include <thread>
#include <vector>

#include "PlayerTestSupport.h"
#include "TestData.h"
#include "player/AudioDecode.h"
#include "player/AudioOut.h"

namespace {

// An audio driver that records what it is given instead of playing it.
class CRecordingAo : public AoInstance {
public:
    // The first rate offered is kept, and a later call with another rate gets 1 and leaves the out
    // parameters untouched. The setups counter includes such refused calls.
    int Setup(int sampleRate, int& flags, float& level, float& bias) override {
        std::lock_guard lock(mutex);
        ++setups;
        if (fixedRate && sampleRate != fixedRate)
            return 1;
        fixedRate = sampleRate;
        flags = AO_FLAGS_STEREO;
        level = 1.0f;
        bias = AO_BIAS;
        return 0;
    }
    // With channel code 0 a block is 256 samples per channel, left in floats 0 to 255 and right in
    // 256 to 511; other codes take their length from m_nSamples. The recording holds left/right
    // pairs, so two values per sample even for mono.
    int Play(int flags, const float* block) override {
        std::lock_guard lock(mutex);
        if (failPlay)
            return 1;
        const int code = m_nChannelsCode;
        const int samples = code == 0 ? 256 : m_nSamples.load();
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(samples) * 2);
        ConvertBlockToS16(code, samples, block, pcm.data());
        played.insert(played.end(), pcm.begin(), pcm.end());
        if (code == 0)
            biasedMin = std::min(biasedMin, *std::min_element(block, block + 512));
        // Bits above the low five are dropped, so that a test can compare the rest with plain
        // AO_FLAGS_STEREO or AO_FLAGS_DOLBY.
        lastFlags = flags & 0x1F;
        ++blocks;
        return 0;
    }
    int Close() override { return 0; }
    void Abort() override {}

    std::mutex mutex;
    int setups = 0;
    int fixedRate = 0;
    bool failPlay = false;
    std::vector<std::int16_t> played;
    // Starts far above real samples, so the first block with channel code 0 replaces it.
    float biasedMin = 1e9f;
    int lastFlags = 0;
    int blocks = 0;
};

// One audio decoder with its output thread, as the decoder thread runs them.
struct Pipeline {
    // Audio is enabled before the thread starts, since clearing that flag is how Finish ends it.
    // The thread runs a method of the decoder, which therefore has to exist first.
    explicit Pipeline(int audioMode, bool withVideo = false) {
        state.g_nAudioMode = audioMode;
        state.g_bAudioEnabled = true;
        state.bHasVideo = withVideo;
        decoder = std::make_unique<CAudioDecoder>(state, &ao);
        output = std::thread(&CAudioDecoder::audioOutThread, decoder.get());
    }
    // Covers a test that leaves early on a failed ASSERT: destroying a thread that is still
    // joinable would terminate the process. After an explicit Finish the second join is skipped.
    ~Pipeline() { Finish(); }
    // The wait lasts about 200 * 2 ms = 400 ms at most if blocks stay unplayed, and is skipped
    // when the driver is set to fail. The flag is cleared before WakeOutput, so that the woken
    // thread finds audio disabled and can leave.
    void Finish() {
        // Let the output thread drain what was published, then end it.
        for (int i = 0; i < 200 && state.stats.nBlocksPlayed < state.stats.nBlocksPublished && !ao.failPlay; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.g_bAudioEnabled = false;
        decoder->WakeOutput();
        if (output.joinable())
            output.join();
    }
    // The default of 184 bytes is the payload of a transport packet without adaptation field, so
    // frames and their headers are split across calls. The last chunk may be shorter.
    void Feed(const std::vector<std::uint8_t>& es, std::size_t chunk = 184) {
        for (std::size_t pos = 0; pos < es.size(); pos += chunk) {
            std::size_t n = std::min(chunk, es.size() - pos);
            if (state.g_nAudioMode == AUDIO_MODE_AC3)
                decoder->decodeAc3(es.data() + pos, es.data() + pos + n);
            else
                decoder->decodeMpegAudio(es.data() + pos, es.data() + pos + n);
        }
    }

    // Members are destroyed from the last to the first, so the state and the driver outlive the
    // decoder that was given them.
    PlayerState state;
    CRecordingAo ao;
    std::unique_ptr<CAudioDecoder> decoder;
    std::thread output;
};

std::vector<std::uint8_t> CaptureAudio(const char* file, int pid, int mode) {
    CEsCollector sink;
    DemuxBuffer(ReadWholeFile(TestDataFile(file)), -1, pid, mode, sink);
    return sink.audio;
}

TEST(AudioPipeline, Ac3CaptureSyncsEveryFrame) {
    TSA_REQUIRE_DATA("test-151.ac3.dvb.ts");
    auto es = CaptureAudio("test-151.ac3.dvb.ts", 0x34, AUDIO_MODE_AC3);
    ASSERT_GT(es.size(), 300000u);
    // The first bytes after the first PES header are the sync word.
    EXPECT_EQ(es[0], 0x0B);
    EXPECT_EQ(es[1], 0x77);
    Pipeline p(AUDIO_MODE_AC3);
    p.Feed(es);
    p.Finish();
    // 255 frames in the capture, the last one cut short.
    EXPECT_EQ(p.state.stats.nAc3Frames, 254u);
    EXPECT_EQ(p.state.stats.nAc3FramesRefused, 0u);
    EXPECT_EQ(p.state.stats.nPcmRingSetups, 1u);
    // An AC-3 frame carries six blocks of 256 samples, so 254 frames make 1524 calls of Play.
    EXPECT_EQ(p.ao.blocks, 254 * 6);
    EXPECT_EQ(p.ao.setups, 1);
    EXPECT_EQ(p.ao.fixedRate, 48000);
    // liba52's output carries the bias of 384.
    EXPECT_GT(p.ao.biasedMin, 380.0f);
    EXPECT_TRUE(p.ao.lastFlags == AO_FLAGS_STEREO || p.ao.lastFlags == AO_FLAGS_DOLBY);
}

TEST(AudioPipeline, Ac3GarbageBeforeTheFirstSyncCostsNoFrame) {
    TSA_REQUIRE_DATA("test-151.ac3.dvb.ts");
    auto es = CaptureAudio("test-151.ac3.dvb.ts", 0x34, AUDIO_MODE_AC3);
    // Both sync bytes occur here, but never as the pair 0B 77: one 0B is followed by 01, another
    // by a second 0B, and 77 comes after 01.
    std::vector<std::uint8_t> noisy = {0x0B, 0x01, 0x77, 0x0B, 0x0B, 0x99, 0x00, 0x00, 0x13};
    noisy.insert(noisy.end(), es.begin(), es.begin() + 10 * 1536);
    Pipeline p(AUDIO_MODE_AC3);
    // Chunks of 7 bytes also split sync words. Frame k starts at byte 9 + 1536 * k, and for k = 6
    // that is the last byte of a chunk, so 0B and 77 arrive in separate calls.
    p.Feed(noisy, 7);
    p.Finish();
    EXPECT_EQ(p.state.stats.nAc3Frames, 10u);
}

TEST(AudioConversion, BiasedAndPlainFloatsTo16Bits) {
    std::vector<float> ac3(512, 384.0f);
    ac3[1] = 384.5f;
    ac3[2] = 386.0f;
    ac3[3] = 380.0f;
    ac3[256] = 383.5f;
    std::vector<std::int16_t> out(512);
    ConvertBlockToS16(0, 256, ac3.data(), out.data());
    // Float i of the left half goes to out[2 * i], as (value - 384) * 32768: 384.5 gives 16384.
    // The values 386 and 380 lie beyond full scale and have to saturate instead of wrapping
    // around.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 16384);
    EXPECT_EQ(out[4], 32767);
    EXPECT_EQ(out[6], -32768);
    EXPECT_EQ(out[1], -16384);  // right channel from float 256

    std::vector<float> mono = {0.5f, -0.5f, 1.0f, -1.0f};
    std::vector<std::int16_t> pairs(8);
    ConvertBlockToS16(1, 4, mono.data(), pairs.data());
    // Mono is doubled into both channels. Plain floats scale by 32767 with the fraction cut off,
    // so 0.5 gives 16383.5 and then 16383, and 1.0 still fits in 16 bits.
    EXPECT_EQ(pairs, (std::vector<std::int16_t>{16383, 16383, -16383, -16383, 32767, 32767, -32767, -32767}));
}

TEST(AudioPipeline, MpegFormatChangeResizesTheRingWithTheConsumerParked) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    auto dir = std::filesystem::temp_directory_path();
    auto stereo = dir / ("velin-fmt-stereo-" + std::to_string(::getpid()) + ".mp2");
    auto mono = dir / ("velin-fmt-mono-" + std::to_string(::getpid()) + ".mp2");
    // Both files use 48 kHz, because the recording driver refuses a second rate; only the channel
    // count differs.
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -ac 2 "
                           "-c:a mp2 -b:a 192k -f mp2 '" + stereo.string() + "'"));
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -ac 1 "
                           "-c:a mp2 -b:a 96k -f mp2 '" + mono.string() + "'"));
    auto a = ReadWholeFile(stereo), b = ReadWholeFile(mono);
    std::filesystem::remove(stereo);
    std::filesystem::remove(mono);
    Pipeline p(AUDIO_MODE_MPEG);
    p.Feed(a);
    p.Feed(b);
    p.Feed(a);
    p.Finish();
    // One setup for the first format and one for each change: stereo, mono, stereo.
    EXPECT_EQ(p.state.stats.nPcmRingSetups, 3u);
    EXPECT_EQ(p.state.stats.nMpaFramesRefused, 0u);
    // Half a second is 24000 samples, or about 21 frames of 1152, and three files are fed.
    EXPECT_GT(p.state.stats.nMpaFrames, 60u);
    EXPECT_FALSE(p.state.stats.bAudioSwitchedOff);
}

TEST(AudioPipeline, DamagedMpegFrameIsDroppedWithoutResettingTheRing) {
    TSA_REQUIRE_DATA("test-025.ts");
    auto es = CaptureAudio("test-025.ts", 0x1001, AUDIO_MODE_MPEG);
    // Damage the allocation of the 5th frame (576-byte frames from the start):
    // all allocations at their maximum need far more bits than the frame has.
    ASSERT_EQ(es[0], 0xFF);
    // The fifth frame starts at byte 2304. Its 4 header bytes are spared, so it is still
    // recognised as a frame and fails only when its content is decoded.
    for (int i = 4; i < 40; ++i)
        es[4 * 576 + static_cast<std::size_t>(i)] = 0xFF;
    Pipeline p(AUDIO_MODE_MPEG);
    p.Feed(es);
    p.Finish();
    EXPECT_EQ(p.state.stats.nMpaFramesRefused, 1u);
    EXPECT_EQ(p.state.stats.nPcmRingSetups, 1u);
    EXPECT_GE(p.state.stats.nMpaFrames, 119u);
}

TEST(AudioPipeline, HeaderOneByteBeforeTheExpectedEndIsFound) {
    TSA_REQUIRE_DATA("test-025.ts");
    auto es = CaptureAudio("test-025.ts", 0x1001, AUDIO_MODE_MPEG);
    // Drop the last byte of the first frame: the second header now begins
    // in what the assembly takes for the first frame's last byte.
    std::vector<std::uint8_t> shifted(es.begin(), es.begin() + 575);
    // Five whole frames follow the 575 bytes, 3455 bytes in all. The expected count of 6 includes
    // the shortened frame.
    shifted.insert(shifted.end(), es.begin() + 576, es.begin() + 576 * 6);
    Pipeline p(AUDIO_MODE_MPEG);
    p.Feed(shifted);
    p.Finish();
    EXPECT_EQ(p.state.stats.nMpaFrames, 6u);
}

TEST(AudioPipeline, OtherSampleRateIsRefusedOnceTheOutputRuns) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    auto path = std::filesystem::temp_directory_path() / ("velin-rate-" + std::to_string(::getpid()) + ".mp2");
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.3 -ac 2 "
                           "-c:a mp2 -b:a 192k -f mp2 '" + path.string() + "'"));
    auto other = ReadWholeFile(path);
    std::filesystem::remove(path);
    TSA_REQUIRE_DATA("test-025.ts");
    auto es = CaptureAudio("test-025.ts", 0x1001, AUDIO_MODE_MPEG);
    Pipeline p(AUDIO_MODE_MPEG);
    // Ten frames at 48 kHz go first, so that the driver has fixed its rate before the 44.1 kHz
    // stream arrives.
    p.Feed(std::vector<std::uint8_t>(es.begin(), es.begin() + 576 * 10));
    p.Feed(other);
    p.Finish();
    EXPECT_EQ(p.state.stats.nMpaFrames, 10u);
    // 0.3 s at 44.1 kHz is 13230 samples, or more than 11 frames of 1152.
    EXPECT_GT(p.state.stats.nMpaFramesRefused, 5u);
}

TEST(AudioPipeline, DeadOutputSwitchesAudioOffInsteadOfFreezing) {
    TSA_REQUIRE_DATA("test-025.ts");
    auto es = CaptureAudio("test-025.ts", 0x1001, AUDIO_MODE_MPEG);
    Pipeline p(AUDIO_MODE_MPEG, /*withVideo=*/false);
    p.ao.failPlay = true;
    p.Feed(es);  // returns: every wait of the decoder is bounded
    // Both flags are checked before Finish, which would itself clear g_bAudioEnabled. Here it runs
    // only from the destructor.
    EXPECT_TRUE(p.state.stats.bAudioSwitchedOff);
    EXPECT_FALSE(p.state.g_bAudioEnabled);
    EXPECT_LT(p.state.stats.nMpaFrames, 20u);
}

}  // namespace

namespace {

TEST(AudioPipeline, Ac3PcmIsFourTimesTheReferenceDecode) {
    TSA_REQUIRE_DATA("test-151.ac3.dvb.ts");
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    auto es = CaptureAudio("test-151.ac3.dvb.ts", 0x34, AUDIO_MODE_AC3);
    auto esPath = std::filesystem::temp_directory_path() / ("velin-ac3-" + std::to_string(::getpid()) + ".ac3");
    auto refPath = std::filesystem::temp_directory_path() / ("velin-ac3-" + std::to_string(::getpid()) + ".f32");
    WriteWholeFile(esPath, es);
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f ac3 -i '" + esPath.string() + "' -ac 2 -f f32le '" +
                           refPath.string() + "'"));
    auto refBytes = ReadWholeFile(refPath);
    std::filesystem::remove(esPath);
    std::filesystem::remove(refPath);
    std::vector<float> reference(refBytes.size() / 4);
    std::memcpy(reference.data(), refBytes.data(), reference.size() * 4);

    Pipeline p(AUDIO_MODE_AC3);
    p.Feed(es);
    p.Finish();
    // The two decoders dither unallocated mantissas with their own noise, so
    // the comparison is by gain and relative error over the unclipped samples.
    const auto& ours = p.ao.played;
    std::size_t n = std::min(ours.size(), reference.size());
    ASSERT_GT(n, 200000u);
    double cross = 0, refEnergy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The reference is scaled to 16-bit steps: 0.1 becomes 3276.8 and should meet about 13107
        // in our output.
        double r = reference[i] * 32768.0;
        // Samples that reach or nearly reach the 16-bit limit after the factor 4 are left out, as
        // clipping would falsify the gain. The second loop needs the same condition to judge the
        // same samples.
        if (std::fabs(4.0 * r) >= 32000.0)
            continue;
        cross += ours[i] * r;
        refEnergy += r * r;
    }
    ASSERT_GT(refEnergy, 0.0);
    // This is the least-squares gain: if each of our samples were exactly 4 * r, the quotient
    // would be 4.
    const double gain = cross / refEnergy;
    double error = 0, energy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double r = reference[i] * 32768.0;
        if (std::fabs(4.0 * r) >= 32000.0)
            continue;
        // The error is taken against a factor of exactly 4, not the measured gain, so a wrong gain
        // raises it too.
        double d = ours[i] - 4.0 * r;
        error += d * d;
        energy += 16.0 * r * r;
    }
    const double relative = std::sqrt(error / energy);
    EXPECT_NEAR(gain, 4.0, 0.02);
    EXPECT_LT(relative, 0.01);
    const double rms = std::sqrt(error / static_cast<double>(n));
    RecordProperty("rms_lsb", std::to_string(rms));
}

}  // namespace

namespace {

TEST(AudioOutput, SdlDriverKeepsItsRateAndStereoFlags) {
    // The driver table ends with an entry whose name is null.
    ASSERT_STREQ(aoDrivers()[0].name, "sdl");
    EXPECT_EQ(aoDrivers()[1].name, nullptr);
    auto ao = aoDrivers()[0].open();
    ASSERT_TRUE(ao);
    int flags = 0;
    float level = 0, bias = 0;
    ASSERT_EQ(ao->Setup(48000, flags, level, bias), 0);
    EXPECT_EQ(flags, AO_FLAGS_STEREO);
    EXPECT_EQ(level, 1.0f);
    EXPECT_EQ(bias, 384.0f);
    ao->SetBlockFormat(PCM_CHANNELS_STEREO, 1152);
    // 1152 samples for each of two channels.
    std::vector<float> block(2304, 0.25f);
    EXPECT_EQ(ao->Play(AO_FLAGS_STEREO | AO_FLAGS_ADJUST_LEVEL, block.data()), 0);
    // Stereo and Dolby surround may follow each other; mono may not.
    EXPECT_EQ(ao->Play(AO_FLAGS_DOLBY, block.data()), 0);
    EXPECT_EQ(ao->Play(AO_FLAGS_STEREO, block.data()), 0);
    EXPECT_EQ(ao->Play(1, block.data()), 1);
    // Once playing, the sample rate is fixed.
    EXPECT_EQ(ao->Setup(44100, flags, level, bias), 1);
    EXPECT_EQ(ao->Setup(48000, flags, level, bias), 0);
    ao->Abort();
    EXPECT_EQ(ao->Close(), 0);
}

}  // namespace
