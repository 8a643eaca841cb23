// --extract DIR: every object carousel whose service gateway was rebuilt is
// written into DIR/0x<PID>/, with one line per carousel, per file and per
// entry left out.

#include <cstdio>
#include <filesystem>

#include "Extensions.h"
#include "PrintableText.h"
#include "core/TsAnalyzer.h"
#include "dsmcc/CarouselExtractor.h"
#include "dsmcc/CarouselService.h"

namespace {

// A non-negative nDsiPid wins, 0 included. Otherwise the first entry of esPids is taken, or 0 when
// there is none, so a result of 0 can also mean that no PID is known.
int CarouselPid(const CCarouselService& service) {
    if (service.nDsiPid >= 0)
        return service.nDsiPid;
    return service.esPids.empty() ? 0 : service.esPids.front();
}

}  // namespace

int ExtractCarousels(CAnalyzerEngine& /*engine*/, CTsAnalyzer& analyzer, const std::string& dir) {
    int result = 0;
    for (const auto& service : analyzer.carousels) {
        if (!service || (!service->pObjectCarousel && !service->pDataCarousel))
            continue;
        // The kind alone is not enough: the dereference below relies on pObjectCarousel being set.
        // A service that fails either test is printed as "data".
        const bool object = service->CarouselKind() == CAROUSEL_KIND_OBJECT && service->pObjectCarousel;
        const int pid = CarouselPid(*service);
        CExtractReport report;
        bool extracted = false;
        if (object && service->pObjectCarousel->ServiceGateway()) {
            // Large enough for any 32-bit value: "0x", eight digits and the terminator take 11
            // bytes. PID 256 gives the folder 0x0100.
            char folder[16];
            std::snprintf(folder, sizeof folder, "0x%04x", pid);
            CCarouselExtractor extractor(*service, analyzer.strFile);
            const int code = extractor.ExtractCarousel((std::filesystem::path(dir) / folder).string(), report);
            // These two codes alone turn the result to 1. The loop still goes on, so one carousel
            // that fails does not keep the later ones from being extracted.
            if (code == EXTRACT_NO_TARGET || code == EXTRACT_NO_TS_FILE) {
                std::fprintf(stderr, "tsa_analyze: carousel pid 0x%04x cannot be extracted into %s (%d)\n", pid,
                             dir.c_str(), code);
                result = 1;
            }
            // Set after a failure code too: it records that there was a gateway to extract from,
            // which suppresses the "not rebuilt" line below.
            extracted = true;
        }
        std::printf("carousel pid 0x%04x kind %s modules %d complete %d files %zu bytes %llu\n", pid,
                    object ? "object" : "data", service->ModuleCount(), service->CompleteModuleCount(),
                    report.files.size(), static_cast<unsigned long long>(report.bytes));
        for (const auto& file : report.files)
            std::printf("file %s %llu\n", PrintableText(file.path).c_str(), static_cast<unsigned long long>(file.size));
        // An entry with an empty path is shown as "/". The temporary strings live until printf
        // returns, which keeps their c_str() pointers valid.
        for (const auto& skipped : report.skipped)
            std::printf("skip %s %s\n", skipped.path.empty() ? "/" : PrintableText(skipped.path).c_str(),
                        PrintableText(skipped.reason).c_str());
        if (object && !extracted)
            std::printf("skip / service gateway not rebuilt\n");
    }
    return result;
}
