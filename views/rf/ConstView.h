#pragma once
// Tab 8, RF analysis: the figures of the cable demodulator's RF status
// (level, MER, BER, SNR, EVM, packet counts, frequency and symbol rate) as
// texts, the last 100 BER and SNR values as curves, four alarm lamps with
// their counts and thresholds, and the constellation of the demodulated
// symbols.
//
// Threads: UI thread only. The RF status and the constellation block are
// read during the synchronous engine events that bring them; the plot then
// draws from its own copy.

#include <QLabel>
#include <array>
#include <memory>
#include <vector>

#include "views/common/AnalysisView.h"
#include "views/rf/RfMeasurements.h"

class CAlarmThresholdDlg;
class CConstellationStatic;
class CRfHistoryChart;
class QPushButton;

class CConstView : public CAnalysisView {
public:
    explicit CConstView(QWidget* parent);
    ~CConstView() override;
    void OnInitialUpdate(IFrameOps* frame) override;

    // EVT_RF_STATUS: the engine's RF status into the rings, counts and texts.
    void UpdateMeasurements();
    // EVT_CONSTELLATION: `samples` is the constellation block's sample part
    // of 2048 samples (4096 bytes); at most that many are taken.
    void AddConstellationSamples(int append, int count, const std::uint8_t* samples);
    void SetModulation(int modulation);
    void RepaintConstellation();
    // The end of every operation: everything but the thresholds cleared.
    void ResetStatistics();
    // Button 1345: the threshold dialog, made anew.
    void OnAlarmThreshold();
    void SetThresholds(float snr, std::uint32_t ber, std::int32_t mer);

    const CRfMeasurements& Measurements() const { return m_model; }
    CConstellationStatic* Plot() const { return m_plot; }
    CRfHistoryChart* Charts() const { return m_charts; }
    CAlarmThresholdDlg* ThresholdDialog() const { return m_thresholdDlg.get(); }
    // The shown text of a value ("snr", "ebno", "level", "mer", "ber", "evm",
    // "total", "errors", "corrected", "frequency", "symbolRate") or count
    // ("snrAlarms", "berAlarms", "merAlarms", "lockLosses", "snrThreshold",
    // "berThreshold", "merThreshold"); empty for an unknown name.
    QString FigureText(const QString& name) const;
    RfLamp Lamp(int index) const { return m_lampStates[static_cast<std::size_t>(index)]; }
    // Where the view shows its figures, in global coordinates: the value and
    // alarm panels (numbers and counts), and the pictures (constellation,
    // curves). A hidden view is laid out in its parent first, so the places
    // are those it will have when it is shown.
    struct FigurePlaces {
        std::vector<QRect> numbers;
        std::vector<QRect> pictures;
    };
    FigurePlaces FigureRects();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowMeasurements();
    void ShowAlarmCounts();
    void SetLamp(int index, RfLamp state);

    CRfMeasurements m_model;
    CConstellationStatic* m_plot = nullptr;   // children of the view (Qt parent)
    CRfHistoryChart* m_charts = nullptr;
    std::array<QLabel*, 4> m_lamps{};
    std::array<RfLamp, 4> m_lampStates{RfLamp::Normal, RfLamp::Normal, RfLamp::Normal, RfLamp::Normal};
    QPushButton* m_thresholdButton = nullptr;
    std::unique_ptr<CAlarmThresholdDlg> m_thresholdDlg;
};
