#pragma once
// Descriptor loops of PSI/SI sections.
//
// CDescriptor is the base of one class per descriptor tag (psisi/descriptors/).
// Parse reads tag, length and payload and hands the payload to the class
// through a CByteReader limited to the descriptor, so no class can read past
// it: a descriptor shorter than its fixed fields decodes what it covers and
// leaves the rest 0, inner lengths (names, texts, selectors, private data)
// are clamped to the descriptor. Both cases set bTruncated.
//
// CDescriptorList cuts one loop into descriptors through the factory
// (CreateDescriptor) and applies the model actions of four tags (CA PIDs,
// network name, component tags, data-broadcast carousels) to the analyser
// of the current source, unless the owner switched them off (a section that
// failed its CRC is kept but must not change the model).
//
// Threads: built and read on the thread that parses the section; the views
// read the finished objects during synchronous engine events.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "common/ByteReader.h"

class CTsAnalyzer;
class CDescriptorList;

class CDescriptor {
public:
    CDescriptor() = default;
    // Deletes the rest of the chain without recursion.
    virtual ~CDescriptor();
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;

    // `descriptor` starts at the tag. A length byte that claims more than
    // the bytes given is clamped to them. Returns 0 when accepted, 1 when
    // the class refuses a part of it (see the class).
    virtual int Parse(std::span<const std::uint8_t> descriptor);
    // The effect of the descriptor on the analyser's model; nothing for most
    // tags. Called by the list right after Parse.
    virtual void ApplyToModel(CTsAnalyzer& /*analyzer*/, const CDescriptorList& /*list*/) const {}

    std::span<const std::uint8_t> Payload() const { return {pPayload, pPayload ? descriptor_length : 0u}; }
    const CDescriptor* Next() const { return pNext.get(); }

    const char* szName = "未知描述子";
    std::uint8_t descriptor_tag = 255;
    std::uint8_t descriptor_length = 0;
    // Into the owning section's copy; null for length 0.
    const std::uint8_t* pPayload = nullptr;
    std::unique_ptr<CDescriptor> pNext;
    // The fixed fields or an inner length ran past the descriptor.
    bool bTruncated = false;
    // Payload bytes after the last field the class decodes.
    std::size_t nLeftover = 0;

protected:
    // Decodes the class's fields; the reader covers exactly the payload.
    virtual int ParsePayload(CByteReader& /*payload*/) { return 0; }
    // Up to `length` bytes as an owned copy; fewer (and bTruncated) when the
    // descriptor ends first.
    std::vector<std::uint8_t> TakeBytes(CByteReader& payload, std::size_t length);
    // A length byte and the bytes it counts; `length` is set to the bytes
    // actually copied, so that length and copy always agree.
    std::vector<std::uint8_t> TakeCounted(CByteReader& payload, std::uint8_t& length);
};

class CDescriptorList {
public:
    CDescriptorList() = default;
    ~CDescriptorList() = default;
    CDescriptorList(const CDescriptorList&) = delete;
    CDescriptorList& operator=(const CDescriptorList&) = delete;

    // 0, or 1 when a descriptor runs past the end of the loop (the ones
    // before it stay). A negative length is an empty loop.
    int Parse(const std::uint8_t* loop, int length);
    int Parse(std::span<const std::uint8_t> loop);

    // A new object of the class of the tag; CUnknownDescriptor for a tag
    // without a class of its own.
    static std::unique_ptr<CDescriptor> CreateDescriptor(std::uint8_t tag);

    const CDescriptor* Head() const { return pHead.get(); }
    // The first descriptor of the tag, or null.
    const CDescriptor* Find(std::uint8_t tag) const;
    template <class T>
    const T* Find() const {
        for (const CDescriptor* d = Head(); d; d = d->Next())
            if (auto* typed = dynamic_cast<const T*>(d))
                return typed;
        return nullptr;
    }

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CDescriptor;
        using difference_type = std::ptrdiff_t;
        using pointer = const CDescriptor*;
        using reference = const CDescriptor&;
        explicit Iterator(const CDescriptor* d = nullptr) : m_d(d) {}
        reference operator*() const { return *m_d; }
        pointer operator->() const { return m_d; }
        Iterator& operator++() { m_d = m_d->Next(); return *this; }
        Iterator operator++(int) { Iterator old = *this; ++*this; return old; }
        bool operator==(const Iterator&) const = default;
    private:
        const CDescriptor* m_d;
    };
    Iterator begin() const { return Iterator(Head()); }
    Iterator end() const { return Iterator(); }

    std::int32_t nCount = 0;
    std::unique_ptr<CDescriptor> pHead;
    const std::uint8_t* pLoopData = nullptr;
    std::int32_t nLoopLength = 0;
    // elementary_PID of a PMT stream loop; -1 for every other loop.
    std::int16_t nEsPid = -1;
    // The loop holds a data_broadcast_descriptor.
    std::uint8_t bDataBroadcast = 0;
    // service_id of an SDT service loop; 0 for every other loop.
    std::int16_t nServiceKey = 0;
    // Set to 0 by the owner before Parse when the loop must not change the
    // model (a section whose CRC failed).
    std::uint8_t bModelActions = 1;
};

// The analyser of the current source (g_nCurSource), or null without an engine.
CTsAnalyzer* CurrentAnalyzer();
