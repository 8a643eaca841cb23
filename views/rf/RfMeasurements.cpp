#include "views/rf/RfMeasurements.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

void CRfMeasurements::Update(const RfFigures& figures) {
    m_current = figures;
    m_snr.Add(figures.snr);
    m_ber.Add(figures.ber);
    if (SnrLow())
        ++m_snrAlarms;
    if (BerHigh())
        ++m_berAlarms;
    if (MerLow())
        ++m_merAlarms;
    // Only a change from exactly 1 to 0 is a loss of lock.
    if (m_lastLock == 1 && figures.lock == 0)
        ++m_lockLosses;
    m_lastLock = figures.lock;
}

void CRfMeasurements::Reset() {
    m_current = RfFigures();
    m_ber.Clear();
    m_snr.Clear();
    m_snrAlarms = m_berAlarms = m_merAlarms = m_lockLosses = 0;
    m_lastLock = 0;
}

void CRfMeasurements::SetThresholds(float snr, std::uint32_t ber, std::int32_t mer) {
    m_snrThreshold = snr;
    m_berThreshold = ber;
    m_merThreshold = mer;
    m_snrAlarms = m_berAlarms = m_merAlarms = 0;
}

namespace {
RfLamp Lamp(bool now) { return now ? RfLamp::AlarmNow : RfLamp::Normal; }
}  // namespace

RfLamp CRfMeasurements::SnrLamp() const { return Lamp(HaveStatus() && SnrLow()); }
RfLamp CRfMeasurements::BerLamp() const { return Lamp(HaveStatus() && BerHigh()); }
RfLamp CRfMeasurements::MerLamp() const { return Lamp(HaveStatus() && MerLow()); }
RfLamp CRfMeasurements::LockLamp() const { return Lamp(HaveStatus() && !Locked()); }

int BerCurveY(std::uint32_t ber, int bottom) {
    if (ber == 0)
        return bottom - 20;
    // Decades and the leading digit, in integers: no rounding on the way.
    int decades = 0;
    std::uint32_t leading = ber;
    while (leading >= 10) {
        leading /= 10;
        ++decades;
    }
    return bottom - 20 * decades - 60 - static_cast<int>(leading);
}

int SnrCurveY(float snr, int bottom) {
    // Far outside the chart either way: keep the arithmetic in range.
    const double clamped = std::isfinite(snr) ? std::fmax(-1000.0, std::fmin(1000.0, static_cast<double>(snr))) : 0.0;
    return bottom - 4 * static_cast<int>(clamped) - 12;
}

namespace {

// An entry as the C library reads it: text that is not a number reads as 0;
// a value too large for the type reads as out of range.
double ReadReal(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    return end == begin ? 0.0 : value;
}
long long ReadInteger(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin)
        return 0;
    return errno == ERANGE ? -1 : value;
}

}  // namespace

float ParseSnrThreshold(const std::string& text) {
    const double value = ReadReal(text);
    // NaN fails both comparisons and falls back too.
    return value >= 0 && value <= 50 ? static_cast<float>(value) : kDefaultSnrThreshold;
}

std::uint32_t ParseBerThreshold(const std::string& text) {
    const long long value = ReadInteger(text);
    return value >= 0 && value <= 50000000 ? static_cast<std::uint32_t>(value) : kFallbackBerThreshold;
}

std::int32_t ParseMerThreshold(const std::string& text) {
    const long long value = ReadInteger(text);
    return value >= 0 && value <= 40 ? static_cast<std::int32_t>(value) : kFallbackMerThreshold;
}

std::string FormatSnrThreshold(float snr) {
    char text[48];
    std::snprintf(text, sizeof text, "%5.3f", static_cast<double>(snr));
    return text;
}

std::string FormatBerThresholdPanel(std::uint32_t ber) { return FormatBerNumber(ber); }
