#pragma once
// Stand-in until section assembly exists: per-PID assembly of sections from
// TS packets into the section lists of the given table types (or into the
// EIT store).

#include <cstdint>
#include <initializer_list>
#include <vector>

class CTsAnalyzer;

class CSectionAssembler {
public:
    CSectionAssembler(CTsAnalyzer& owner, int pid, std::initializer_list<int> tableTypes, bool feedsEitStore = false)
        : m_owner(owner), m_pid(pid), m_tableTypes(tableTypes), m_feedsEitStore(feedsEitStore) {}

    void OnTsPacket(const std::uint8_t* /*packet*/) {}

    int Pid() const { return m_pid; }
    const std::vector<int>& TableTypes() const { return m_tableTypes; }
    bool FeedsEitStore() const { return m_feedsEitStore; }

private:
    [[maybe_unused]] CTsAnalyzer& m_owner;
    int m_pid;
    std::vector<int> m_tableTypes;
    bool m_feedsEitStore;
};
