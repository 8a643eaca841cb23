/*
 * Stands for the RF tab by recording each update through Note, under its qualified name, so that
 * CallCount and LastValue can report it.
 */
#pragma once
// Tab 8, RF analysis: level, MER, BER, SNR and the constellation.

#include "views/AnalysisView.h"

class CConstView : public CAnalysisView {
public:
    explicit CConstView(QWidget* parent);

    void UpdateMeasurements() { Note("CConstView::UpdateMeasurements"); }
    // Records count alone; the samples are neither read nor kept.
    void AddConstellationSamples(int append, int count, const std::uint8_t* samples) {
        Note("CConstView::AddConstellationSamples", count);
        (void)append;
        (void)samples;
    }
    void SetModulation(int modulation) { Note("CConstView::SetModulation", modulation); }
    void RepaintConstellation() { Note("CConstView::RepaintConstellation"); }
    void ResetStatistics() { Note("CConstView::ResetStatistics"); }
};
