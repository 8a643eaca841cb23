#pragma once
// A growable array stored in blocks, for the per-packet offset lists: an
// append allocates only when a block is full, blocks grow from small to
// large so that a PID with few packets stays small, and nothing is ever
// copied on growth (a vector would briefly hold twice its size).

#include <cstddef>
#include <memory>
#include <vector>

template <typename T>
class CSegmentedArray {
public:
    static constexpr std::size_t kFirstBlock = 64;
    static constexpr std::size_t kLargestBlock = 65536;

    void push_back(T value) {
        if (m_blockFill == m_blockSize)
            grow();
        m_blocks.back()[m_blockFill++] = value;
        ++m_size;
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    T operator[](std::size_t index) const {
        // Blocks double from kFirstBlock up to kLargestBlock, then stay.
        std::size_t block = 0, size = kFirstBlock;
        while (size < kLargestBlock && index >= size) {
            index -= size;
            size *= 2;
            ++block;
        }
        if (size == kLargestBlock) {
            block += index / kLargestBlock;
            index %= kLargestBlock;
        }
        return m_blocks[block][index];
    }
    T back() const { return (*this)[m_size - 1]; }

    void clear() {
        m_blocks.clear();
        m_blockSize = 0;
        m_blockFill = 0;
        m_size = 0;
    }

    template <typename F>
    void forEach(F&& f) const {
        std::size_t left = m_size, size = kFirstBlock;
        for (const auto& block : m_blocks) {
            std::size_t n = left < size ? left : size;
            for (std::size_t i = 0; i < n; ++i)
                f(block[i]);
            left -= n;
            if (size < kLargestBlock)
                size *= 2;
        }
    }

    std::size_t capacityBytes() const {
        std::size_t bytes = 0, size = kFirstBlock;
        for (std::size_t i = 0; i < m_blocks.size(); ++i) {
            bytes += size * sizeof(T);
            if (size < kLargestBlock)
                size *= 2;
        }
        return bytes;
    }

private:
    void grow() {
        m_blockSize = m_blocks.empty() ? kFirstBlock : (m_blockSize < kLargestBlock ? m_blockSize * 2 : kLargestBlock);
        m_blocks.emplace_back(std::make_unique_for_overwrite<T[]>(m_blockSize));
        m_blockFill = 0;
    }

    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::size_t m_blockSize = 0;
    std::size_t m_blockFill = 0;
    std::size_t m_size = 0;
};
