#pragma once
// The report pages of an analyser: 0 basic information, 1 alarms, 3 PCR,
// 5 EPG overview (text) and 6 EPG details (XML). CTsAnalyzer::WriteReport
// writes them into a file with the current time; tests render them into a
// buffer at a time of their own.

#include <ctime>

class CTsAnalyzer;
class CReportWriter;

// Writes page 0, 1, 3, 5 or 6 with `now` as the export time; nothing for any
// other page. The writer's mode should match the page (XML for 6).
void WriteReportPage(const CTsAnalyzer& analyzer, CReportWriter& writer, int page, std::time_t now);
// Whether a page number has a report page here.
bool IsReportPage(int page);
