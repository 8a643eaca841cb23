#pragma once
// The one reader for bytes that come from a file, a section, a carousel or
// the device. Fields are big-endian, of any width up to 64 bits. A length
// field read from the stream narrows the readable range with a Limit guard;
// the guard restores the outer range (and skips what the inner loop left)
// when it goes out of scope, so no parser can read past the length it was
// given. A read beyond the range returns 0 and sets a sticky error flag;
// callers read their fields straight through and check error() once.

#include <cstddef>
#include <cstdint>
#include <span>

class CByteReader {
public:
    CByteReader() = default;
    explicit CByteReader(std::span<const std::uint8_t> data)
        : m_data(data.data()), m_end(data.size()) {}
    CByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_end(size) {}

    bool error() const { return m_error; }
    // Set by a Limit that asked for more bytes than were left (it was clamped).
    bool truncated() const { return m_truncated; }
    void setError() { m_error = true; }

    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_bit == 0 && m_pos < m_end ? m_end - m_pos : (m_pos < m_end ? m_end - m_pos - 1 : 0); }
    bool atEnd() const { return remaining() == 0; }
    bool canRead(std::size_t bytes) const { return remaining() >= bytes; }
    // The bytes from the current position to the current limit.
    std::span<const std::uint8_t> rest() const { return {m_data + (m_pos < m_end ? m_pos : m_end), remaining()}; }
    const std::uint8_t* data() const { return m_data; }

    std::uint8_t u8() { return static_cast<std::uint8_t>(readBytes(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(readBytes(2)); }
    std::uint32_t u24() { return static_cast<std::uint32_t>(readBytes(3)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(readBytes(4)); }
    std::uint64_t u48() { return readBytes(6); }
    std::uint64_t u64() { return readBytes(8); }

    // Reads n bits (1..64), most significant first; may start mid-byte.
    std::uint64_t bits(int n) {
        if (n <= 0 || n > 64) {
            m_error = true;
            return 0;
        }
        if (m_bit == 0 && (n % 8) == 0)
            return readBytes(static_cast<std::size_t>(n / 8));
        std::size_t availableBits = (m_pos < m_end) ? (m_end - m_pos) * 8 - m_bit : 0;
        if (static_cast<std::size_t>(n) > availableBits) {
            fail();
            return 0;
        }
        std::uint64_t value = 0;
        while (n > 0) {
            int take = 8 - m_bit;
            if (take > n)
                take = n;
            std::uint8_t byte = m_data[m_pos];
            std::uint8_t part = static_cast<std::uint8_t>((byte >> (8 - m_bit - take)) & ((1u << take) - 1));
            value = (value << take) | part;
            m_bit += take;
            n -= take;
            if (m_bit == 8) {
                m_bit = 0;
                ++m_pos;
            }
        }
        return value;
    }
    bool flag() { return bits(1) != 0; }

    // Drops the rest of a partly read byte.
    void alignToByte() {
        if (m_bit != 0) {
            m_bit = 0;
            ++m_pos;
        }
    }

    void skip(std::size_t n) {
        alignToByte();
        if (n > remaining()) {
            fail();
            return;
        }
        m_pos += n;
    }

    // n bytes as a view into the buffer; an empty view and the error flag
    // when fewer are left.
    std::span<const std::uint8_t> bytes(std::size_t n) {
        alignToByte();
        if (n > remaining()) {
            fail();
            return {};
        }
        std::span<const std::uint8_t> out(m_data + m_pos, n);
        m_pos += n;
        return out;
    }
    // Up to n bytes: what is left when fewer are, without an error.
    std::span<const std::uint8_t> bytesClamped(std::size_t n) {
        alignToByte();
        if (n > remaining())
            n = remaining();
        std::span<const std::uint8_t> out(m_data + m_pos, n);
        m_pos += n;
        return out;
    }

    // Narrows the readable range to the next `length` bytes (clamped to what
    // is left, which marks the reader truncated). On destruction the reader
    // continues right after that range, whatever the inner code consumed.
    class Limit {
    public:
        Limit(CByteReader& reader, std::size_t length) : m_reader(reader), m_outerEnd(reader.m_end) {
            reader.alignToByte();
            std::size_t left = reader.remaining();
            if (length > left) {
                length = left;
                reader.m_truncated = true;
            }
            m_innerEnd = reader.m_pos + length;
            reader.m_end = m_innerEnd;
        }
        ~Limit() {
            m_reader.m_bit = 0;
            if (m_reader.m_pos < m_innerEnd)
                m_reader.m_pos = m_innerEnd;
            m_reader.m_end = m_outerEnd;
        }
        Limit(const Limit&) = delete;
        Limit& operator=(const Limit&) = delete;

    private:
        CByteReader& m_reader;
        std::size_t m_outerEnd;
        std::size_t m_innerEnd = 0;
    };

private:
    std::uint64_t readBytes(std::size_t n) {
        if (m_bit != 0) {
            return bits(static_cast<int>(n * 8));
        }
        if (n > remaining()) {
            fail();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < n; ++i)
            value = (value << 8) | m_data[m_pos + i];
        m_pos += n;
        return value;
    }
    void fail() {
        m_error = true;
        m_pos = m_end;
        m_bit = 0;
    }

    const std::uint8_t* m_data = nullptr;
    std::size_t m_end = 0;
    std::size_t m_pos = 0;
    int m_bit = 0;
    bool m_error = false;
    bool m_truncated = false;
};
