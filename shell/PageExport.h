#pragma once
// Names and writers of the exported pages (tabs 0 to 6): dated text or XML
// files in GB2312.

#include <QDateTime>
#include <QString>
#include <cstdio>

class CTsAnalyzer;

inline constexpr int kExportPageCount = 7;

const char* PageStem(int page);   // "BaseInfo", "Warn", "Log", "PCR", "Psisi", "EpgAll", "EpgCon"
bool PageIsXml(int page);         // pages 4 and 6
QString ProposedExportName(int page);   // stem + "_Date_Time.txt" or ".xml"
QString ExportFilter(int page);

// The dated file name for a path chosen in the save dialog, or an empty
// string when nothing is to be exported (no folder part beyond the first
// two characters).
QString DatedExportPath(const QString& chosen, bool xml, const QDateTime& now);

// Writes page 0, 1, 3, 5 or 6 of an analyser through the report writer.
// 0 when written, -1 when the file could not be written, -2 when there is
// no report page of that number.
int WritePageFile(CTsAnalyzer& analyzer, std::FILE* file, int page);
