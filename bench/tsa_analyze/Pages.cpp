/*
 * Writes a fixed set of report pages into a directory that it creates when needed. A directory
 * that cannot be created ends the work at once, while a page that fails sets the status to 1 and
 * the next one is still tried.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Extensions.h"
#include "core/TsAnalyzer.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

int WritePages(CAnalyzerEngine& /*engine*/, CTsAnalyzer& analyzer, const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "tsa_analyze: cannot create %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    struct Page {
        int number;
        const char* name;
    };
    static constexpr Page kPages[] = {
        {0, "page0.txt"}, {1, "page1.txt"}, {3, "page3.txt"}, {5, "page5.txt"}, {6, "page6.xml"}};
    int status = 0;
    for (const Page& page : kPages) {
        const std::string path = (std::filesystem::path(dir) / page.name).string();
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
        if (!file) {
            std::fprintf(stderr, "tsa_analyze: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            status = 1;
            continue;
        }
        analyzer.WriteReport(file.get(), page.number);
        // Read before the close, since the stream may not be touched afterwards. fclose is checked
        // as well because it flushes buffered data and can fail there; release() keeps FileCloser
        // from closing the file twice.
        const bool failed = std::ferror(file.get()) != 0;
        if (std::fclose(file.release()) != 0 || failed) {
            std::fprintf(stderr, "tsa_analyze: cannot write %s\n", path.c_str());
            status = 1;
        }
    }
    return status;
}
