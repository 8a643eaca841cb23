#pragma once
// The RF status block of the cable demodulator (52 bytes in host order, as
// the device poll stores it in the engine) read into named figures, and the
// texts they are shown with. The RF view, the tuning dialog and the driver
// format through these functions, so that a figure reads the same
// everywhere.
//
// Arithmetic is done in double: a float 0.59 times 100 truncates to 58.

#include <array>
#include <cstdint>
#include <string>

struct RfFigures {
    std::uint32_t lock = 0;            // non-zero: the demodulator is locked
    float snr = 0;                     // dB
    float ebno = 0;                    // dB
    std::uint8_t level = 0;            // dBuV
    std::uint8_t levelFlag = 0;        // 0 exact, 0x40 below range, 0x41 above range, else the tolerance
    std::uint32_t ber = 0;             // units of 1e-8
    std::int32_t mer = 0;              // thousandths of a dB
    std::int32_t evm = 0;              // thousandths of a per cent
    std::int32_t totalPackets = 0;
    std::int32_t correctedPackets = 0;
    std::int32_t errorPackets = 0;
    std::int32_t frequencyKHz = 0;
    std::int32_t symbolRate = 0;       // symbols per second
};

RfFigures DecodeRfStatus(const std::array<std::uint8_t, 52>& block);

// The bit error rate as a fraction (units of 1e-8 times 1e-8).
double BerFraction(std::uint32_t berUnits);
double MerDb(std::int32_t merThousandths);

// The numbers as the RF view shows them, without their units.
std::string FormatSnrNumber(double snr);          // "%5.3f"
std::string FormatMerNumber(std::int32_t mer);    // "%4.2f" of dB
std::string FormatBerNumber(std::uint32_t ber);   // "%5.4e" of the fraction

// The value texts of the RF view's panel.
std::string RfSnrText(const RfFigures& f);        // "32.500 dB"
std::string RfEbnoText(const RfFigures& f);       // " 30.250 dB"
std::string RfLevelText(const RfFigures& f);      // by the level flag
std::string RfMerText(const RfFigures& f);        // "35.25 dB"
std::string RfBerText(const RfFigures& f);        // " 1.2000e-07"
std::string RfEvmText(const RfFigures& f);        // " 1.50 %"
std::string RfFrequencyText(const RfFigures& f);  // "730.0000 MHz"
std::string RfSymbolRateText(const RfFigures& f); // " 6875.00 KSymb/s"

// The tuning dialog's signal quality bar, 0..100: 0 when not locked;
// computed from the total, corrected and error packet counts.
int SignalQualityPercent(const RfFigures& f);
// The tuning dialog's bit error rate, "%e" of the fraction.
std::string TuneBerText(std::uint32_t ber);

// "rf locked N level X mer X ber X snr X": the driver's summary line.
std::string RfSummaryLine(const RfFigures& f);
