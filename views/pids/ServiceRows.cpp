/*
 * Flattens the service directory into text rows for a list control and hands the actual TS's
 * services back to the caller. Rows are copies of the directory's strings, so Text() never reaches
 * into the analyser. Each change of m_rows is bracketed by BeginReset and EndReset when a sink is
 * attached.
 */
#include "views/pids/ServiceRows.h"

#include <cstdio>

#include "core/TsAnalyzer.h"
#include "psisi/ServiceDirectory.h"

std::vector<CServiceRowSource::ActualService> CServiceRowSource::Rebuild(const CTsAnalyzer& analyzer) {
    std::vector<ActualService> actual;
    IRowSink* sink = Sink();
    if (sink)
        sink->BeginReset();
    m_rows.clear();
    if (analyzer.pServiceDir) {
        for (const auto& list : analyzer.pServiceDir->lists) {
            if (!list)
                continue;
            for (const auto& record : list->services) {
                if (!record)
                    continue;
                std::array<std::string, kColumns> row;
                char text[64];
                // Network 1 and stream 12 give "(1)0012", with "[本]" in front for the actual TS.
                std::snprintf(text, sizeof text, list->bActual ? "[本](%d)%04d" : "(%d)%04d", list->original_network_id,
                              list->transport_stream_id);
                row[0] = text;
                row[1] = std::to_string(record->service_id);
                row[2] = record->szServiceName;
                row[3] = record->szProviderName;
                row[4] = record->szTypeName;
                // Taken before the push, so the running number starts at 1 and continues across
                // lists.
                row[5] = std::to_string(m_rows.size() + 1);
                m_rows.push_back(std::move(row));
                if (list->bActual)
                    actual.push_back({record->service_id, record->szServiceName});
            }
        }
    }
    if (sink)
        sink->EndReset();
    return actual;
}

void CServiceRowSource::Clear() {
    IRowSink* sink = Sink();
    if (sink)
        sink->BeginReset();
    m_rows.clear();
    if (sink)
        sink->EndReset();
}

std::string CServiceRowSource::Text(int row, int column) const {
    // Out-of-range cells give an empty string instead of indexing past the rows.
    if (row < 0 || row >= RowCount() || column < 0 || column >= kColumns)
        return {};
    return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}
