/*
 * Builds PSI/SI sections byte by byte and cuts them into TS packets, so that tests need no capture
 * file. The table builders put together a body and pass it to LongSection, which adds the header
 * and the CRC; short tables go through ShortSection. The finished sections can be damaged with
 * BreakCrc or handed to Packetize. Multi-byte fields are written high byte first, and reserved
 * bits are set to 1. Values are masked only in part, so callers must keep PIDs within 13 bits and
 * lengths within 12.
 */
#pragma once
// Sections built field by field (with a correct or a broken CRC_32) and
// cut into TS packets, for the section, table and assembler tests.

#include <cstdint>
#include <vector>

#include "TsFixtures.h"
#include "psisi/Crc32.h"

namespace section_test {

// A long-form section: header, body and a CRC_32 over both.
inline Bytes LongSection(std::uint8_t tableId, std::uint16_t extension, const Bytes& body, int version = 0,
                         bool current = true, std::uint8_t number = 0, std::uint8_t last = 0) {
    // section_length counts what follows its own field: five more header bytes, the body and four
    // CRC bytes. A PAT with one program has a body of 4, so the length is 13 and the whole section
    // 16 bytes.
    const std::size_t length = 5 + body.size() + 4;
    Bytes s = {tableId, static_cast<std::uint8_t>(0xB0 | ((length >> 8) & 0x0F)), static_cast<std::uint8_t>(length),
               static_cast<std::uint8_t>(extension >> 8), static_cast<std::uint8_t>(extension),
               static_cast<std::uint8_t>(0xC0 | (version & 0x1F) << 1 | (current ? 1 : 0)), number, last};
    s.insert(s.end(), body.begin(), body.end());
    // Computed last, since it covers the header including the length, and then appended high byte
    // first. A receiver running the same CRC over the whole section gets 0.
    const std::uint32_t crc = Crc32Mpeg2(s.data(), s.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<std::uint8_t>(crc >> shift));
    return s;
}

// A short-form section (section_syntax_indicator 0), optionally with a CRC_32.
inline Bytes ShortSection(std::uint8_t tableId, const Bytes& body, bool withCrc = false) {
    const std::size_t length = body.size() + (withCrc ? 4 : 0);
    // 0x70 leaves the top bit, section_syntax_indicator, clear and sets the three bits after it. A
    // TDT with its five time bytes starts 0x70 0x70 0x05.
    Bytes s = {tableId, static_cast<std::uint8_t>(0x70 | ((length >> 8) & 0x0F)), static_cast<std::uint8_t>(length)};
    s.insert(s.end(), body.begin(), body.end());
    if (withCrc) {
        const std::uint32_t crc = Crc32Mpeg2(s.data(), s.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    return s;
}

// Flips the lowest bit of the last byte. Lengths and fields stay as they were, so only the CRC
// check can notice; on a short section without a CRC it would alter the payload instead.
inline Bytes BreakCrc(const Bytes& section) {
    Bytes broken(section);
    if (!broken.empty())
        broken[broken.size() - 1] = static_cast<std::uint8_t>(broken[broken.size() - 1] ^ 0x01);
    return broken;
}

inline void Put16(Bytes& b, unsigned value) {
    b.push_back(static_cast<std::uint8_t>(value >> 8));
    b.push_back(static_cast<std::uint8_t>(value));
}

// A PAT of (program_number, PID) pairs.
inline Bytes Pat(std::uint16_t tsId, const std::vector<std::pair<int, int>>& programs, int version = 0,
                 bool current = true) {
    Bytes body;
    for (auto [number, pid] : programs) {
        Put16(body, static_cast<unsigned>(number));
        // The top three bits are reserved and set, the other 13 hold the PID: 0x100 is written as
        // 0xE1 0x00.
        Put16(body, 0xE000u | static_cast<unsigned>(pid));
    }
    return LongSection(0x00, tsId, body, version, current);
}

struct PmtStreamSpec {
    int streamType;
    int pid;
    Bytes descriptors;
};

// Body order is PCR PID, program descriptors with their length, then each stream with its own
// descriptors. The descriptors are passed as finished bytes, tag and length included.
inline Bytes Pmt(std::uint16_t program, int pcrPid, const std::vector<PmtStreamSpec>& streams, int version = 0,
                 const Bytes& programDescriptors = {}, bool current = true) {
    Bytes body;
    Put16(body, 0xE000u | static_cast<unsigned>(pcrPid));
    Put16(body, 0xF000u | static_cast<unsigned>(programDescriptors.size()));
    body.insert(body.end(), programDescriptors.begin(), programDescriptors.end());
    for (const PmtStreamSpec& s : streams) {
        body.push_back(static_cast<std::uint8_t>(s.streamType));
        Put16(body, 0xE000u | static_cast<unsigned>(s.pid));
        Put16(body, 0xF000u | static_cast<unsigned>(s.descriptors.size()));
        body.insert(body.end(), s.descriptors.begin(), s.descriptors.end());
    }
    return LongSection(0x02, program, body, version, current);
}

// A service_descriptor.
inline Bytes ServiceDescriptor(int serviceType, const Bytes& provider, const Bytes& name) {
    // The length covers service_type, the two length bytes and both strings. Provider "DVB" with
    // name "P1.1" gives 3 + 3 + 4 = 10.
    Bytes d = {0x48, static_cast<std::uint8_t>(3 + provider.size() + name.size()), static_cast<std::uint8_t>(serviceType),
               static_cast<std::uint8_t>(provider.size())};
    d.insert(d.end(), provider.begin(), provider.end());
    d.push_back(static_cast<std::uint8_t>(name.size()));
    d.insert(d.end(), name.begin(), name.end());
    return d;
}

// Leaves out the terminating zero.
inline Bytes Text(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

struct SdtServiceSpec {
    int serviceId;
    Bytes descriptors;
};

inline Bytes Sdt(std::uint8_t tableId, std::uint16_t tsId, std::uint16_t onId, const std::vector<SdtServiceSpec>& services,
                 int version = 0) {
    Bytes body;
    Put16(body, onId);
    body.push_back(0xFF);
    for (const SdtServiceSpec& s : services) {
        Put16(body, static_cast<unsigned>(s.serviceId));
        // Six reserved bits set, with both EIT flags at 0.
        body.push_back(0xFC);
        // 0x8000 stands for running_status 4, running, with free_CA_mode 0; the low 12 bits take
        // the descriptor length.
        Put16(body, 0x8000u | static_cast<unsigned>(s.descriptors.size()));
        body.insert(body.end(), s.descriptors.begin(), s.descriptors.end());
    }
    return LongSection(tableId, tsId, body, version);
}

// Sections laid one after the other into packets of `pid`: each packet
// that holds a section start carries the pointer_field; the last packet
// is stuffed with 0xFF.
inline std::vector<Bytes> Packetize(int pid, const std::vector<Bytes>& sections, int firstCc = 0) {
    std::vector<Bytes> packets;
    Bytes stream;
    std::vector<std::size_t> starts;
    for (const Bytes& s : sections) {
        // Offsets into the joined stream, needed later to find which packet a section starts in.
        starts.push_back(stream.size());
        stream.insert(stream.end(), s.begin(), s.end());
    }
    std::size_t pos = 0;
    std::size_t nextStart = 0;
    int cc = firstCc;
    while (pos < stream.size()) {
        // Passes over starts that lie in packets already written. A later start inside the same
        // packet gets no pointer of its own; the receiver finds it by the length of the section
        // before.
        while (nextStart < starts.size() && starts[nextStart] < pos)
            ++nextStart;
        TsPacketSpec spec;
        spec.pid = pid;
        spec.cc = cc++ & 0x0F;
        const bool startHere = nextStart < starts.size() && starts[nextStart] < pos + 183;
        spec.pusi = startHere;
        std::size_t room = 184;
        if (startHere) {
            // The pointer_field is the number of bytes before the first start. Sections of 200 and
            // 50 bytes start at 0 and 200; the first packet takes 183 bytes, so the second has
            // pointer 200 - 183 = 17.
            spec.data.push_back(static_cast<std::uint8_t>(starts[nextStart] - pos));
            room = 183;
        }
        const std::size_t take = std::min(room, stream.size() - pos);
        spec.data.insert(spec.data.end(), stream.begin() + static_cast<std::ptrdiff_t>(pos),
                         stream.begin() + static_cast<std::ptrdiff_t>(pos + take));
        pos += take;
        packets.push_back(MakeTsPacket(spec));
    }
    return packets;
}

}  // namespace section_test
