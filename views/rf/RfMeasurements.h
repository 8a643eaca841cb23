#pragma once
// What the RF view keeps of the measurements, without a window: the last
// 100 bit error rates and signal-to-noise ratios, the alarm counts against
// their thresholds, the losses of lock, the lamp states and the heights of
// the curve points. The view draws from it; tests call it directly.

#include <array>
#include <cstdint>
#include <string>

#include "core/RfFigures.h"

inline constexpr int kRfHistorySize = 100;

// The lamp pictures: no alarm, an alarm now. A lamp shows the state of the
// latest status only (the alarm counts keep the history), so that it never
// contradicts the counts climbing next to it.
enum class RfLamp { Normal = 606, AlarmNow = 607 };

// The default thresholds, and those an out-of-range entry falls back to.
inline constexpr float kDefaultSnrThreshold = 31.5f;
inline constexpr std::uint32_t kDefaultBerThreshold = 5000;   // 5.0e-5
inline constexpr std::int32_t kDefaultMerThreshold = 20;
inline constexpr std::uint32_t kFallbackBerThreshold = 5000;
inline constexpr std::int32_t kFallbackMerThreshold = 30;

template <typename T>
struct RfHistory {
    std::array<T, kRfHistorySize> values{};
    std::uint16_t writePosition = 0;   // 1..100 once written
    std::uint16_t fill = 0;            // at most 100

    void Add(T value) {
        const int slot = writePosition % kRfHistorySize;
        values[static_cast<std::size_t>(slot)] = value;
        writePosition = static_cast<std::uint16_t>(slot + 1);
        if (fill < kRfHistorySize)
            ++fill;
    }
    // The slot of the newest value (the one just before the write position), -1 when empty.
    int NewestSlot() const { return fill == 0 ? -1 : (writePosition + kRfHistorySize - 1) % kRfHistorySize; }
    void Clear() { *this = RfHistory(); }
};

class CRfMeasurements {
public:
    // One RF status: the rings, the alarm counts and the losses of lock.
    void Update(const RfFigures& figures);
    // Everything but the thresholds back to the start.
    void Reset();

    const RfFigures& Current() const { return m_current; }
    bool Locked() const { return m_current.lock != 0; }
    const RfHistory<std::uint32_t>& BerHistory() const { return m_ber; }
    const RfHistory<float>& SnrHistory() const { return m_snr; }

    float SnrThreshold() const { return m_snrThreshold; }
    std::uint32_t BerThreshold() const { return m_berThreshold; }
    std::int32_t MerThreshold() const { return m_merThreshold; }
    // Each stored threshold starts its alarm count again.
    void SetThresholds(float snr, std::uint32_t ber, std::int32_t mer);

    int SnrAlarms() const { return m_snrAlarms; }
    int BerAlarms() const { return m_berAlarms; }
    int MerAlarms() const { return m_merAlarms; }
    int LockLosses() const { return m_lockLosses; }

    // Red while the latest status holds the condition (below or above the
    // threshold, unlocked), also while unlocked; green before any status.
    RfLamp SnrLamp() const;
    RfLamp BerLamp() const;
    RfLamp MerLamp() const;
    RfLamp LockLamp() const;

private:
    bool HaveStatus() const { return m_snr.fill > 0; }
    bool SnrLow() const { return m_current.snr < m_snrThreshold; }
    bool BerHigh() const { return m_current.ber > m_berThreshold; }
    bool MerLow() const { return MerDb(m_current.mer) < static_cast<double>(m_merThreshold); }

    RfFigures m_current;
    RfHistory<std::uint32_t> m_ber;
    RfHistory<float> m_snr;
    float m_snrThreshold = kDefaultSnrThreshold;
    std::uint32_t m_berThreshold = kDefaultBerThreshold;
    std::int32_t m_merThreshold = kDefaultMerThreshold;
    int m_snrAlarms = 0, m_berAlarms = 0, m_merAlarms = 0, m_lockLosses = 0;
    std::uint32_t m_lastLock = 0;
};

// Heights of the curve points, from the bottom of their curve area: a BER
// (units of 1e-8) on the decade scale, an SNR at 4 pixels per dB.
int BerCurveY(std::uint32_t ber, int bottom);
int SnrCurveY(float snr, int bottom);

// The threshold dialog's entries: text to value, with the fall-backs for
// anything out of range or not a number.
float ParseSnrThreshold(const std::string& text);          // 0..50 dB, else 31.5
std::uint32_t ParseBerThreshold(const std::string& text);  // 0..50,000,000 (1e-8), else 5000
std::int32_t ParseMerThreshold(const std::string& text);   // 0..40 dB, else 30
// The thresholds as the dialog and the alarm panel show them.
std::string FormatSnrThreshold(float snr);                 // "%5.3f"
std::string FormatBerThresholdPanel(std::uint32_t ber);    // "%5.4e"
