/*
 * Keeps the PID list's rows as ready texts and tells the attached sink what changed. Rebuild
 * matches the rows to the PIDs the analyser lists and asks for a full refresh; Refresh then writes
 * the cells, picks the row images and sums the category shares. Each cell write reports whether
 * the text differed, and TellChanged joins the changed rows into ranges, so unchanged rows cause
 * no notification. The sink is optional throughout. Rows hold only the PID, and the entry is
 * looked up in the analyser at each pass.
 */
#include "views/pids/PidRows.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/ProgramBandwidth.h"
#include "core/TsAnalyzer.h"

namespace {

constexpr const char* kUnknownRate = "未知";

// Writes `text` into `cell` when it differs; true when it did.
bool Put(std::string& cell, const char* text) {
    if (cell == text)
        return false;
    cell = text;
    return true;
}

// Text beyond 63 characters is cut by snprintf, and the cut text is what gets compared and stored.
template <typename... Args>
bool PutF(std::string& cell, const char* format, Args... args) {
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    return Put(cell, text);
}

// The figures of every row are written at every refresh: printf's speed
// shows there. to_chars writes the same digits ("%d", "%.Nf" and a suffix).
bool PutInt(std::string& cell, int value) {
    // An int needs at most 11 characters, so the terminator, which to_chars doesn't write, still
    // fits.
    char text[16];
    *std::to_chars(text, text + sizeof text, value).ptr = '\0';
    return Put(cell, text);
}

bool PutFixed(std::string& cell, double value, int precision, const char* suffix = "") {
    char text[400];   // the largest double in fixed notation, and the suffix
    // The last 8 bytes are held back for the suffix and the terminator that strcpy adds; a longer
    // suffix needs a larger reserve.
    char* end = std::to_chars(text, text + sizeof text - 8, value, std::chars_format::fixed, precision).ptr;
    std::strcpy(end, suffix);
    return Put(cell, text);
}

// The kind is tested before the PID, so the null PID counts as null packets only when its kind
// falls in neither range. -1 marks the entries that Refresh covers by the remainder.
int CategoryOf(const CPidEntry& entry) {
    const std::uint32_t kind = entry.Kind();
    if (kind <= PID_KIND_NETSYN)
        return PACKET_CATEGORY_PSI_SI;
    if (kind >= PID_KIND_EMM && kind <= PID_KIND_ECM_ES)
        return PACKET_CATEGORY_ECM_EMM;
    if (entry.nPid == NULL_PID)
        return PACKET_CATEGORY_NULL;
    return -1;
}

}  // namespace

// Changes the row set in place, so that a view can keep its selection and scroll position across
// insertions and removals. Each change to m_rows stands between the sink's matching Begin and End
// calls, and its indexes are those valid at the Begin call.
void CPidRowSource::Rebuild(CTsAnalyzer& analyzer) {
    std::vector<std::int16_t> pids;
    for (int pid = 0; pid < PID_COUNT; ++pid) {
        const CPidEntry* entry = analyzer.pPid[static_cast<std::size_t>(pid)].get();
        if (entry && entry->nSlot >= 0)
            pids.push_back(static_cast<std::int16_t>(pid));
    }
    IRowSink* sink = Sink();
    // Rows of another analyser are dropped as a whole, since equal PIDs there are different
    // streams.
    if (m_nAnalyzer != analyzer.nIndex && !m_rows.empty()) {
        if (sink)
            sink->BeginReset();
        m_rows.clear();
        m_nAnalyzer = analyzer.nIndex;
        if (sink)
            sink->EndReset();
    }
    m_nAnalyzer = analyzer.nIndex;
    // Both lists ascend: drop the rows whose PID left, in runs from the end,
    // then insert the new PIDs in runs where they belong.
    for (int i = static_cast<int>(m_rows.size()) - 1; i >= 0;) {
        // Going from the end keeps the indexes of the rows still to be checked valid. With rows
        // 16, 17, 32 and PIDs 16, 33, rows 1 to 2 leave in one removal.
        if (std::binary_search(pids.begin(), pids.end(), m_rows[static_cast<std::size_t>(i)].pid)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 &&
               !std::binary_search(pids.begin(), pids.end(), m_rows[static_cast<std::size_t>(first - 1)].pid))
            --first;
        if (sink)
            sink->BeginRemoveRows(first, i);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + i + 1);
        if (sink)
            sink->EndRemoveRows();
        i = first - 1;
    }
    std::size_t at = 0;
    // After the removals each remaining row's PID is in `pids`, so a mismatch means new PIDs. With
    // rows 16, 48 and PIDs 16, 32, 33, 48, the run 32, 33 is inserted as rows 1 to 2, and `at`
    // moves on to 3, where 48 matches.
    for (std::size_t j = 0; j < pids.size();) {
        if (at < m_rows.size() && m_rows[at].pid == pids[j]) {
            ++at;
            ++j;
            continue;
        }
        std::size_t end = j;
        while (end < pids.size() && (at >= m_rows.size() || pids[end] != m_rows[at].pid))
            ++end;
        if (sink)
            sink->BeginInsertRows(static_cast<int>(at), static_cast<int>(at + end - j - 1));
        std::vector<Row> added(end - j);
        for (std::size_t k = 0; k < added.size(); ++k)
            added[k].pid = pids[j + k];
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
        if (sink)
            sink->EndInsertRows();
        at += added.size();
        j = end;
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        CPidEntry* entry = analyzer.pPid[static_cast<std::size_t>(m_rows[i].pid)].get();
        m_rows[i].image = PIDS_IMAGE_ROW_NORMAL;
        if (entry)
            entry->nRowImage = PIDS_IMAGE_ROW_NORMAL;
    }
    // Makes the next Refresh write PID, type and index, which shift with the row set.
    m_bFullRefresh = true;
}

CategoryShares CPidRowSource::Refresh(CTsAnalyzer& analyzer, bool decimal) {
    CategoryShares shares;
    // Average rates are the whole stream's, current ones the recent estimate's.
    const double bitrate = analyzer.AverageBitrate();
    const double bitrateNow = analyzer.nBitrate;
    const bool rateUnknown = RateUnknown(analyzer);
    std::vector<char> changed(m_rows.size(), 0);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        CPidEntry* entry = analyzer.pPid[static_cast<std::size_t>(row.pid)].get();
        // A row whose entry is gone keeps its last texts until Rebuild removes it.
        if (!entry)
            continue;
        auto& t = row.text;
        bool c = false;
        // These three cells are written only on the first pass after Rebuild, so `decimal` also
        // takes effect only on that pass.
        if (m_bFullRefresh) {
            c |= PutF(t[PID_COL_PID], decimal ? "%d" : "0x%x", row.pid);
            c |= Put(t[PID_COL_TYPE], entry->szType.c_str());
            c |= PutInt(t[PID_COL_INDEX], static_cast<int>(i + 1));
        }
        c |= Put(t[PID_COL_SCRAMBLED], entry->dwKind & PID_FLAG_SCRAMBLED ? "*" : " ");
        if (rateUnknown) {
            for (const int column : {PID_COL_AVG_RATE, PID_COL_NOW_RATE, PID_COL_MAX_RATE, PID_COL_MIN_RATE})
                c |= Put(t[static_cast<std::size_t>(column)], kUnknownRate);
            c |= PutFixed(t[PID_COL_AVG_SHARE], entry->fShare * 100.0, 5, "%");
        } else {
            // The factor 0.001 turns the bit rate into thousands: 8000000 with a share of 0.25
            // reads "2000.000".
            c |= PutFixed(t[PID_COL_AVG_RATE], bitrate * entry->fShare * 0.001, 3);
            c |= PutFixed(t[PID_COL_AVG_SHARE], entry->fShare * 100.0, 5, "%");
            c |= PutFixed(t[PID_COL_NOW_RATE], bitrateNow * entry->fShareNow * 0.001, 3);
            c |= PutFixed(t[PID_COL_MAX_RATE], static_cast<double>(entry->fRateMax), 5);
            c |= PutFixed(t[PID_COL_MIN_RATE], static_cast<double>(entry->fRateMin), 5);
        }
        c |= PutInt(t[PID_COL_PACKETS], entry->nPackets);
        c |= PutInt(t[PID_COL_CC_ERRORS], entry->nCcErrors);
        // A PID with no current share shows as idle even if it has continuity errors.
        const int image = entry->fShareNow == 0 ? PIDS_IMAGE_ROW_IDLE
                          : entry->nCcErrors > 0 ? PIDS_IMAGE_ROW_ERRORS
                                                 : PIDS_IMAGE_ROW_NORMAL;
        // The image is kept in both the row and the entry, and a difference in either one writes
        // both again.
        if (image != entry->nRowImage || image != row.image) {
            row.image = image;
            entry->nRowImage = image;
            c = true;
        }
        changed[i] = c;
        const int category = CategoryOf(*entry);
        if (category >= 0) {
            shares.avg[static_cast<std::size_t>(category)] += entry->fShare;
            shares.now[static_cast<std::size_t>(category)] += entry->fShareNow;
        }
    }
    m_bFullRefresh = false;
    // A file's shares are its packet counts and stand without a bit rate;
    // a device without one has no shares, shown as all null packets.
    shares.ratesKnown = analyzer.AverageBitrate() > 0;
    shares.sharesKnown = InputHasData(analyzer);
    for (auto* values : {&shares.avg, &shares.now}) {
        auto& v = *values;
        // Audio, video and data are what the other three leave: null 0.1, ECM/EMM 0.05 and PSI/SI
        // 0.05 give 0.8. The clamp catches rounding in the summed floats that would take the
        // result just below 0.
        v[PACKET_CATEGORY_AV_DATA] =
            std::clamp(1.0f - v[PACKET_CATEGORY_NULL] - v[PACKET_CATEGORY_ECM_EMM] - v[PACKET_CATEGORY_PSI_SI], 0.0f,
                       1.0f);
        if (!shares.sharesKnown)
            v = {1.0f, 0.0f, 0.0f, 0.0f};
    }
    analyzer.aCategoryAvg = shares.avg;
    analyzer.aCategoryNow = shares.now;
    // Comes after the shares are stored in the analyser, so a sink that reacts at once finds rows
    // and shares of the same pass.
    TellChanged(changed);
    return shares;
}

// Resets the shown error count and image only; the entry's own counter is untouched, and the next
// Refresh shows it again. Without an analyser just the rows are reset.
void CPidRowSource::ClearErrors(CTsAnalyzer* analyzer) {
    std::vector<char> changed(m_rows.size(), 0);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        // Put must stand on the left: after a true left side || skips the right one, and the text
        // would then keep its old count.
        changed[i] = Put(row.text[PID_COL_CC_ERRORS], "0") || row.image != PIDS_IMAGE_ROW_NORMAL;
        row.image = PIDS_IMAGE_ROW_NORMAL;
        if (analyzer)
            if (CPidEntry* entry = analyzer->pPid[static_cast<std::size_t>(row.pid)].get())
                entry->nRowImage = PIDS_IMAGE_ROW_NORMAL;
    }
    TellChanged(changed);
}

void CPidRowSource::Clear() {
    IRowSink* sink = Sink();
    if (sink)
        sink->BeginReset();
    m_rows.clear();
    m_nAnalyzer = -1;
    m_bFullRefresh = false;
    if (sink)
        sink->EndReset();
}

// Changed flags 0, 1, 1, 0, 1 give two calls, rows 1 to 2 and rows 4 to 4, each over all columns.
void CPidRowSource::TellChanged(const std::vector<char>& changed) const {
    IRowSink* sink = Sink();
    if (!sink)
        return;
    for (std::size_t i = 0; i < changed.size();) {
        if (!changed[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end + 1 < changed.size() && changed[end + 1])
            ++end;
        sink->RowsChanged(static_cast<int>(i), static_cast<int>(end), 0, PID_COLUMNS - 1);
        i = end + 1;
    }
}

std::string CPidRowSource::Text(int row, int column) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= PID_COLUMNS)
        return {};
    return m_rows[static_cast<std::size_t>(row)].text[static_cast<std::size_t>(column)];
}

int CPidRowSource::Image(int row) const {
    return row < 0 || row >= RowCount() ? -1 : m_rows[static_cast<std::size_t>(row)].image;
}

// -1 can't be mistaken for a row's PID, because PIDs start at 0.
int CPidRowSource::RowPid(int row) const {
    return row < 0 || row >= RowCount() ? -1 : m_rows[static_cast<std::size_t>(row)].pid;
}

// A bit rate of 8000000 and a share of 0.25 give "2000.0".
std::string CategoryRateText(std::int32_t bitrate, float share) {
    char text[48];
    std::snprintf(text, sizeof text, "%.01f", static_cast<double>(bitrate) * share * 0.001);
    return text;
}

std::string CategoryShareText(float share) {
    char text[48];
    std::snprintf(text, sizeof text, "%.03f%%", share * 100.0);
    return text;
}
