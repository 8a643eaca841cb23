#pragma once
// The rows of the basic information view's PID list and its four category
// figures, in plain C++. Each row keeps the PID it shows and resolves the
// PID entry of its analyser at every refresh, so that no row points into a
// model that a reset may delete. A refresh rewrites only the cells whose
// text changed and tells the sink the runs of changed rows.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/RowSource.h"
#include "core/ViewValues.h"

class CTsAnalyzer;

// Image indexes of the view's image list.
enum PidsImage : int {
    PIDS_IMAGE_PROGRAM = 0,
    PIDS_IMAGE_VIDEO = 1,
    PIDS_IMAGE_AUDIO = 2,
    PIDS_IMAGE_OTHER = 3,
    PIDS_IMAGE_CATEGORY_NULL = 5,   // 5..8: the category rows
    PIDS_IMAGE_ROW_NORMAL = 9,
    PIDS_IMAGE_ROW_ERRORS = 10,
    PIDS_IMAGE_ROW_IDLE = 11,
    PIDS_IMAGE_PCR = 12,
};

// Columns of the PID list.
enum PidColumn : int {
    PID_COL_ICON, PID_COL_PID, PID_COL_SCRAMBLED, PID_COL_AVG_RATE, PID_COL_AVG_SHARE, PID_COL_NOW_RATE,
    PID_COL_MAX_RATE, PID_COL_MIN_RATE, PID_COL_TYPE, PID_COL_PACKETS, PID_COL_CC_ERRORS, PID_COL_INDEX,
    PID_COLUMNS
};

class CPidRowSource : public IRowSource {
public:
    // One row per listed PID entry (order slot not negative) in ascending
    // PID order. Rows whose PID stays keep their place; removed and new
    // PIDs are told as batches. The next refresh rewrites every cell.
    void Rebuild(CTsAnalyzer& analyzer);
    // Rates, shares, counts and icons of every row from its PID entry, and
    // the category shares summed over the rows' entries (a PID listed since
    // the last rebuild has no row and counts only after the next one). The
    // analyser's category arrays and the entries' shown-icons are written.
    // `decimal` formats the PID column of a full refresh.
    CategoryShares Refresh(CTsAnalyzer& analyzer, bool decimal);
    // The clear-errors command: continuity errors "0" and the normal icon on every row.
    void ClearErrors(CTsAnalyzer* analyzer);
    void Clear();

    int RowCount() const override { return static_cast<int>(m_rows.size()); }
    int ColumnCount() const override { return PID_COLUMNS; }
    std::string Text(int row, int column) const override;
    int Image(int row) const override;
    int RowPid(int row) const;
    int Analyzer() const { return m_nAnalyzer; }
    bool FullRefreshPending() const { return m_bFullRefresh; }

private:
    struct Row {
        std::int16_t pid;
        int image = PIDS_IMAGE_ROW_NORMAL;
        std::array<std::string, PID_COLUMNS> text;
    };
    void TellChanged(const std::vector<char>& changed) const;

    std::vector<Row> m_rows;
    int m_nAnalyzer = -1;
    bool m_bFullRefresh = false;
};

// The category list's two figures: "%.01f" of the rate in kbit/s and
// "%.03f%" of the share.
std::string CategoryRateText(std::int32_t bitrate, float share);
std::string CategoryShareText(float share);
