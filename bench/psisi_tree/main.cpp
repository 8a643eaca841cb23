// PSI/SI tree benchmark: feeds the PSI/SI view from a file analysis as the
// dispatcher does, then measures (1) expanding the whole tree, (2) writing
// the XML export, (3) opening the tree of the capture (showing the tab), and
// the resident memory before and after expanding. With --synthetic N it
// adds N distinct sections instead of a capture, to show that memory grows
// with what is expanded, not with the sections kept.
//
//   tsa_psisi_tree FILE.ts [--export OUT.xml]
//   tsa_psisi_tree --synthetic N

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchArgs.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/RecordingSink.h"
#include "core/TsAnalyzer.h"
#include "psisi/Crc32.h"
#include "psisi/SiSection.h"
#include "views/psisi/PsisiTreeModel.h"
#include "views/psisi/PsisiView.h"

namespace {

using Clock = std::chrono::steady_clock;

// The view is built first and then fed, either by the events of a real analysis passing through
// the recording sink's handler or by sections made here. Every later step acts on the same view
// and model, so the steps build on one another: opening, expanding up to a thousand sections, then
// for a capture the whole tree and the export. Memory and the count of built field nodes are
// printed between the steps to show which of them makes the tree grow. The view holds pointers to
// sections it does not own, so it is destroyed before the engine and the section lists.
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Current resident size in kB, which can fall again, unlike a peak. The number starts after the 6
// characters of the label; -1 when the line is not found.
long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Every node under `parent`, asking for its rows as an expanding view does.
std::size_t WalkAll(QAbstractItemModel& m, const QModelIndex& parent) {
    // Walks with its own stack instead of recursion, so a deep tree costs no call depth. The
    // rowCount call is what makes the model provide a node's children. The starting node is not
    // counted: two tables with three leaf rows each give 2 + 6 = 8.
    std::size_t n = 0;
    std::vector<QModelIndex> pending{parent};
    while (!pending.empty()) {
        // Copied before the pop, since a reference to the last element would dangle.
        const QModelIndex p = pending.back();
        pending.pop_back();
        const int rows = m.rowCount(p);
        for (int r = 0; r < rows; ++r) {
            pending.push_back(m.index(r, 0, p));
            ++n;
        }
    }
    return n;
}

// The id goes in with its high byte first: 0x1234 becomes 0x12, 0x34. With the CRC the section has
// 16 + 4 = 20 bytes.
std::vector<std::uint8_t> PatSection(std::uint16_t tsId) {
    std::vector<std::uint8_t> s = {0x00, 0xB0, 0x11, static_cast<std::uint8_t>(tsId >> 8), static_cast<std::uint8_t>(tsId), 0xC1, 0, 0,
                                   0x00, 0x01, 0xE1, 0x00, 0x00, 0x02, 0xE2, 0x00};
    // Taken over the 16 bytes before the CRC itself is appended, highest byte first (shifts 24,
    // 16, 8, 0).
    const std::uint32_t crc = Crc32Mpeg2(s.data(), s.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<std::uint8_t>(crc >> shift));
    return s;
}

}  // namespace

constexpr const char* kUsage =
    "usage: tsa_psisi_tree FILE.ts [--export OUT.xml]\n"
    "       tsa_psisi_tree --synthetic N\n"
    "  FILE.ts        a transport stream: its PSI/SI tree is expanded and exported (into OUT.xml,\n"
    "                 else into a temporary folder that is removed at the end)\n"
    "  --synthetic N  N distinct sections (1 to 10000000) instead of a capture\n";
constexpr const char* kProgram = "tsa_psisi_tree";

int main(int argc, char** argv) {
    if (bench::AskedForHelp(argc, argv, kUsage))
        return 0;
    const char* input = nullptr;
    const char* exportPath = nullptr;
    int syntheticCount = 0;
    for (int i = 1; i < argc; ++i) {
        // An option in last place has no value, so it matches neither option branch, starts with
        // '-' and ends in the refusal below. A second file name ends there too.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--synthetic") == 0 && hasValue) {
            // The index moves on inside the call, so the message names the value and not the
            // option.
            if (!bench::ParseNumber(argv[++i], 1, 10'000'000, syntheticCount))
                return bench::Refuse(kProgram, kUsage, "not a number of sections (1 to 10000000): ", argv[i]);
        } else if (std::strcmp(argv[i], "--export") == 0 && hasValue) {
            exportPath = argv[++i];
        } else if (argv[i][0] != '-' && !input) {
            input = argv[i];
        } else {
            return bench::Refuse(kProgram, kUsage, "unknown or incomplete argument: ", argv[i]);
        }
    }
    if (!input && syntheticCount == 0)
        return bench::Refuse(kProgram, kUsage, "no FILE.ts and no --synthetic N given");
    if (input && syntheticCount > 0)
        return bench::Refuse(kProgram, kUsage, "a FILE.ts or --synthetic N, not both");
    if (exportPath && !input)
        return bench::Refuse(kProgram, kUsage, "--export goes with a FILE.ts");
    if (input && !bench::CheckInputFile(kProgram, input))
        return bench::kNoInput;
    std::error_code same;
    // With the error_code form, an export file that does not exist yet gives false instead of an
    // exception.
    if (input && exportPath && std::filesystem::equivalent(input, exportPath, same))
        return bench::Refuse(kProgram, kUsage, "the export would overwrite the input: ", exportPath);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Holds the export when no --export is given, and is removed with its content when main
    // returns.
    QTemporaryDir scratch;
    int status = 0;
    Ui().messageBox = [](QWidget*, const QString&, const QString&, unsigned) { return static_cast<int>(IDYES); };

    CAnalyzerEngine engine;
    CRecordingSink sink;
    g_pEngine = &engine;
    // The engine gets its sink, source and mode before the view is created and initialised.
    engine.pSink = &sink;
    g_nCurSource = 1;
    engine.nMode = MODE_FILE_ANALYSIS;
    auto view = std::make_unique<CPsisiView>(nullptr);
    view->resize(1000, 640);
    view->OnInitialUpdate(nullptr);
    // Belongs to the view, so this reference is valid until view.reset() below.
    CPsisiTreeModel& model = *view->Model();
    // Taken once Qt and the empty view exist, so later growth comes from the sections and the
    // tree.
    const long rssStart = RssKb();

    std::vector<std::unique_ptr<CSiSection>> synthetic;
    // The bytes are kept beside the parsed sections for the whole run.
    std::vector<std::vector<std::uint8_t>> syntheticBytes;
    int resets = 0;
    const auto feedStart = Clock::now();
    if (syntheticCount > 0) {
        const int count = syntheticCount;
        // Reserving up front avoids regrowing the lists, which would copy them and blur the memory
        // figures.
        synthetic.reserve(static_cast<std::size_t>(count));
        syntheticBytes.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            syntheticBytes.push_back(PatSection(static_cast<std::uint16_t>(i)));
            auto s = CreateSection(TABLE_TYPE_PAT, &engine.Analyzer(1));
            // The header is parsed first, then the body; a non-zero result from either ends the
            // run.
            if (s->ParseHeader(syntheticBytes.back()) != 0 || s->Parse(syntheticBytes.back()) != 0)
                return 1;
            synthetic.push_back(std::move(s));
        }
        // The engine's own objects, before the view knows them.
        std::printf("rss_kb_sections_made=%ld\n", RssKb());
        // Adding is timed on its own, while feed_ms also covers making and parsing the sections.
        const auto addStart = Clock::now();
        for (const auto& s : synthetic)
            view->AddSection(s.get());
        std::printf("add_sections_ms=%.1f\n", Ms(addStart));
    } else {
        // Repeats for the view what the analysis reports. The value means something different for
        // each code: a section pointer when one is added, the item to delete when one is removed,
        // and for intervals a number in the low byte, so 0x0111 gives 0x11. It captures view by
        // reference and must be taken out before the view goes.
        sink.setEventHandler([&view, &resets](std::uint32_t code, std::intptr_t value) -> std::intptr_t {
            // A changed PAT resets the model: the views let go of it first.
            if (code == EVT_RESET_ALL) {
                view->ResetAll();
                ++resets;
            } else if (code == EVT_SECTION_ADDED)
                view->AddSection(reinterpret_cast<const CSiSection*>(value));
            else if (code == EVT_SECTION_REMOVED)
                view->DeleteTreeItem(value);
            else if (code == EVT_SECTION_INTERVALS)
                view->UpdateIntervals(static_cast<int>(value & 0xFF));
            return 0;
        });
        CTsAnalyzer& a = engine.Analyzer(1);
        a.strFile = input;
        a.bBusy = 1;
        a.bActive = 1;
        if (a.AnalyzeFile(0) != 0) {
            std::fprintf(stderr, "%s: the analysis of %s failed\n", kProgram, input);
            return 1;
        }
        // An analysis can succeed and still find no sections; the tree figures would then mean
        // nothing.
        if (model.SectionCount() == 0) {
            std::fprintf(stderr, "%s: no PSI/SI section in %s: nothing to measure\n", kProgram, input);
            return 1;
        }
    }
    const double feedMs = Ms(feedStart);
    const long rssKept = RssKb();
    std::printf("model_resets=%d\n", resets);
    std::printf("sections_kept=%d\nfeed_ms=%.1f\nrss_kb_start=%ld\nrss_kb_after_feed=%ld\nfield_nodes_built=%zu\n", model.SectionCount(),
                feedMs, rssStart, rssKept, model.BuiltFieldNodes());

    // Opening the tree: the tab shown, laid out and painted once.
    const auto openStart = Clock::now();
    view->show();
    QApplication::processEvents();
    // Grabbing the viewport forces it to be painted, so open_tree_ms includes drawing and not just
    // layout.
    view->Tree()->viewport()->grab();
    std::printf("open_tree_ms=%.1f\nfield_nodes_after_open=%zu\n", Ms(openStart), model.BuiltFieldNodes());

    // Expanding a thousand section nodes (or all, when fewer).
    const auto someStart = Clock::now();
    int expanded = 0;
    // Goes through the tables in order until a thousand sections are reached: with 600 in the
    // first and 700 in the second it takes 600 and then 400. A node type without a valid index is
    // passed over.
    for (int nodeType = 1; nodeType <= 18 && expanded < 1000; ++nodeType) {
        const QModelIndex table = model.TableIndex(nodeType);
        for (int r = 0; table.isValid() && r < model.rowCount(table) && expanded < 1000; ++r, ++expanded)
            model.rowCount(model.index(r, 0, table));
    }
    std::printf("expand_sections=%d\nexpand_sections_ms=%.1f\nrss_kb_after_expand_sections=%ld\nfield_nodes_after_expand_sections=%zu\n", expanded,
                Ms(someStart), RssKb(), model.BuiltFieldNodes());

    // Left out for synthetic sections, where the partial expansion above is the last measurement.
    if (synthetic.empty()) {
        // The whole tree: every node asked for, then the view's expandAll.
        const auto allStart = Clock::now();
        // The walk comes before expandAll, so expand_all_ms covers both, and the view then expands
        // nodes whose rows were already asked for.
        const std::size_t nodes = WalkAll(model, QModelIndex());
        view->Tree()->expandAll();
        QApplication::processEvents();
        view->Tree()->viewport()->grab();
        std::printf("expand_all_nodes=%zu\nexpand_all_ms=%.1f\nrss_kb_after_expand_all=%ld\n", nodes, Ms(allStart), RssKb());

        const std::string out = exportPath ? std::string(exportPath) : (scratch.path() + "/Psisi.xml").toStdString();
        const auto exportStart = Clock::now();
        std::FILE* f = std::fopen(out.c_str(), "w");
        // A file that cannot be opened counts as a failed export with result -1. The file is
        // closed before the time is read, so writing out the buffer is included.
        const int result = f ? view->ExportXml(f) : -1;
        if (f)
            std::fclose(f);
        std::printf("export_result=%d\nexport_ms=%.1f\nexport_file=%s\n", result, Ms(exportStart), out.c_str());
        if (result != 0) {
            std::fprintf(stderr, "%s: cannot write the export %s\n", kProgram, out.c_str());
            // Sets the exit code instead of returning, so the teardown below still runs.
            status = 1;
        }
    }
    // The order matters: the handler refers to the view, so it goes first; the view goes while
    // engine and sections still exist; the sink pointer is cleared because sink is destroyed
    // before engine.
    sink.setEventHandler(nullptr);
    view.reset();
    engine.pSink = nullptr;
    g_pEngine = nullptr;
    return status;
}
