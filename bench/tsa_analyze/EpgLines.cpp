/*
 * Prints one line per service in the analyzer's EIT store, walking transport streams and then
 * their services; without a store it prints nothing.
 */
#include <cstdio>
#include <mutex>

#include "Extensions.h"
#include "core/TsAnalyzer.h"
#include "psisi/EitStore.h"

void PrintEpgLines(CAnalyzerEngine& /*engine*/, CTsAnalyzer& analyzer) {
    const CEitStore* store = analyzer.pEitStore.get();
    if (!store)
        return;
    for (int t = 0; t < store->TransportStreamCount(); ++t) {
        const CEitTransportStream& ts = *store->TransportStream(t);
        for (int s = 0; s < ts.ServiceCount(); ++s) {
            const CEitService& service = *ts.Service(s);
            // Held across the printf, so the present, following and schedule figures of one line
            // are read under a single lock.
            std::lock_guard lock(*service.pMutex);
            std::printf("epg 0x%04x 0x%04x 0x%04x present %d following %d schedule %d\n", ts.original_network_id,
                        ts.transport_stream_id, service.service_id, service.pPresent ? 1 : 0,
                        service.pFollowing ? 1 : 0, service.nScheduleCount);
        }
    }
}
