/*
 * Files EIT sections in a tree of transport stream, service, table slot and section number, and
 * keeps each service's schedule events in order of start. AddSection parses the header into a
 * reusable template section and FileSection finds the place: a repeat only updates statistics,
 * while a new section, or a good copy of one whose CRC failed, is parsed and stored. New branches
 * are built aside and attached from the inside out, and the counts are raised last, so a reader
 * going by them does not meet a half-built entry. Version counters and engine events then tell the
 * views what changed.
 */
#include "psisi/EitStore.h"

#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "psisi/DescriptorList.h"
#include "psisi/tables/EitSection.h"

// Present/following tables share slot 0 and the schedule tables use 1 to 16. The actual and other
// ranges fall on the same slots: 0x50 and 0x60 both give 1, 0x5F and 0x6F both give 16. Any other
// table id gives -1.
int EitSlotOf(std::uint8_t tableId) {
    if (tableId == 0x4E || tableId == 0x4F)
        return 0;
    if (tableId >= 0x50 && tableId <= 0x5F)
        return tableId - 0x4F;
    if (tableId >= 0x60 && tableId <= 0x6F)
        return tableId - 0x5F;
    return -1;
}

CEitSubtable::CEitSubtable(CEitService& service, int tableType)
    : pService(&service), nTableType(static_cast<std::int16_t>(tableType)) {
    // 255 cannot be a real version, since version_number has five bits and ends at 31.
    aVersion.fill(255);
    aCrcCounter.fill(-1);
}

CEitSubtable::~CEitSubtable() = default;

CEitService::CEitService(CEitTransportStream& transportStream)
    : pTransportStream(&transportStream), pMutex(std::make_unique<std::mutex>()) {}

CEitService::~CEitService() = default;

// Keeps the list ascending by StartKey. An event with the same start and event_id as a stored one
// is refused and destroyed; one with the same start but another id goes in front of its equals.
// With starts 100, 200, 200, a further 200 lands right after the 100. No lock is taken here, so
// the caller must guard the list.
bool CEitService::InsertScheduleEvent(std::unique_ptr<CEpgEvent> event) {
    const std::uint64_t start = event->StartKey();
    // Pointing at the link instead of the node makes insertion at the head, in the middle and at
    // the end the same operation.
    std::unique_ptr<CEpgEvent>* place = &pSchedule;
    while (*place && (*place)->StartKey() < start)
        place = &(*place)->pNext;
    // Every event of the same start is compared, not only the first.
    for (const CEpgEvent* same = place->get(); same && same->StartKey() == start; same = same->pNext.get())
        if (same->event_id == event->event_id)
            return false;
    event->pNext = std::move(*place);
    *place = std::move(event);
    ++nScheduleCount;
    return true;
}

void CEitService::ClearSchedule() {
    pSchedule.reset();
    pScheduleTail = nullptr;
    nScheduleCount = 0;
}

// Walks the whole chain, so the cost grows with the number of events; null for an empty schedule.
const CEpgEvent* CEitService::LastScheduleEvent() const {
    const CEpgEvent* last = pSchedule.get();
    while (last && last->pNext)
        last = last->pNext.get();
    return last;
}

CEitTransportStream::CEitTransportStream(CEitStore& store) : pStore(&store) {}

CEitTransportStream::~CEitTransportStream() = default;

CEitService* CEitTransportStream::Service(int s) const {
    if (s < 0 || s >= ServiceCount())
        return nullptr;
    return pService[static_cast<std::size_t>(s)].get();
}

CEitService* CEitTransportStream::FindService(std::uint16_t serviceId) const {
    for (int s = 0; s < ServiceCount(); ++s)
        if (pService[static_cast<std::size_t>(s)]->service_id == serviceId)
            return pService[static_cast<std::size_t>(s)].get();
    return nullptr;
}

// The pointer is stored before the count is released, so a thread that reads the new count with
// acquire also sees the finished service. The relaxed load relies on a single appending thread, as
// two would pick the same index. When the array is full the service is destroyed and false
// returned.
bool CEitTransportStream::AppendService(std::unique_ptr<CEitService> service) {
    const int count = nCount.load(std::memory_order_relaxed);
    if (count >= EIT_STORE_MAX_SERVICES)
        return false;
    pService[static_cast<std::size_t>(count)] = std::move(service);
    nCount.store(static_cast<std::int16_t>(count + 1), std::memory_order_release);
    return true;
}

CEitStore::CEitStore(CTsAnalyzer* owner) : m_owner(owner) {
    if (owner)
        nAnalyzer = owner->nIndex;
}

CEitStore::~CEitStore() { Clear(); }

void CEitStore::Clear() {
    // The count drops first so that lookups starting now find nothing while the entries are
    // destroyed. Pointers obtained earlier are dead afterwards.
    nCount.store(0, std::memory_order_release);
    for (auto& transportStream : pTs)
        transportStream.reset();
}

int CEitStore::ServiceCount(int t) const {
    const CEitTransportStream* transportStream = TransportStream(t);
    return transportStream ? transportStream->ServiceCount() : 0;
}

CEitTransportStream* CEitStore::TransportStream(int t) const {
    if (t < 0 || t >= TransportStreamCount())
        return nullptr;
    return pTs[static_cast<std::size_t>(t)].get();
}

CEitService* CEitStore::Service(int t, int s) const {
    const CEitTransportStream* transportStream = TransportStream(t);
    return transportStream ? transportStream->Service(s) : nullptr;
}

CEitTransportStream* CEitStore::FindTransportStream(std::uint16_t originalNetworkId,
                                                    std::uint16_t transportStreamId) const {
    for (int t = 0; t < TransportStreamCount(); ++t) {
        CEitTransportStream* transportStream = pTs[static_cast<std::size_t>(t)].get();
        if (transportStream->original_network_id == originalNetworkId &&
            transportStream->transport_stream_id == transportStreamId)
            return transportStream;
    }
    return nullptr;
}

// Publishes in the same order as AppendService: entry first, then the count with release.
bool CEitStore::AppendTransportStream(std::unique_ptr<CEitTransportStream> transportStream) {
    const int count = nCount.load(std::memory_order_relaxed);
    if (count >= EIT_STORE_MAX_TRANSPORT_STREAMS)
        return false;
    pTs[static_cast<std::size_t>(count)] = std::move(transportStream);
    nCount.store(static_cast<std::int16_t>(count + 1), std::memory_order_release);
    return true;
}

// The analyser found by the search is remembered in m_owner, so the search runs once. The fallback
// to the current source is not remembered, because that source can change between calls.
CTsAnalyzer* CEitStore::Owner() const {
    if (m_owner)
        return m_owner;
    // A store made without its analyser belongs to the engine's analyser
    // that holds it, whatever source the views show meanwhile.
    if (g_pEngine)
        for (const auto& analyzer : g_pEngine->pAnalyzer)
            if (analyzer && analyzer->pEitStore.get() == this)
                return m_owner = analyzer.get();
    return CurrentAnalyzer();
}

// Skips 0xFFFFFFFF, so the counter never takes that value by advancing: 0xFFFFFFFE is followed by
// 0.
void CEitStore::AdvanceVersion(std::uint32_t& counter) {
    counter = counter + 1 == 0xFFFFFFFFu ? 0 : counter + 1;
}

// Returns 0 when the section was dealt with, which includes repeats and sections dropped because
// the store is full, and -1 when there is no owner, the header is unusable or the section cannot
// be filed.
int CEitStore::AddSection(std::span<const std::uint8_t> section, std::int32_t arrival) {
    CTsAnalyzer* owner = Owner();
    if (!owner)
        return -1;
    // The template is overwritten by every call, so nothing may keep a pointer to it; a section
    // that is to be stored gets an object of its own from MakeSection.
    CSiSection* templateSection = pTemplate ? pTemplate : owner->pTemplate[TABLE_TYPE_EIT_PF_ACTUAL - 1].get();
    auto* header = dynamic_cast<CEitSection*>(templateSection);
    if (!header || header->ParseHeader(section) < 0)
        return -1;
    header->nArrival = arrival;
    // Cuts off whatever follows the section, so that the byte comparison and the CRC cover
    // section_length + 3 bytes.
    return FileSection(*owner, *header, section.first(static_cast<std::size_t>(header->nSectionLength) + 3));
}

std::unique_ptr<CEitSection> CEitStore::MakeSection(CTsAnalyzer& owner, std::span<const std::uint8_t> section) {
    std::unique_ptr<CSiSection> made = CreateSection(TABLE_TYPE_EIT_PF_ACTUAL, &owner, EIT_PID);
    auto* eit = dynamic_cast<CEitSection*>(made.get());
    if (!eit || eit->ParseHeader(section) < 0)
        return nullptr;
    // Ownership moves only after the cast and the header have succeeded; until then the first
    // pointer frees the object on every return.
    made.release();
    return std::unique_ptr<CEitSection>(eit);
}

// Everything that can fail happens before the store is changed, apart from the actual flag and the
// statistics of known sections. An early return therefore destroys the new entries and leaves the
// tree as it was.
int CEitStore::FileSection(CTsAnalyzer& owner, CEitSection& header, std::span<const std::uint8_t> section) {
    const int slot = EitSlotOf(header.byTableId);
    if (slot < 0)
        return -1;
    const bool actual = header.byTableId == 0x4E || header.byTableId == 0x50;

    // What exists of the place: transport stream, service, slot, section.
    CEitTransportStream* transportStream = FindTransportStream(header.original_network_id, header.transport_stream_id);
    if (transportStream && actual)
        transportStream->bActual.store(1, std::memory_order_relaxed);
    CEitService* service = transportStream ? transportStream->FindService(header.service_id) : nullptr;
    CEitSubtable* subtable = service ? service->pSubtable[static_cast<std::size_t>(slot)].get() : nullptr;
    const std::size_t number = header.bySectionNumber;
    CEitSection* stored = subtable ? subtable->pSection[number].get() : nullptr;

    if (stored) {
        // A stored copy whose CRC failed gives way to the first good one.
        const bool same = header.SameBytesAs(*stored, section);
        // An identical copy has the CRC result of the stored one, so the CRC is computed only when
        // the bytes differ.
        const bool passes = same ? !stored->bCrcFailed : header.CrcPasses(section);
        // A good stored section is never replaced, and a bad one only by a copy that passes.
        const bool replaces = stored->bCrcFailed && passes;
        if (!replaces) {
            // Not kept, but a failed CRC counts at every occurrence.
            if (!passes)
                header.CountCrcFailure();
            if (header.IsDifferent(*stored) == 0) {
                header.UpdateIntervalStats(*stored);
                // Counts repeats, not receptions: the first arrival sets 0, so a section seen
                // three times stands at 2.
                ++subtable->aTransmissions[number];
                return 0;
            }
            // A new version: the first one stays, only the versions move.
            AdvanceVersion(transportStream->nVersion);
            AdvanceVersion(service->nVersion);
            return 0;
        }
    }

    // Missing entries, made aside and published once they hold the section.
    std::unique_ptr<CEitTransportStream> newTransportStream;
    std::unique_ptr<CEitService> newService;
    std::unique_ptr<CEitSubtable> newSubtable;
    if (!transportStream) {
        // A full store drops the section without reporting an error.
        if (TransportStreamCount() >= EIT_STORE_MAX_TRANSPORT_STREAMS)
            return 0;
        newTransportStream = std::make_unique<CEitTransportStream>(*this);
        newTransportStream->original_network_id = header.original_network_id;
        newTransportStream->transport_stream_id = header.transport_stream_id;
        newTransportStream->bActual.store(actual ? 1 : 0, std::memory_order_relaxed);
        // From here the plain pointers name either existing or new entries, so the code below
        // treats both alike. They stay valid when the owning pointers are moved into the tree.
        transportStream = newTransportStream.get();
    }
    if (!service) {
        if (transportStream->ServiceCount() >= EIT_STORE_MAX_SERVICES)
            return 0;
        newService = std::make_unique<CEitService>(*transportStream);
        newService->service_id = header.service_id;
        service = newService.get();
    }
    if (!subtable) {
        newSubtable = std::make_unique<CEitSubtable>(*service, header.nTableType);
        newSubtable->byTableId = header.byTableId;
        subtable = newSubtable.get();
    }

    std::unique_ptr<CEitSection> fresh = MakeSection(owner, section);
    if (!fresh)
        return -1;
    // Arrival and service are filled in before Parse, so they are already available to it.
    fresh->nArrival = header.nArrival;
    fresh->pService = service;
    if (fresh->Parse(section) != 0)
        return -1;
    // The reference stays good after the pointer is moved into the subtable, since the object
    // itself does not move.
    CEitSection& added = *fresh;

    if (stored) {
        // The PSI/SI view lets go of the copy that failed its CRC first; the
        // node id it wrote back is read once every notice before has arrived.
        EngineFlushNotices();
        // Has to be sent while the old section still exists; storing the new one below destroys
        // it.
        EngineSendEvent(EVT_SECTION_REMOVED, static_cast<std::intptr_t>(stored->nViewNode));
        // A replacement changes the byte total but not the section count. If section_length goes
        // from 120 to 200, 123 bytes leave and 203 come in.
        subtable->nTotalBytes -= stored->nSectionLength + 3;
    } else {
        ++subtable->nSectionCount;
    }
    subtable->nTotalBytes += added.nSectionLength + 3;
    subtable->aVersion[number] = added.byVersion;
    subtable->aTransmissions[number] = 0;
    subtable->pSection[number] = std::move(fresh);

    // Attaches subtable to service, service to transport stream and transport stream to store, in
    // that order. The reverse would let a reader reach a service or stream before its content is
    // there. The limits were checked above, so the appends have room.
    if (newSubtable) {
        service->pSubtable[static_cast<std::size_t>(slot)] = std::move(newSubtable);
        service->aSlotFlags[static_cast<std::size_t>(slot)] = 1;
        ++service->nSubtableCount;
    }
    if (newService)
        transportStream->AppendService(std::move(newService));
    if (newTransportStream)
        AppendTransportStream(std::move(newTransportStream));
    // Advanced only after the section is in place, so a view that notices the new number finds the
    // new content.
    AdvanceVersion(transportStream->nVersion);
    AdvanceVersion(service->nVersion);

    EngineSendEvent(EVT_SECTION_ADDED, reinterpret_cast<std::intptr_t>(&added));
    if (added.MayChangeModel()) {
        // The events are built under the service's mutex, so a reader of the schedule has to hold
        // it too. BuildEpgEvents must not lock it again, as std::mutex is not recursive.
        std::lock_guard lock(*service->pMutex);
        added.BuildEpgEvents();
    }
    return 0;
}
