// Tables typed from ISO/IEC 11172-3 (Annex B) and ISO/IEC 13818-3.

#include "player/MpaTables.h"

#include <cmath>

namespace mpa {

// Both end columns hold 0, so a lookup that yields 0 covers index 15 as well as free format. The
// middle index is the layer minus one: index 8 with ID 1 gives 256 in row 0 (Layer I) but 128 in
// row 1 (Layer II).
const std::uint16_t kBitrateKbps[2][2][16] = {
    {
        // ID 1 (ISO/IEC 11172-3), Layer I and Layer II
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    },
    {
        // ID 0 (ISO/IEC 13818-3 lower sampling frequencies), Layer I and Layer II
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
};

// The columns follow the header code and are not sorted by rate. Each lower rate is half of the
// one above it: code 1 is 48000 with ID 1 and 24000 with ID 0.
const std::uint32_t kSampleRateHz[2][4] = {
    {44100, 48000, 32000, 0},
    {22050, 24000, 16000, 0},
};

namespace {

// Quantisation classes of the allocation rows (levels per allocation value).
constexpr AllocRow kRow4Low{4, {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}};
// The levels follow no single formula: value 14 gives 8191 and value 15 jumps to 65535, so they
// have to be looked up.
constexpr AllocRow kRow4Mid{4, {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}};
// A 3-bit field reaches values 0 to 7. The remaining eight entries are zero from aggregate
// initialisation, which reads as no levels.
constexpr AllocRow kRow3High{3, {0, 3, 5, 7, 9, 15, 31, 65535}};
constexpr AllocRow kRow2Top{2, {0, 3, 5, 65535}};
// Tables c and d (low bit rates).
constexpr AllocRow kRow4LowRate{4, {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}};
// There is no 7-level class here: value 3 means 9 levels where kRow3High gives 7, so the two 3-bit
// rows cannot be exchanged.
constexpr AllocRow kRow3LowRate{3, {0, 3, 5, 9, 15, 31, 63, 127}};
// Table B.1 of ISO/IEC 13818-3.
constexpr AllocRow kRow4Lsf{4, {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383}};
constexpr AllocRow kRow3Lsf{3, {0, 3, 5, 9, 15, 31, 63, 127}};
// Rows 11 to 29 of the Lsf table use this row, so those subbands get at most 9 levels.
constexpr AllocRow kRow2Lsf{2, {0, 3, 5, 9}};

// Tables a and b share their first 27 rows: 0-2, 3-10, 11-22, 23-26 (b adds 27-29).
const AllocRow* const kRowsAB[30] = {
    &kRow4Low,  &kRow4Low,  &kRow4Low,  &kRow4Mid,  &kRow4Mid,  &kRow4Mid,  &kRow4Mid,  &kRow4Mid,
    &kRow4Mid,  &kRow4Mid,  &kRow4Mid,  &kRow3High, &kRow3High, &kRow3High, &kRow3High, &kRow3High,
    &kRow3High, &kRow3High, &kRow3High, &kRow3High, &kRow3High, &kRow3High, &kRow3High, &kRow2Top,
    &kRow2Top,  &kRow2Top,  &kRow2Top,  &kRow2Top,  &kRow2Top,  &kRow2Top,
};
// Tables c and d: 0-1, then 2-7 (c) or 2-11 (d).
const AllocRow* const kRowsCD[12] = {
    &kRow4LowRate, &kRow4LowRate, &kRow3LowRate, &kRow3LowRate, &kRow3LowRate, &kRow3LowRate,
    &kRow3LowRate, &kRow3LowRate, &kRow3LowRate, &kRow3LowRate, &kRow3LowRate, &kRow3LowRate,
};
// Table B.1: 0-3, 4-10, 11-29.
const AllocRow* const kRowsLsf[30] = {
    &kRow4Lsf, &kRow4Lsf, &kRow4Lsf, &kRow4Lsf, &kRow3Lsf, &kRow3Lsf, &kRow3Lsf, &kRow3Lsf,
    &kRow3Lsf, &kRow3Lsf, &kRow3Lsf, &kRow2Lsf, &kRow2Lsf, &kRow2Lsf, &kRow2Lsf, &kRow2Lsf,
    &kRow2Lsf, &kRow2Lsf, &kRow2Lsf, &kRow2Lsf, &kRow2Lsf, &kRow2Lsf, &kRow2Lsf, &kRow2Lsf,
    &kRow2Lsf, &kRow2Lsf, &kRow2Lsf, &kRow2Lsf, &kRow2Lsf, &kRow2Lsf,
};

// Table 3-B.3, D[0..256] in units of 2^-16 (every coefficient of the table is
// such a multiple). The rest follows from the symmetry of the prototype
// filter, D[i] = h[i] * (-1)^floor(i/64) with h[512 - i] = h[i].
constexpr std::int32_t kWindowHalf[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,
    -4,     -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,
    -16,    -17,    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,    -41,    -45,    -49,
    -53,    -58,    -63,    -68,    -73,    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,
    -132,   -139,   -147,   -154,   -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   -213,
    -218,   -222,   -225,   -227,   -228,   -228,   -227,   -224,   -221,   -215,   -208,   -200,   -189,
    -177,   -163,   -146,   -127,   -106,   -83,    -57,    -29,    2,      36,     72,     111,    153,
    197,    244,    294,    347,    401,    459,    519,    581,    645,    711,    779,    848,    919,
    991,    1064,   1137,   1210,   1283,   1356,   1428,   1498,   1567,   1634,   1698,   1759,   1817,
    1870,   1919,   1962,   2001,   2032,   2057,   2075,   2085,   2087,   2080,   2063,   2037,   2000,
    1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,    794,    605,    402,
    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,  -3004,  -3351,
    -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,  -7910,
    -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,  -9966,  -9935,
    -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  -6574,  -5959,  -5288,
    -4561,  -3776,  -2935,  -2037,  -1082,  -70,    998,    2122,   3300,   4533,   5818,   7154,   8540,
    9975,   11455,  12980,  14548,  16155,  17799,  19478,  21189,  22929,  24694,  26482,  28289,  30112,
    31947,  33791,  35640,  37489,  39336,  41176,  43006,  44821,  46617,  48390,  50137,  51853,  53534,
    55178,  56778,  58333,  59838,  61289,  62684,  64019,  65290,  66494,  67629,  68692,  69679,  70590,
    71420,  72169,  72835,  73415,  73908,  74313,  74630,  74856,  74992,  75038,
};

}  // namespace

// Stops after row 26 of the shared array. The allocation fields of one channel then take 11 * 4 +
// 12 * 3 + 4 * 2 = 88 bits; table B adds three 2-bit rows for 94.
const AllocTable kAllocTableA{27, kRowsAB};
const AllocTable kAllocTableB{30, kRowsAB};
// The limit ends the table, not the array: 8 of the 12 rows, or 2 * 4 + 6 * 3 = 26 bits for one
// channel.
const AllocTable kAllocTableC{8, kRowsCD};
const AllocTable kAllocTableD{12, kRowsCD};
const AllocTable kAllocTableLsf{30, kRowsLsf};

// The window is computed on the first call. Initialisation of a local static runs once even when
// threads call together, and the reference stays valid until the program exits.
const std::array<float, 512>& SynthesisWindow() {
    static const std::array<float, 512> window = [] {
        std::array<float, 512> d{};
        for (int i = 0; i < 512; ++i) {
            // The upper half is mirrored around entry 256, which is used once: i = 257 reads entry
            // 255 and i = 511 reads entry 1.
            int h = i <= 256 ? kWindowHalf[i] : kWindowHalf[512 - i];
            // The stored half is used as h, so odd blocks of 64 change sign here: i = 64 reads
            // -213 and yields +213 / 65536, about 0.00325.
            int sign = ((i / 64) & 1) ? -1 : 1;
            d[static_cast<std::size_t>(i)] = static_cast<float>(sign * h) / 65536.0f;
        }
        return d;
    }();
    return window;
}

const std::array<float, 64>& ScaleFactors() {
    static const std::array<float, 64> factors = [] {
        std::array<float, 64> f{};
        // All 64 values of a six-bit index are covered. Three steps halve the factor: i = 0 gives
        // 2.0, i = 3 gives 1.0 and i = 63 gives 2^-20.
        for (int i = 0; i < 64; ++i)
            f[static_cast<std::size_t>(i)] = static_cast<float>(2.0 * std::pow(2.0, -i / 3.0));
        return f;
    }();
    return factors;
}

}  // namespace mpa
