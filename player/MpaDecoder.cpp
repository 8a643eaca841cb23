#include "player/MpaDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "player/MpaTables.h"

namespace {

constexpr int kSubbands = 32;

// Dequantisation of n quantisation levels: sample = raw * 2/n - (n-1)/n.
struct Quantiser {
    // With 3 levels both multiplier and offset are 2/3, so raw 0, 1, 2 become -2/3, 0, +2/3:
    // symmetric around zero and always short of full scale.
    float multiplier = 0;
    float offset = 0;
    int bits = 0;         // bits per sample, or per code word when grouped
    int groupLevels = 0;  // 3, 5 or 9 when three samples share one code word
};

Quantiser MakeQuantiser(int levels) {
    Quantiser q;
    q.multiplier = 2.0f / static_cast<float>(levels);
    q.offset = static_cast<float>(levels - 1) / static_cast<float>(levels);
    // Grouping packs three samples into one code word because these level counts waste bits
    // singly: 3*3*3 = 27 fits 5 bits, 125 fits 7 and 729 fits 10. Other counts take the smallest
    // width that holds them, so 7 levels give 3 bits.
    switch (levels) {
    case 3: q.bits = 5; q.groupLevels = 3; break;
    case 5: q.bits = 7; q.groupLevels = 5; break;
    case 9: q.bits = 10; q.groupLevels = 9; break;
    default: {
        int bits = 0;
        while ((1 << bits) - 1 < levels)
            ++bits;
        q.bits = bits;
        break;
    }
    }
    return q;
}

// Looks up a quantiser built once on first use. The slot is the bit width b, and slots 0 and 1,
// which no width uses, hold the counts 5 and 9. Callers must not pass 0 levels; they handle
// unallocated subbands first.
const Quantiser& QuantiserFor(int levels) {
    // Every level count of the tables is 2^b - 1 (b = 2..16) or 5 or 9.
    static const std::array<Quantiser, 18> byBits = [] {
        std::array<Quantiser, 18> table{};
        for (int b = 2; b <= 16; ++b)
            table[static_cast<std::size_t>(b)] = MakeQuantiser((1 << b) - 1);
        table[0] = MakeQuantiser(5);
        table[1] = MakeQuantiser(9);
        return table;
    }();
    if (levels == 5)
        return byBits[0];
    if (levels == 9)
        return byBits[1];
    // 5 and 9 had to be caught above, as this search would round them up to widths 3 and 4, the
    // slots for 7 and 15 levels.
    int b = 0;
    while ((1 << b) - 1 < levels)
        ++b;
    return byBits[static_cast<std::size_t>(b)];
}

// First subband whose samples are shared by both channels. Only mode 1 (joint stereo) shares:
// extensions 0 to 3 give 4, 8, 12 and 16, capped at the number of coded subbands. In other modes
// the bound equals the limit, so nothing is shared.
int JointBound(const MpaFrameInfo& info, int limit) {
    if (info.nMode != 1)
        return limit;
    return std::min(limit, (info.nModeExtension + 1) * 4);
}

const mpa::AllocTable& mpaSelectAllocTable(const MpaFrameInfo& info) {
    if (info.bLsf)
        return mpa::kAllocTableLsf;
    // The choice depends on the rate per channel, not the total: 192 kbit/s is 96 per channel in
    // stereo, which selects table A at 48000 Hz and B at other rates, while 128 kbit/s stereo is
    // 64 and selects A.
    int perChannel = info.nBitrateKbps / info.Channels();
    bool freeFormat = info.nBitrateIndex == 0;
    if (!freeFormat && perChannel <= 48)
        return info.nSampleRate == 32000 ? mpa::kAllocTableD : mpa::kAllocTableC;
    if (!freeFormat && perChannel <= 80)
        return mpa::kAllocTableA;
    return info.nSampleRate == 48000 ? mpa::kAllocTableA : mpa::kAllocTableB;
}

// Unnormalised DCT-II of N points, X[m] = sum x[k] cos(pi m (2k+1) / 2N), by
// the even/odd split into two N/2-point transforms.
template <int N>
struct Dct {
    static void Run(const float* in, float* out) {
        float even[N / 2], odd[N / 2], evenOut[N / 2], oddOut[N / 2];
        for (int k = 0; k < N / 2; ++k) {
            // Sums of mirrored inputs give the even outputs directly. The differences, divided by
            // twice a cosine, give a half-size transform whose neighbouring terms add up to the
            // odd outputs.
            even[k] = in[k] + in[N - 1 - k];
            odd[k] = (in[k] - in[N - 1 - k]) * Factors()[k];
        }
        Dct<N / 2>::Run(even, evenOut);
        Dct<N / 2>::Run(odd, oddOut);
        for (int m = 0; m < N / 2; ++m) {
            out[2 * m] = evenOut[m];
            // The term past the end is zero, because a DCT-II of N/2 points vanishes at index N/2.
            out[2 * m + 1] = oddOut[m] + (m + 1 < N / 2 ? oddOut[m + 1] : 0.0f);
        }
    }
    static const std::array<float, N / 2>& Factors() {
        // The angles stay below pi/2, so the cosine never reaches zero. For N = 2 the single
        // factor is 1 / (2 cos(pi/4)), about 0.707.
        static const std::array<float, N / 2> factors = [] {
            std::array<float, N / 2> f{};
            for (int k = 0; k < N / 2; ++k)
                f[static_cast<std::size_t>(k)] =
                    static_cast<float>(1.0 / (2.0 * std::cos(M_PI * (2 * k + 1) / (2.0 * N))));
            return f;
        }();
        return factors;
    }
};
template <>
struct Dct<1> {
    // Ends the recursion: with one point the only cosine is cos 0 = 1.
    static void Run(const float* in, float* out) { out[0] = in[0]; }
};

void mpaDct32(const float* subbands, float* dct) { Dct<32>::Run(subbands, dct); }

}  // namespace

// Returns 0 and fills info for a playable header, else 1. info is written only after the last
// check, so a rejected header leaves the caller's previous values intact.
int mpaSyncFrame(std::uint32_t header, MpaFrameInfo& info) {
    if ((header >> 20) != 0xFFF)
        return 1;
    int id = (header >> 19) & 1;
    int layerBits = (header >> 17) & 3;
    if (layerBits != 3 && layerBits != 2)  // Layer III and the reserved layer
        return 1;
    int layer = 4 - layerBits;
    int bitrateIndex = (header >> 12) & 15;
    // Free format carries no frame length in its header; it is not played.
    if (bitrateIndex == 0 || bitrateIndex == 15)
        return 1;
    int sampleIndex = (header >> 10) & 3;
    if (sampleIndex == 3)
        return 1;
    int mode = (header >> 6) & 3;
    // MPEG-1 Layer II forbids some pairs of bitrate and mode: the highest rates in mono and
    // certain low ones with two channels. Rejecting them also weeds out sync patterns that occur
    // by chance in the data.
    if (id == 1 && layer == 2) {
        if (mode == 3 ? bitrateIndex > 10
                      : (bitrateIndex == 1 || bitrateIndex == 2 || bitrateIndex == 3 || bitrateIndex == 5))
            return 1;
    }
    bool lsf = id == 0;
    int bitrate = mpa::kBitrateKbps[lsf][layer - 1][bitrateIndex];
    int rate = static_cast<int>(mpa::kSampleRateHz[lsf][sampleIndex]);
    bool padding = (header >> 9) & 1;
    int length = layer == 1 ? 4 * (12000 * bitrate / rate) + (padding ? 4 : 0)
                            : 144000 * bitrate / rate + (padding ? 1 : 0);
    if (length > MPA_MAX_FRAME_BYTES)
        return 1;
    info.nLayer = layer;
    info.bLsf = lsf;
    // The header bit is inverted: 0 means that a 16-bit CRC follows the header.
    info.bProtected = ((header >> 16) & 1) == 0;
    info.nBitrateIndex = bitrateIndex;
    info.nBitrateKbps = bitrate;
    info.nSampleRate = rate;
    info.nMode = mode;
    info.nModeExtension = (header >> 4) & 3;
    info.nFrameLength = length;
    info.bTwoChannels = mode != 3;
    return 0;
}

int mpaSubbandLimit(const MpaFrameInfo& info) { return mpaSelectAllocTable(info).sblimit; }

// Clears the filter history and ring position together. Otherwise the previous sound would leak
// into the next 15 synthesis steps, as each output block mixes 16 vectors.
void MpaDecoder::Reset() {
    std::memset(m_synthesis, 0, sizeof m_synthesis);
}

int MpaDecoder::mpaDecodeFrame(std::span<const std::uint8_t> frame, const MpaFrameInfo& info, float* out) {
    if (static_cast<int>(frame.size()) < info.nFrameLength || info.nFrameLength < MPA_HEADER_BYTES)
        return 1;
    // The reader ends with the frame: a read past it gives zeros and marks
    // the frame damaged.
    CByteReader reader(frame.first(static_cast<std::size_t>(info.nFrameLength)));
    reader.skip(MPA_HEADER_BYTES);
    if (info.bProtected)
        reader.skip(2);  // CRC, not checked
    int result = info.nLayer == 1 ? mpaLayer1(reader, info, out) : mpaLayer2(reader, info, out);
    if (result != 0 || reader.error())
        return 1;
    return 0;
}

int MpaDecoder::mpaLayer1(CByteReader& reader, const MpaFrameInfo& info, float* out) {
    const int channels = info.Channels();
    const int bound = JointBound(info, kSubbands);
    const auto& scale = mpa::ScaleFactors();
    std::uint8_t allocation[2][kSubbands] = {};
    float factor[2][kSubbands] = {};

    for (int sb = 0; sb < kSubbands; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            // Above the bound the stream holds one allocation for both channels, so channel 1
            // copies the value channel 0 has just read. Reading here would shift everything after
            // it.
            if (ch == 1 && sb >= bound) {
                allocation[1][sb] = allocation[0][sb];
                continue;
            }
            allocation[ch][sb] = static_cast<std::uint8_t>(reader.bits(4));
            // Codes 1 to 14 mean 2 to 15 bits per sample; 15 is forbidden in Layer I, and the
            // frame is given up before any synthesis.
            if (allocation[ch][sb] == 15)
                return 1;
        }
    }
    // Scale factors stay separate per channel even above the bound; that is what lets shared
    // samples sound at different levels left and right.
    for (int sb = 0; sb < kSubbands; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (allocation[ch][sb])
                factor[ch][sb] = scale[reader.bits(6)];

    float subbands[2][kSubbands];
    for (int granule = 0; granule < 12; ++granule) {
        for (int sb = 0; sb < kSubbands; ++sb) {
            for (int ch = 0; ch < channels; ++ch) {
                int a = allocation[ch][sb];
                if (a == 0) {
                    subbands[ch][sb] = 0.0f;
                    continue;
                }
                if (ch == 1 && sb >= bound)
                    continue;  // read once with channel 0 below
                const Quantiser& q = QuantiserFor((1 << (a + 1)) - 1);
                float value = static_cast<float>(reader.bits(a + 1)) * q.multiplier - q.offset;
                subbands[ch][sb] = value * factor[ch][sb];
                if (ch == 0 && channels == 2 && sb >= bound)
                    subbands[1][sb] = value * factor[1][sb];
            }
        }
        for (int ch = 0; ch < channels; ++ch)
            mpaSynthesis(ch, subbands[ch], out + granule * kSubbands * channels + ch, channels);
    }
    return 0;
}

int MpaDecoder::mpaLayer2(CByteReader& reader, const MpaFrameInfo& info, float* out) {
    const int channels = info.Channels();
    const mpa::AllocTable& table = mpaSelectAllocTable(info);
    const int limit = table.sblimit;
    const int bound = JointBound(info, limit);
    const auto& scale = mpa::ScaleFactors();
    std::uint16_t levels[2][kSubbands] = {};
    std::uint8_t scfsi[2][kSubbands] = {};
    float factor[2][kSubbands][3] = {};

    for (int sb = 0; sb < limit; ++sb) {
        const mpa::AllocRow& row = *table.rows[sb];
        for (int ch = 0; ch < channels; ++ch) {
            if (ch == 1 && sb >= bound) {
                levels[1][sb] = levels[0][sb];
                continue;
            }
            // The width of the allocation index varies by subband, and the row maps it to a level
            // count. 0 means that the subband has no selectors, scale factors or samples in the
            // stream.
            levels[ch][sb] = row.levels[reader.bits(row.nbal)];
        }
    }
    // The selectors for the whole frame precede the first scale factor, so this pass cannot be
    // merged with the next.
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (levels[ch][sb])
                scfsi[ch][sb] = static_cast<std::uint8_t>(reader.bits(2));
    for (int sb = 0; sb < limit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (!levels[ch][sb])
                continue;
            float* f = factor[ch][sb];
            // The selector tells how many factors are sent for the three parts of the frame: 0
            // sends three, 1 shares the first between parts 0 and 1, 2 sends one for the whole
            // frame, and 3 shares the second between parts 1 and 2.
            switch (scfsi[ch][sb]) {
            case 0:
                f[0] = scale[reader.bits(6)];
                f[1] = scale[reader.bits(6)];
                f[2] = scale[reader.bits(6)];
                break;
            case 1:
                f[0] = f[1] = scale[reader.bits(6)];
                f[2] = scale[reader.bits(6)];
                break;
            case 2:
                f[0] = f[1] = f[2] = scale[reader.bits(6)];
                break;
            default:
                f[0] = scale[reader.bits(6)];
                f[1] = f[2] = scale[reader.bits(6)];
                break;
            }
        }
    }

    // Twelve granules of three samples per subband; the scale factor part
    // changes every four granules.
    float subbands[2][3][kSubbands];
    for (int granule = 0; granule < 12; ++granule) {
        const int part = granule >> 2;
        for (int sb = 0; sb < kSubbands; ++sb) {
            for (int ch = 0; ch < channels; ++ch) {
                if (sb >= limit || levels[ch][sb] == 0) {
                    for (int s = 0; s < 3; ++s)
                        subbands[ch][s][sb] = 0.0f;
                    continue;
                }
                if (ch == 1 && sb >= bound) {
                    // Samples read once for both channels: the values before
                    // scaling were kept in channel 1's slots by channel 0.
                    continue;
                }
                const Quantiser& q = QuantiserFor(levels[ch][sb]);
                float value[3];
                if (q.groupLevels) {
                    auto code = static_cast<unsigned>(reader.bits(q.bits));
                    // The first sample is the lowest digit in base groupLevels. With 3 levels,
                    // code 17 splits into 2, 2, 1, which dequantise to 2/3, 2/3 and 0.
                    for (int s = 0; s < 3; ++s) {
                        value[s] = static_cast<float>(code % static_cast<unsigned>(q.groupLevels)) * q.multiplier -
                                   q.offset;
                        code /= static_cast<unsigned>(q.groupLevels);
                    }
                } else {
                    for (int s = 0; s < 3; ++s)
                        value[s] = static_cast<float>(reader.bits(q.bits)) * q.multiplier - q.offset;
                }
                for (int s = 0; s < 3; ++s) {
                    // For a shared subband, channel 0's pass also fills channel 1's slot, scaled
                    // by channel 1's own factor; channel 1's pass then leaves it alone.
                    subbands[ch][s][sb] = value[s] * factor[ch][sb][part];
                    if (ch == 0 && channels == 2 && sb >= bound)
                        subbands[1][s][sb] = value[s] * factor[1][sb][part];
                }
            }
        }
        // Synthesis must run in time order, as each call adds one vector to the channel's history.
        // In stereo, granule 2 with s = 1 is step 7 and starts at float 7 * 64 = 448.
        for (int s = 0; s < 3; ++s) {
            float* dst = out + (granule * 3 + s) * kSubbands * channels;
            for (int ch = 0; ch < channels; ++ch)
                mpaSynthesis(ch, subbands[ch][s], dst + ch, channels);
        }
    }
    return 0;
}

void MpaDecoder::mpaSynthesis(int channel, const float* subbands, float* out, int stride) {
    Synthesis& state = m_synthesis[channel];
    // Steps the 16-vector ring back by one (0 wraps to 15), overwriting the oldest vector. The
    // newest is then at pos and older ones follow at pos + 1, pos + 2 and so on, without moving
    // any data.
    state.pos = (state.pos + 15) & 15;
    float dct[kSubbands];
    mpaDct32(subbands, dct);
    // The matrixing V[i] = sum S[k] cos((16 + i)(2k + 1) pi / 64) follows
    // from the 32-point DCT by the symmetries of the cosine.
    float* v = state.v[state.pos];
    // v[i] is DCT term 16 + i. Term 32 is zero, terms 33 to 63 mirror 31 to 1 with the sign
    // flipped, and terms from 64 on repeat from 0, negated.
    for (int i = 0; i < 16; ++i)
        v[i] = dct[i + 16];
    v[16] = 0.0f;
    for (int i = 17; i < 48; ++i)
        v[i] = -dct[48 - i];
    for (int i = 48; i < 64; ++i)
        v[i] = -dct[i - 48];

    // U[64i + j] = V[128i + j], U[64i + 32 + j] = V[128i + 96 + j]; the
    // output is the sum over i of U * D at j + 32i.
    const auto& d = mpa::SynthesisWindow();
    float sum[kSubbands] = {};
    for (int i = 0; i < 8; ++i) {
        // Even-numbered vectors by age supply their first half and odd-numbered ones their second
        // half, the + 32. The mask wraps the age around the ring.
        const float* even = state.v[(state.pos + 2 * i) & 15];
        const float* odd = state.v[(state.pos + 2 * i + 1) & 15] + 32;
        const float* dEven = d.data() + 64 * i;
        const float* dOdd = dEven + 32;
        for (int j = 0; j < kSubbands; ++j)
            sum[j] += even[j] * dEven[j] + odd[j] * dOdd[j];
    }
    // stride is the channel count, so the channels interleave. Clamping is needed because the
    // filter sum can exceed full scale on loud material.
    for (int j = 0; j < kSubbands; ++j)
        out[j * stride] = std::clamp(sum[j], -1.0f, 1.0f);
}
