#pragma once
// DSM-CC sections of one type B PID (ISO/IEC 13818-6 clause 9): rebuilt
// from its TS packets, checked by their CRC_32, kept by kind (DSI, DII,
// DDB) without repeats, and applied to the PID's carousel service in the
// order DSI, then DII, then DDB.
//
// Threads: fed by the analyser's feeding thread; read by the views while
// it waits or after it has ended.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dsmcc/DsmccSection.h"

class CTsAnalyzer;
class CCarouselService;

// Largest DSM-CC section: section_length is at most 4093.
inline constexpr std::size_t DSMCC_SECTION_MAX = 4096;
// Bytes of held DDB sections per PID (blocks that came before their DII or
// ahead of their turn); newer blocks beyond it are dropped.
inline constexpr std::size_t DSMCC_HELD_BYTES_MAX = 8u << 20;

class CDsmccCollector {
public:
    CDsmccCollector(CTsAnalyzer& owner, int pid);
    ~CDsmccCollector();
    CDsmccCollector(const CDsmccCollector&) = delete;
    CDsmccCollector& operator=(const CDsmccCollector&) = delete;

    // One 188-byte TS packet of the PID (its file offset is the analyser's
    // nCurrentPacketOffset). 0, or -1 when the packet broke the pending
    // section (it is dropped).
    int AddPacket(const std::uint8_t* packet);
    int Pid() const { return m_pid; }

    // Builds, checks and applies one complete section of the current kind:
    // 0 accepted or a repeat, -1 refused.
    int ParseSection(std::span<const std::uint8_t> section);

    // Accepted DSI and DII sections, latest version of each in arrival
    // order; the DDB blocks live in their modules.
    std::vector<std::unique_ptr<CDsiSection>> dsiList;
    std::vector<std::unique_ptr<CDiiSection>> diiList;
    // Every DDB moduleId met on this PID, in order of first appearance.
    std::vector<std::uint16_t> moduleIdsSeen;

    // What happened to the sections of this PID.
    std::uint32_t nSections = 0;       // complete sections seen
    std::uint32_t nCrcErrors = 0;      // failed their CRC_32: not collected
    std::uint32_t nBrokenSections = 0; // cut short or malformed in the packets
    std::uint32_t nRepeats = 0;
    std::uint32_t nRefused = 0;
    std::uint32_t nOutOfOrder = 0;
    std::uint32_t nIgnored = 0;        // no service, wrong order of kinds, no module
    std::uint32_t nHeldDropped = 0;    // held blocks dropped for want of room
    std::uint8_t byCurrentKind = 0;

    // A block that its module cannot take yet, with its section bytes.
    struct CHeldBlock {
        std::unique_ptr<CDdbSection> ddb;
        std::vector<std::uint8_t> section;
    };
    // Sorted by module, version and block number.
    std::vector<CHeldBlock> heldBlocks;
    std::size_t nHeldBytes = 0;

private:
    void BeginSection(int unitStarts, std::int64_t offset, int position);
    void Drop();
    void CompleteSection();
    // The carousel service of this PID: the one bound to it by its DSI, or
    // for a DSI one of the PID's program that no other PID has bound (made
    // when every one is bound: a program may carry a carousel per PID).
    // None when the program has no carousel service.
    CCarouselService* Service(bool forDsi);
    void Hold(std::unique_ptr<CDdbSection> ddb, std::span<const std::uint8_t> section);
    // Offers the held blocks (of one module, or all when moduleId is -1)
    // to the service again, in block order.
    void ReleaseHeld(CCarouselService& service, int moduleId);

    CTsAnalyzer& m_owner;
    int m_pid;
    std::array<std::uint8_t, DSMCC_SECTION_MAX> m_buffer{};
    std::size_t m_have = 0;
    std::size_t m_need = 0;   // 0: no section pending; 3 until the length is known
    bool m_pending = false;
    std::int32_t m_firstUnitStart = 0;
    std::uint8_t m_sectionStart = 0;
    std::vector<std::int64_t> m_packetOffsets;
    // The service of the section being handled.
    CCarouselService* m_service = nullptr;
};
