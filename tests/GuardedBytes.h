#pragma once
// Input bytes for a parser that must never read past them, placed so that
// a read past their end faults in every build.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

// A copy of some bytes that ends where a page that may not be read begins:
// a read past its end faults in every build; the sanitizers also see a read
// before its start.
class CGuardedBytes {
public:
    explicit CGuardedBytes(const std::vector<std::uint8_t>& bytes) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t readable = std::max<std::size_t>(1, (bytes.size() + page - 1) / page) * page;
        m_size = readable + page;
        void* mapped = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            ADD_FAILURE() << "no guarded copy";
            return;
        }
        m_base = static_cast<std::uint8_t*>(mapped);
        mprotect(m_base + readable, page, PROT_NONE);
        std::uint8_t* start = m_base + readable - bytes.size();
        std::copy(bytes.begin(), bytes.end(), start);
#if defined(__SANITIZE_ADDRESS__)
        ASAN_POISON_MEMORY_REGION(m_base, static_cast<std::size_t>(start - m_base));
#endif
        m_bytes = {start, bytes.size()};
    }
    ~CGuardedBytes() {
        if (!m_base)
            return;
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(m_base, m_size);
#endif
        munmap(m_base, m_size);
    }
    CGuardedBytes(const CGuardedBytes&) = delete;
    CGuardedBytes& operator=(const CGuardedBytes&) = delete;

    std::span<const std::uint8_t> Span() const { return m_bytes; }

private:
    std::uint8_t* m_base = nullptr;
    std::size_t m_size = 0;
    std::span<const std::uint8_t> m_bytes;
};
