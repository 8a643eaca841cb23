/*
 * Copies the fields of a raw status block into RfFigures and formats them as text. The raw
 * integers are scaled to their display units in double at the moment of formatting, so the
 * structure keeps the values as they arrived. The functions share no state and can be called in
 * any order.
 */
#include "core/RfFigures.h"

#include <cstdio>
#include <cstring>

namespace {

// Text beyond 95 bytes is cut. The arguments go through a C variadic call, so strings must be
// passed as char pointers.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[96];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

// memcpy reads the fields without asking for an aligned block. Bytes 12, 13 and 20 to 23 are not
// read.
RfFigures DecodeRfStatus(const std::array<std::uint8_t, 52>& block) {
    RfFigures f;
    std::memcpy(&f.lock, &block[0], 4);
    std::memcpy(&f.snr, &block[4], 4);
    std::memcpy(&f.ebno, &block[8], 4);
    std::uint16_t level = 0;
    std::memcpy(&level, &block[14], 2);
    // The 16-bit word holds two figures: 0x4150 gives level 0x50, which is 80, and flag 0x41.
    f.level = static_cast<std::uint8_t>(level & 0xFF);
    f.levelFlag = static_cast<std::uint8_t>(level >> 8);
    std::memcpy(&f.ber, &block[16], 4);
    std::memcpy(&f.mer, &block[24], 4);
    std::memcpy(&f.evm, &block[28], 4);
    std::memcpy(&f.totalPackets, &block[32], 4);
    std::memcpy(&f.correctedPackets, &block[36], 4);
    std::memcpy(&f.errorPackets, &block[40], 4);
    std::memcpy(&f.frequencyKHz, &block[44], 4);
    std::memcpy(&f.symbolRate, &block[48], 4);
    return f;
}

double BerFraction(std::uint32_t berUnits) { return static_cast<double>(berUnits) * 1e-8; }
double MerDb(std::int32_t merThousandths) { return static_cast<double>(merThousandths) / 1000.0; }

std::string FormatSnrNumber(double snr) { return Format("%5.3f", snr); }
std::string FormatMerNumber(std::int32_t mer) { return Format("%4.2f", MerDb(mer)); }
std::string FormatBerNumber(std::uint32_t ber) { return Format("%5.4e", BerFraction(ber)); }

std::string RfSnrText(const RfFigures& f) { return FormatSnrNumber(f.snr) + " dB"; }
std::string RfEbnoText(const RfFigures& f) { return Format(" %5.3f dB", static_cast<double>(f.ebno)); }

std::string RfLevelText(const RfFigures& f) {
    const int level = f.level;
    switch (f.levelFlag) {
    case 0: return Format(" %d dBuv", level);
    case 0x41: return Format("%d dBuv>上边界", level);
    case 0x40: return Format("%d dBuv<下边界", level);
    // Any other flag is itself the tolerance: level 60 with flag 3 reads "60 dBuv±3 dBuV".
    default: return Format("%d dBuv±%d dBuV", level, static_cast<int>(f.levelFlag));
    }
}

std::string RfMerText(const RfFigures& f) { return FormatMerNumber(f.mer) + " dB"; }
std::string RfBerText(const RfFigures& f) { return " " + FormatBerNumber(f.ber); }
// The space flag puts a blank where a minus sign would stand: 1500 gives " 1.50 %".
std::string RfEvmText(const RfFigures& f) { return Format("% 4.2f", static_cast<double>(f.evm) / 1000.0) + " %"; }
std::string RfFrequencyText(const RfFigures& f) {
    return Format("%8.4f MHz", static_cast<double>(f.frequencyKHz) / 1000.0);
}
std::string RfSymbolRateText(const RfFigures& f) {
    return Format(" %6.2f KSymb/s", static_cast<double>(f.symbolRate) / 1000.0);
}

int SignalQualityPercent(const RfFigures& f) {
    if (f.lock == 0)
        return 0;
    // Widened to 64 bits so that b + c cannot overflow.
    const std::int64_t a = f.totalPackets, b = f.correctedPackets, c = f.errorPackets;
    double q = 0;
    if (a == 0)
        q = 0.59;
    else if (a > b + c)
        q = 1.0 - (0.3 * static_cast<double>(b) + static_cast<double>(c)) / static_cast<double>(a);
    else if (a < b + c)
        q = 0.01;
    const double percent = q * 100.0;
    // Written as a negation so that NaN would also end as 0 and never reach the cast.
    if (!(percent > 0))
        return 0;
    return percent >= 100 ? 100 : static_cast<int>(percent);
}

std::string TuneBerText(std::uint32_t ber) { return Format("%e", BerFraction(ber)); }

std::string RfSummaryLine(const RfFigures& f) {
    return Format("rf locked %d level %d mer %s ber %s snr %s", f.lock != 0 ? 1 : 0, static_cast<int>(f.level),
                  FormatMerNumber(f.mer).c_str(), FormatBerNumber(f.ber).c_str(),
                  FormatSnrNumber(f.snr).c_str());
}
