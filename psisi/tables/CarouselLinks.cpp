/*
 * Links programs and service ids to the analyzer's list of carousel services, which may contain
 * null slots that both functions pass over.
 */
#include "psisi/tables/CarouselLinks.h"

#include "core/TsAnalyzer.h"
#include "dsmcc/CarouselService.h"

void AddCarouselStream(CTsAnalyzer& analyzer, std::uint16_t programNumber, std::uint16_t pid) {
    for (auto& service : analyzer.carousels)
        if (service && service->serviceId == programNumber) {
            service->esPids.push_back(pid);
            return;
        }
    auto service = std::make_unique<CCarouselService>();
    service->serviceId = programNumber;
    service->esPids.push_back(pid);
    analyzer.carousels.push_back(std::move(service));
}

void GiveCarouselsServiceId(CTsAnalyzer& analyzer, std::uint16_t serviceId) {
    // With ids 0, 7, 0, 5, 0 and serviceId 5 the result is 5, 7, 5, 5, 0: the walk stops at the
    // existing 5.
    for (auto& service : analyzer.carousels) {
        if (!service)
            continue;
        if (service->serviceId == serviceId)
            return;
        if (service->serviceId == 0)
            service->serviceId = serviceId;
    }
}
