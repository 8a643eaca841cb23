#pragma once
// The kept sections of one table type on one PID: an owned chain in
// arrival order. Repetitions feed the interval statistics and are
// dropped; each kept section is announced with EVT_SECTION_ADDED. The TDT
// list of the device source also tests the TDT against the PC clock.
//
// Threads: file lists run on the file analysis thread, device lists on the
// device control thread; views read them during synchronous engine events.

#include <cstdint>
#include <memory>
#include <span>

class CSiSection;
class CTsAnalyzer;

class CSectionList {
public:
    // `owner` null: the analyser of the current source.
    explicit CSectionList(int tableType, int pid = -1, CTsAnalyzer* owner = nullptr);
    ~CSectionList();
    CSectionList(const CSectionList&) = delete;
    CSectionList& operator=(const CSectionList&) = delete;

    // 0 kept or repeated; -1 no section class or bad header; else the
    // non-zero result of the section's Parse.
    int AddSection(std::span<const std::uint8_t> section, std::int32_t arrival);
    // Device records ('G', PID, record id, section): the number of records
    // taken, or -1 at a record without the 'G' lead, with a length past the
    // bytes given or of a type without class, or the non-zero result of a
    // section's Parse (the records before it stay).
    int AddSectionRecords(std::span<const std::uint8_t> records);
    // The device source's clock test of a TDT; 0.
    int CheckTdtTime(const CSiSection& section);
    // Unlinks the section with a device record id (null when absent).
    std::unique_ptr<CSiSection> TakeSection(std::int32_t recordId);

    const CSiSection* Head() const { return pHead.get(); }
    CTsAnalyzer* Owner() const;

    std::int16_t nTableType;
    std::int32_t nCount = 0;
    std::unique_ptr<CSiSection> pHead;
    std::int32_t nRecordId = -1;
    std::int16_t nPid;

private:
    void Append(std::unique_ptr<CSiSection> section);
    void Announce(CSiSection& section, bool first);

    CTsAnalyzer* m_owner;
    CSiSection* m_tail = nullptr;
};
