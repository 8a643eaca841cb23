/*
 * Rebuilds PSI/SI sections from raw transport packets and then cuts out their descriptor bytes.
 * ReadSections loads the whole file, gathers payload bytes in one pending buffer and moves a
 * section out once SectionSize shows it is complete. A section then goes to DescriptorLoops, whose
 * spans point into that vector, so it must outlive them and keep its storage. A file that cannot
 * be opened gives no sections rather than an error.
 */
#pragma once
// Whole sections of one PID from a capture, and the descriptor loops of the
// tables that carry them, for the descriptor and text tests. Deliberately
// simple (no CRC or continuity check): the captures used are intact.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace descriptor_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Total size with the three leading bytes: B0 1D gives 0x01D, so 29 + 3 = 32. The 0 means that the
// length field has not arrived yet.
inline std::size_t SectionSize(const Bytes& pending) {
    if (pending.size() < 3)
        return 0;
    return 3 + (static_cast<std::size_t>(pending[1] & 0x0F) << 8 | pending[2]);
}

// Every complete section of `pid`, in order, from 188-byte packets.
inline std::vector<Bytes> ReadSections(const std::string& path, int pid) {
    const Bytes file = ReadFile(path);
    std::vector<Bytes> sections;
    Bytes pending;
    bool started = false;
    const auto drain = [&] {
        // One payload can complete several sections, so this repeats until the rest is incomplete
        // or begins with 0xFF, which is stuffing and not a table_id.
        while (pending.size() >= 3 && pending[0] != 0xFF && pending.size() >= SectionSize(pending)) {
            const std::size_t size = SectionSize(pending);
            sections.emplace_back(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
        }
        if (!pending.empty() && pending[0] == 0xFF) {
            pending.clear();
            started = false;
        }
    };
    for (std::size_t at = 0; at + 188 <= file.size(); at += 188) {
        const std::uint8_t* p = &file[at];
        if (p[0] != 0x47 || ((p[1] & 0x1F) << 8 | p[2]) != pid || !(p[3] & 0x10))
            continue;
        std::size_t pos = 4;
        if (p[3] & 0x20)
            pos += 1 + p[4];
        if (pos >= 188)
            continue;
        if (p[1] & 0x40) {
            const std::size_t pointer = p[pos++];
            // The pointer_field counts bytes that still belong to the previous section; they are
            // of use only if its beginning was collected.
            if (started && pos + pointer <= 188)
                pending.insert(pending.end(), p + pos, p + pos + pointer);
            drain();
            pending.clear();
            pos += pointer;
            if (pos >= 188)
                continue;
            started = true;
        } else if (!started) {
            continue;
        }
        pending.insert(pending.end(), p + pos, p + 188);
        drain();
    }
    return sections;
}

// The descriptor loops of a section by its table_id (CAT, PMT, NIT, SDT,
// BAT, EIT, TOT); empty for other tables.
inline std::vector<std::span<const std::uint8_t>> DescriptorLoops(const Bytes& s) {
    std::vector<std::span<const std::uint8_t>> loops;
    const std::size_t end = s.size() >= 4 ? s.size() - 4 : 0;   // before the CRC
    const auto len12 = [&](std::size_t at) { return static_cast<std::size_t>(s[at] & 0x0F) << 8 | s[at + 1]; };
    const auto add = [&](std::size_t at, std::size_t length) {
        // Subtracting from end avoids a sum that could overflow. A loop that overruns is left out,
        // not shortened.
        if (at <= end && length <= end - at)
            loops.emplace_back(s.data() + at, length);
    };
    if (s.size() < 8)
        return loops;
    const std::uint8_t tid = s[0];
    if (tid == 0x01) {
        // With 8 to 11 bytes end - 8 wraps round, but add drops the loop because 8 then lies
        // beyond end.
        add(8, end - 8);
    } else if (tid == 0x02 && s.size() >= 12) {
        std::size_t pos = 12 + len12(10);
        add(12, len12(10));
        while (pos + 5 <= end) {
            add(pos + 5, len12(pos + 3));
            pos += 5 + len12(pos + 3);
        }
    } else if ((tid == 0x40 || tid == 0x41 || tid == 0x4A) && s.size() >= 10) {
        std::size_t pos = 10 + len12(8);
        add(10, len12(8));
        // Skips the transport_stream_loop_length: 20 bytes of network descriptors put the first
        // stream at 10 + 20 + 2 = 32.
        pos += 2;
        while (pos + 6 <= end) {
            add(pos + 6, len12(pos + 4));
            pos += 6 + len12(pos + 4);
        }
    } else if ((tid == 0x42 || tid == 0x46) && s.size() >= 11) {
        std::size_t pos = 11;
        while (pos + 5 <= end) {
            add(pos + 5, len12(pos + 3));
            pos += 5 + len12(pos + 3);
        }
    } else if (tid >= 0x4E && tid <= 0x6F && s.size() >= 14) {
        std::size_t pos = 14;
        while (pos + 12 <= end) {
            add(pos + 12, len12(pos + 10));
            pos += 12 + len12(pos + 10);
        }
    } else if (tid == 0x73 && s.size() >= 10) {
        add(10, len12(8));
    }
    return loops;
}

}  // namespace descriptor_test
