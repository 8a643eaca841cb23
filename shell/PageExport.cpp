/*
 * Names seven export pages and writes a report page of an analyser to a file opened by the caller.
 * The proposed name and the filter both depend on PageIsXml, and DatedExportPath puts the real
 * date and time where the proposed name has _Date_Time.
 */
#include "shell/PageExport.h"

#include "core/ReportPages.h"
#include "core/TsAnalyzer.h"

namespace {
const char* const kStems[kExportPageCount] = {"BaseInfo", "Warn", "Log", "PCR", "Psisi", "EpgAll", "EpgCon"};
}

const char* PageStem(int page) { return page >= 0 && page < kExportPageCount ? kStems[page] : ""; }

bool PageIsXml(int page) { return page == 4 || page == 6; }

QString ProposedExportName(int page) {
    return QString::fromLatin1(PageStem(page)) + (PageIsXml(page) ? "_Date_Time.xml" : "_Date_Time.txt");
}

QString ExportFilter(int page) {
    return PageIsXml(page) ? QStringLiteral("xml Files (*.xml)|*.xml|All files(*.*)|*.*||")
                           : QStringLiteral("text Files (*.txt)|*.txt|All files(*.*)|*.*||");
}

QString DatedExportPath(const QString& chosen, bool xml, const QDateTime& now) {
    const int slash = chosen.lastIndexOf('/');
    if (slash <= 1)
        return QString();
    const QString name = chosen.mid(slash + 1);
    QString base;
    if (name.count('_') >= 2) {
        // Cuts at the second underscore from the end, so an old stamp is replaced and not stacked:
        // /data/Warn_Date_Time.txt becomes /data/Warn, then /data/Warn_240305_140709.txt.
        const int last = chosen.lastIndexOf('_');
        base = chosen.left(chosen.lastIndexOf('_', last - 1));
    } else {
        const int dot = chosen.indexOf('.', slash + 1);
        base = dot < 0 ? chosen : chosen.left(dot);
    }
    const QDate d = now.date();
    const QTime t = now.time();
    return base + QString::asprintf("_%02d%02d%02d_%02d%02d%02d", d.year() % 100, d.month(), d.day(), t.hour(),
                                    t.minute(), t.second()) +
           (xml ? ".xml" : ".txt");
}

int WritePageFile(CTsAnalyzer& analyzer, std::FILE* file, int page) {
    if (!IsReportPage(page))
        return -2;
    analyzer.WriteReport(file, page);
    // The stream's error flag stays set once raised, so one check covers the earlier writes of the
    // report.
    return std::ferror(file) ? -1 : 0;
}
