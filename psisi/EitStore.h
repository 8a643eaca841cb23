#pragma once
// The EPG store of an analyser: every EIT section filed by transport stream
// (original_network_id, transport_stream_id), service (service_id), table_id
// slot and section_number, and the EPG events built from the stored
// sections (present, following and a schedule sorted by start time).
//
// In file analysis the EIT PID's section assembler hands each section to
// AddSection. The first version of each place stays until the analyser's
// reset; repetitions feed the interval statistics; a stored section whose
// CRC failed is shown but builds no events, and the first good copy of it
// that arrives takes its place.
//
// Threads: the feeding thread (file analysis, or the device control thread
// for the device mirror) changes the store. A transport stream entry or a
// service is published by its count (release) only once it holds its first
// section, so a reader that loads a count (acquire) sees complete entries.
// The event lists of a service change and are walked only under that
// service's mutex: the EPG views also read them outside the engine's
// synchronous events. Everything else is read during those events.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "psisi/EpgEvent.h"

class CTsAnalyzer;
class CSiSection;
class CEitSection;
class CEitService;
class CEitTransportStream;
class CEitStore;

inline constexpr int EIT_STORE_MAX_TRANSPORT_STREAMS = 100;
inline constexpr int EIT_STORE_MAX_SERVICES = 100;
inline constexpr int EIT_SLOT_COUNT = 17;
inline constexpr int EIT_PID = 0x0012;

// The slot of a table_id within a service: 0 for p/f (0x4E, 0x4F), 1..16 for
// the schedule tables 0x50..0x5F and 0x60..0x6F (actual and other share
// them; they never meet in one transport stream); -1 for any other table_id.
int EitSlotOf(std::uint8_t tableId);

// One table_id slot of a service: its sections by section_number.
class CEitSubtable {
public:
    CEitSubtable(CEitService& service, int tableType);
    ~CEitSubtable();
    CEitSubtable(const CEitSubtable&) = delete;
    CEitSubtable& operator=(const CEitSubtable&) = delete;

    CEitService* pService;
    std::array<std::unique_ptr<CEitSection>, 256> pSection;
    std::array<std::uint8_t, 256> aVersion;          // 255: none
    std::array<std::uint8_t, 256> aTransmissions{};  // repetitions seen (device: its counter)
    std::array<std::uint8_t, 256> aTransmissionsMoved{};  // device: its counter moved since the last stop check
    std::int16_t nTableType;
    std::array<std::int16_t, 256> aCrcCounter;       // device CRC error counters, -1: no base
    std::int32_t nTotalBytes = 0;                    // section_length + 3 of the stored sections
    std::uint8_t byTableId = 0;
    std::int16_t nSectionCount = 0;
    std::uint8_t bAlarm = 0;                         // set by the device mirror's p/f test
};

class CEitService {
public:
    explicit CEitService(CEitTransportStream& transportStream);
    ~CEitService();
    CEitService(const CEitService&) = delete;
    CEitService& operator=(const CEitService&) = delete;

    // Inserts a schedule event before the first one that starts at the same
    // time or later; false (and the event is dropped) when an event with the
    // same start and event_id is there already. The caller holds pMutex.
    bool InsertScheduleEvent(std::unique_ptr<CEpgEvent> event);
    // Deletes the schedule (and forgets its tail). The caller holds pMutex.
    void ClearSchedule();
    // The last event of the schedule, or null. The caller holds pMutex.
    const CEpgEvent* LastScheduleEvent() const;

    CEitTransportStream* pTransportStream;
    std::array<std::unique_ptr<CEitSubtable>, EIT_SLOT_COUNT> pSubtable;
    std::uint16_t service_id = 0;
    std::int16_t nSubtableCount = 0;
    std::array<std::uint8_t, EIT_SLOT_COUNT> aSlotFlags{};
    std::int16_t nScheduleCount = 0;        // +1 for every event inserted into the schedule
    std::unique_ptr<CEpgEvent> pSchedule;   // sorted by start
    CEpgEvent* pScheduleTail = nullptr;     // kept by the EPG details view; cleared with the schedule
    std::unique_ptr<CEpgEvent> pPresent;
    std::unique_ptr<CEpgEvent> pFollowing;
    std::unique_ptr<std::mutex> pMutex;     // guards the three event lists
    std::int16_t nPrevScheduleCount = 0;    // the device mirror's content test
    std::uint32_t nVersion = 0;
    std::string szName;                     // UTF-8; filled from the service directory by the EPG overview
};

class CEitTransportStream {
public:
    explicit CEitTransportStream(CEitStore& store);
    ~CEitTransportStream();
    CEitTransportStream(const CEitTransportStream&) = delete;
    CEitTransportStream& operator=(const CEitTransportStream&) = delete;

    int ServiceCount() const { return nCount.load(std::memory_order_acquire); }
    CEitService* Service(int s) const;
    CEitService* FindService(std::uint16_t serviceId) const;
    // Publishes a complete service as the next one; false when full.
    bool AppendService(std::unique_ptr<CEitService> service);

    CEitStore* pStore;
    std::atomic<std::int16_t> nCount{0};
    std::array<std::unique_ptr<CEitService>, EIT_STORE_MAX_SERVICES> pService;
    std::uint16_t original_network_id = 0;
    std::uint16_t transport_stream_id = 0;
    std::atomic<std::uint8_t> bActual{0};   // a section of table_id 0x4E or 0x50 arrived for it
    std::uint32_t nVersion = 0;
};

class CEitStore {
public:
    // `owner` gives the template section and the bit rate of the interval
    // statistics; without one, the engine's analyser that holds the store.
    explicit CEitStore(CTsAnalyzer* owner = nullptr);
    ~CEitStore();
    CEitStore(const CEitStore&) = delete;
    CEitStore& operator=(const CEitStore&) = delete;

    void Clear();
    // Files one EIT section (section_length + 3 bytes) that was complete at
    // packet count `arrival`: 0, or -1 when the analyser has no template or
    // the header is refused.
    int AddSection(std::span<const std::uint8_t> section, std::int32_t arrival);

    int TransportStreamCount() const { return nCount.load(std::memory_order_acquire); }
    int ServiceCount(int t) const;
    CEitTransportStream* TransportStream(int t) const;
    CEitService* Service(int t, int s) const;
    CEitTransportStream* FindTransportStream(std::uint16_t originalNetworkId, std::uint16_t transportStreamId) const;
    // Publishes a complete transport stream entry as the next one; false when full.
    bool AppendTransportStream(std::unique_ptr<CEitTransportStream> transportStream);

    std::int16_t nAnalyzer = -1;
    std::atomic<std::int16_t> nCount{0};
    std::array<std::unique_ptr<CEitTransportStream>, EIT_STORE_MAX_TRANSPORT_STREAMS> pTs;
    std::int32_t nRecordCounter = 0;     // 0..0xFFFFFF: record ids of the device mirror
    CSiSection* pTemplate = nullptr;     // not owned; the owner's template of type 15 when null

private:
    CTsAnalyzer* Owner() const;
    // Places a section that the template has read, from step 3 on.
    int FileSection(CTsAnalyzer& owner, CEitSection& header, std::span<const std::uint8_t> section);
    std::unique_ptr<CEitSection> MakeSection(CTsAnalyzer& owner, std::span<const std::uint8_t> section);
    static void AdvanceVersion(std::uint32_t& counter);

    mutable CTsAnalyzer* m_owner;
};
