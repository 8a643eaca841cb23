#pragma once
// Rebuilds whole sections from the TS packets of one section PID and hands
// each one by its table_id to one of up to three section lists, or to the
// EIT store. It pushes bytes and never looks past the packet; a bad packet
// resets it and it waits for the next payload_unit_start_indicator.
//
// Threads: runs on the file analysis thread only, inside the PID entry's
// FeedSection.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "psisi/SectionList.h"

class CTsAnalyzer;

class CSectionAssembler {
public:
    static constexpr int kMaxLists = 3;
    static constexpr std::size_t kBufferBytes = 4100;

    // One list per table type (at most three, of the owner's PID); none
    // when the assembler feeds the EIT store.
    CSectionAssembler(CTsAnalyzer& owner, int pid, std::initializer_list<int> tableTypes, bool feedsEitStore = false);
    ~CSectionAssembler();
    CSectionAssembler(const CSectionAssembler&) = delete;
    CSectionAssembler& operator=(const CSectionAssembler&) = delete;

    // A 188-byte TS packet: 0 used or ignored, -1 when the assembler reset.
    int OnTsPacket(const std::uint8_t* packet);

    int Pid() const { return m_pid; }
    int ListCount() const { return static_cast<int>(m_lists.size()); }
    CSectionList* List(int index) const {
        return index >= 0 && index < ListCount() ? m_lists[static_cast<std::size_t>(index)].get() : nullptr;
    }
    // The list of a table type, or null.
    CSectionList* ListOfType(int tableType) const;
    bool FeedsEitStore() const { return m_feedsEitStore; }
    // Bytes of the pending section gathered so far (0: none pending).
    std::size_t PendingBytes() const { return m_written; }

private:
    int Reset();
    void DropPending();
    // Appends section bytes; complete sections are dispatched. The packet
    // ends at stuffing after a section.
    void Consume(const std::uint8_t* bytes, std::size_t count);
    // Completes the pending section from the bytes before the pointer_field's
    // target, or drops it when they do not finish it.
    void Complete(const std::uint8_t* bytes, std::size_t count);
    void Dispatch(std::span<const std::uint8_t> section);

    CTsAnalyzer& m_owner;
    int m_pid;
    std::vector<std::unique_ptr<CSectionList>> m_lists;
    bool m_feedsEitStore;
    std::array<std::uint8_t, kBufferBytes> m_buffer{};
    std::size_t m_written = 0;   // bytes of the pending section in m_buffer
    std::size_t m_needed = 0;    // its total size, once its header is complete
    // Continuity of the PID as the assembler saw it.
    bool m_haveLast = false;
    std::array<std::uint8_t, 188> m_last{};
};
