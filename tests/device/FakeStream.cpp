/*
 * Reads a whole TS file into memory and measures it in a single walk, then answers queries from
 * the stored results. Load fixes the packet size, cuts the file to whole packets and runs Analyse,
 * which fills the PID, PCR, section and table records and the bit rate. Sections are gathered
 * across packets, and the first PAT supplies the PMT PIDs that later decide which packets carry
 * PMTs, so results depend on the order of the stream. Stream kinds found in PMTs are held back and
 * applied after the walk. The query methods are const and need a successful Load first.
 */
#include "FakeStream.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// The PID is 13 bits wide: the low five bits of byte 1, then byte 2. Bytes 0x41 0x00 give 0x0100,
// as the mask drops the flag bits above.
int Pid(const std::uint8_t* p) { return (p[1] & 0x1F) << 8 | p[2]; }

// Returns the PCR in 27 MHz ticks: a 33-bit base counting at 90 kHz, times 300, plus a 9-bit
// extension. A base of 90000 with extension 0 gives 27000000, one second. The caller must have
// checked that the adaptation field carries a PCR, since bytes 6 to 11 are read regardless.
std::int64_t PcrTicks(const std::uint8_t* p) {
    const std::int64_t base = static_cast<std::int64_t>(p[6]) << 25 | p[7] << 17 | p[8] << 9 | p[9] << 1 | p[10] >> 7;
    const int ext = (p[10] & 1) << 8 | p[11];
    return base * 300 + ext;
}

}  // namespace

// Analyse adds to the counters and lists already held, so an object is meant to be loaded once.
bool CFakeStream::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (m_bytes.size() < 188 || m_bytes[0] != 0x47)
        return false;
    // 204-byte packets are assumed only if a sync byte stands at 204 and none at 188, and the file
    // holds at least two such packets. In every other case 188 is used.
    m_packetSize = (m_bytes.size() >= 408 && m_bytes[204] == 0x47 && m_bytes[188] != 0x47) ? 204 : 188;
    // Drops a cut-off last packet: 1000 bytes at 188 become 940, five packets. The walk can then
    // read a full packet at each step.
    m_bytes.resize(m_bytes.size() / m_packetSize * m_packetSize);
    Analyse();
    return true;
}

// Finds the record of a PID, or appends one at its first appearance, which gives m_pids its order.
// The reference points into m_pids, so a later call that adds a record may invalidate it.
FakePid& CFakeStream::PidRecord(int pid) {
    if (m_pidIndex[pid] < 0) {
        m_pidIndex[pid] = static_cast<int>(m_pids.size());
        FakePid rec;
        rec.pid = pid;
        switch (pid) {
        case 0x00: rec.kind = 0; break;
        case 0x01: rec.kind = 1; break;
        case 0x10: rec.kind = 4; break;
        case 0x11: rec.kind = 5; break;
        case 0x12: rec.kind = 6; break;
        case 0x13: rec.kind = 7; break;
        case 0x14: rec.kind = 8; break;
        case 0x1FFF: rec.kind = 14; break;
        default: rec.kind = 15; break;
        }
        m_pids.push_back(rec);
    }
    return m_pids[m_pidIndex[pid]];
}

// Gives the table type used as index into m_tableCounts, or 0 for a table that is not counted. The
// same table_id on another PID does not match. A PMT is recognised only after the PAT has listed
// its PID.
int CFakeStream::TableTypeOf(int pid, int tableId) const {
    if (pid == 0 && tableId == 0x00) return 1;
    if (pid == 1 && tableId == 0x01) return 2;
    if (tableId == 0x02 && std::find(m_pmtPids.begin(), m_pmtPids.end(), pid) != m_pmtPids.end()) return 3;
    if (pid == 0x10 && tableId == 0x40) return 5;
    if (pid == 0x10 && tableId == 0x41) return 6;
    if (pid == 0x11 && tableId == 0x42) return 7;
    if (pid == 0x11 && tableId == 0x46) return 8;
    if (pid == 0x11 && tableId == 0x4A) return 9;
    if (pid == 0x13 && tableId == 0x71) return 10;
    if (pid == 0x14 && tableId == 0x70) return 11;
    if (pid == 0x14 && tableId == 0x73) return 12;
    if (pid == 0x12 && tableId == 0x4E) return 15;
    if (pid == 0x12 && tableId == 0x4F) return 16;
    if (pid == 0x12 && tableId >= 0x50 && tableId <= 0x5F) return 17;
    if (pid == 0x12 && tableId >= 0x60 && tableId <= 0x6F) return 18;
    return 0;
}

void CFakeStream::ParsePat(const std::uint8_t* s, std::size_t size) {
    // The smallest PAT is 8 header bytes and a 4-byte CRC. Later PATs are ignored, so the list of
    // PMT PIDs stays that of the first.
    if (size < 12 || m_patSeen)
        return;
    m_patSeen = true;
    for (std::size_t at = 8; at + 4 <= size - 4; at += 4) {
        const int program = s[at] << 8 | s[at + 1];
        const int pid = (s[at + 2] & 0x1F) << 8 | s[at + 3];
        // Program 0 points to the network PID, not a PMT. Programs sharing a PMT PID add it once,
        // which keeps the count that AllPmtsSeen compares against correct.
        if (program != 0 && std::find(m_pmtPids.begin(), m_pmtPids.end(), pid) == m_pmtPids.end())
            m_pmtPids.push_back(pid);
    }
}

void CFakeStream::ParsePmt(const std::uint8_t* s, std::size_t size) {
    // 12 header bytes and the CRC are the least a PMT has; the test also keeps size - 4 below from
    // wrapping round.
    if (size < 16)
        return;
    const int pcrPid = (s[8] & 0x1F) << 8 | s[9];
    // PID 0x1FFF means the program has no PCR. Programs that share a PCR PID, and repeats of the
    // same PMT, leave a single record.
    if (pcrPid != 0x1FFF && std::none_of(m_pcrs.begin(), m_pcrs.end(), [&](const FakePcr& p) { return p.pid == pcrPid; })) {
        FakePcr pcr;
        pcr.pid = pcrPid;
        m_pcrs.push_back(pcr);
    }
    // The stream loop begins after the program descriptors, whose 12-bit length is skipped here.
    std::size_t at = 12 + ((s[10] & 0x0F) << 8 | s[11]);
    while (at + 5 <= size - 4) {
        const int type = s[at];
        const int pid = (s[at + 1] & 0x1F) << 8 | s[at + 2];
        // The kind is 16 plus the stream_type, so 0x1B becomes 43. It is stored aside because the
        // PID may not have appeared in a packet yet.
        m_esKinds.emplace_back(pid, 16 + static_cast<std::uint32_t>(type));
        at += 5 + ((s[at + 3] & 0x0F) << 8 | s[at + 4]);
    }
}

void CFakeStream::Analyse() {
    std::vector<int> lastCc(8192, -1);
    std::map<int, std::vector<std::uint8_t>> pending;   // section bytes being gathered per PID
    std::map<int, std::int64_t> lastPcr;
    std::map<int, std::size_t> lastPcrPacket;
    std::int64_t firstTicks = -1, lastTicks = -1;
    std::size_t firstPacket = 0, lastPacket = 0;
    int ratePid = -1;

    // Takes the whole sections off the front of the buffer and leaves an unfinished one for the
    // next packet. A table_id of 0xFF is stuffing and ends the scan.
    auto finishSections = [&](int pid, std::vector<std::uint8_t>& buf) {
        std::size_t at = 0;
        while (at + 3 <= buf.size() && buf[at] != 0xFF) {
            // The length field counts what follows it, hence the 3. Bytes 0xB0 0x0D give 16, a PAT
            // with one program.
            const std::size_t len = 3 + ((buf[at + 1] & 0x0F) << 8 | buf[at + 2]);
            if (at + len > buf.size())
                break;
            const int tableId = buf[at];
            if (pid == 0 && tableId == 0)
                ParsePat(&buf[at], len);
            if (tableId == 0x02 && std::find(m_pmtPids.begin(), m_pmtPids.end(), pid) != m_pmtPids.end()) {
                // A PMT PID counts once, on its first section. The test looks in m_sections, so it
                // must run before this section is stored there.
                if (m_pmtsSeen < m_pmtPids.size() && std::none_of(m_sections.begin(), m_sections.end(),
                        [&](const FakeSection& s) { return s.pid == pid && s.tableType == 3; }))
                    ++m_pmtsSeen;
                ParsePmt(&buf[at], len);
            }
            const int type = TableTypeOf(pid, tableId);
            if (type > 0) {
                // Every repetition is counted for the table's interval, whereas m_sections below
                // keeps one copy of each distinct content.
                ++m_tableCounts[type];
                FakeSection section;
                section.pid = pid;
                section.tableType = type;
                section.bytes.assign(buf.begin() + static_cast<long>(at), buf.begin() + static_cast<long>(at + len));
                const bool known = std::any_of(m_sections.begin(), m_sections.end(), [&](const FakeSection& s) {
                    return s.tableType == type && s.bytes == section.bytes;
                });
                if (!known)
                    m_sections.push_back(std::move(section));
            }
            at += len;
        }
        buf.erase(buf.begin(), buf.begin() + static_cast<long>(std::min(at, buf.size())));
    };

    const std::size_t packets = PacketCount();
    for (std::size_t n = 0; n < packets; ++n) {
        const std::uint8_t* p = &m_bytes[n * m_packetSize];
        // Packets without a sync byte are left out of the records, but n still moves on, so they
        // count towards the bit rate.
        if (p[0] != 0x47)
            continue;
        const int pid = Pid(p);
        FakePid& rec = PidRecord(pid);
        ++rec.packets;
        if (p[1] & 0x80)
            ++rec.teiErrors;
        if (p[3] & 0xC0)
            rec.scrambled = true;
        const int afc = (p[3] >> 4) & 3;
        const int cc = p[3] & 0x0F;
        if (pid != 0x1FFF && (afc & 1)) {
            // The counter must rise by one modulo 16, so 15 then 0 is right, and an equal value
            // passes as a repeated packet. A step from 3 to 5 is one error, however many packets
            // are gone.
            if (lastCc[pid] >= 0 && cc != ((lastCc[pid] + 1) & 0x0F) && cc != lastCc[pid])
                ++rec.ccErrors;
            lastCc[pid] = cc;
        }
        // PCR
        if ((afc & 2) && p[4] >= 7 && (p[5] & 0x10)) {
            const std::int64_t ticks = PcrTicks(p);
            if (ratePid < 0)
                ratePid = pid;
            // The rate uses the first PID seen with a PCR, because clocks of different programs
            // need not agree.
            if (pid == ratePid) {
                if (firstTicks < 0) {
                    firstTicks = ticks;
                    firstPacket = n;
                }
                lastTicks = ticks;
                lastPacket = n;
            }
            auto it = std::find_if(m_pcrs.begin(), m_pcrs.end(), [&](const FakePcr& f) { return f.pid == pid; });
            // A PID gets its PCR record from a PMT, so earlier PCRs are not counted. Their time is
            // still kept in lastPcr, so the first counted PCR can already yield an interval.
            if (it != m_pcrs.end()) {
                ++it->count;
                if (lastPcr.count(pid)) {
                    // 27000 ticks make a millisecond. The division drops the fraction, so 40.9 ms
                    // is stored as 40 and is no interval error.
                    const auto ms = static_cast<std::int32_t>((ticks - lastPcr[pid]) / 27000);
                    it->intervalsMs.push_back(ms);
                    if (ms > 40)
                        ++it->intervalErrors;
                }
            }
            lastPcr[pid] = ticks;
            lastPcrPacket[pid] = n;
        }
        // Sections of the PSI/SI PIDs and the PMT PIDs.
        const bool sectionPid = pid < 0x20 || std::find(m_pmtPids.begin(), m_pmtPids.end(), pid) != m_pmtPids.end();
        if (!sectionPid || !(afc & 1) || (p[3] & 0xC0))
            continue;
        // The payload follows the 4 header bytes and, if present, the adaptation field with its
        // own length byte.
        std::size_t at = 4 + ((afc & 2) ? 1 + p[4] : 0);
        if (at >= 188)
            continue;
        auto& buf = pending[pid];
        if (p[1] & 0x40) {
            // The pointer tells how many bytes still belong to the section begun earlier. They are
            // appended and finished before the buffer restarts at the new section.
            const std::size_t pointer = p[at];
            ++at;
            if (at + pointer <= 188 && !buf.empty()) {
                buf.insert(buf.end(), p + at, p + at + pointer);
                finishSections(pid, buf);
            }
            buf.clear();
            at += pointer;
            if (at < 188)
                buf.assign(p + at, p + 188);
            finishSections(pid, buf);
        } else if (!buf.empty()) {
            buf.insert(buf.end(), p + at, p + 188);
            finishSections(pid, buf);
        }
    }
    // Both differences must be positive, or the division has no meaning; a clock that jumps back
    // below its start ends up at the fallback. 1000 packets of 188 bytes in one second give
    // 1504000 bit/s.
    if (firstTicks >= 0 && lastTicks > firstTicks && lastPacket > firstPacket) {
        const double seconds = static_cast<double>(lastTicks - firstTicks) / 27e6;
        m_bitrate = static_cast<std::uint32_t>(static_cast<double>(lastPacket - firstPacket) * m_packetSize * 8 / seconds);
    }
    if (m_bitrate == 0)
        m_bitrate = 5000000;
    // Kinds known from the tables; PIDs keep their order of appearance.
    for (const auto& [pid, kind] : m_esKinds)
        if (m_pidIndex[pid] >= 0)
            m_pids[m_pidIndex[pid]].kind = kind;
    // Coming after the stream kinds, this makes a PID named as both end up with kind 2.
    for (int pid : m_pmtPids)
        if (m_pidIndex[pid] >= 0)
            m_pids[m_pidIndex[pid]].kind = 2;
}

// Divides the playing time of the file by the number of sections seen. 5000000 bytes at 4000000
// bit/s last 10 s, so 100 sections give 0.1 s.
double CFakeStream::TableInterval(int tableType) const {
    if (tableType < 1 || tableType > 18 || m_tableCounts[tableType] == 0)
        return 0;
    const double seconds = static_cast<double>(m_bytes.size()) * 8 / m_bitrate;
    return seconds / m_tableCounts[tableType];
}

std::vector<std::uint8_t> CFakeStream::Filtered(int filterKind, std::uint32_t pidPair, const std::vector<int>& pids) const {
    if (filterKind == 1)
        return m_bytes;
    std::vector<std::uint8_t> out;
    // The low half is the video PID and the high half the audio PID: 0x01010100 passes 0x0100 and
    // 0x0101. A half of 0xFFFF matches nothing, as a PID has 13 bits.
    const int video = static_cast<int>(pidPair & 0xFFFF);
    const int audio = static_cast<int>(pidPair >> 16);
    for (std::size_t at = 0; at + m_packetSize <= m_bytes.size(); at += m_packetSize) {
        const int pid = Pid(&m_bytes[at]);
        const bool pass = filterKind == 0 ? (pid == video || pid == audio)
                                          : std::find(pids.begin(), pids.end(), pid) != pids.end();
        if (pass)
            out.insert(out.end(), m_bytes.begin() + static_cast<long>(at),
                       m_bytes.begin() + static_cast<long>(at + m_packetSize));
    }
    return out;
}
