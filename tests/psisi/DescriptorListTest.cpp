/*
 * Builds descriptor loops byte by byte and checks how CDescriptorList cuts them into a chain.
 * Parse gives 0 when the loop ends exactly and 1 when a descriptor runs past its end, keeping
 * those before it. The list owns the chain from pHead through each pNext, but payloads point into
 * the caller's bytes, which must outlive their use. Apart from that result, bTruncated tells that
 * a single descriptor is too short for its own fields. The last tests call a descriptor's own
 * Parse without a list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "SmallStack.h"
#include "psisi/DescriptorList.h"
#include "psisi/descriptors/ServiceDescriptors.h"
#include "psisi/descriptors/UnknownDescriptor.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The length goes into a single byte, so it must not exceed 255 if header and payload are to
// agree.
Bytes Descriptor(std::uint8_t tag, std::size_t length, std::uint8_t fill = 0x41) {
    Bytes d = {tag, static_cast<std::uint8_t>(length)};
    d.insert(d.end(), length, fill);
    return d;
}

TEST(DescriptorList, DescriptorRunningPastTheLoopEndsIt) {
    CDescriptorList overlong;
    // Header and payload make 11 bytes but only 10 are announced, so the descriptor is one byte
    // too long; with length 8 below it fits exactly.
    EXPECT_EQ(overlong.Parse(Descriptor(0x80, 9).data(), 10), 1);
    EXPECT_EQ(overlong.nCount, 0);
    EXPECT_EQ(overlong.Head(), nullptr);

    CDescriptorList fitting;
    Bytes loop = Descriptor(0x80, 8);
    EXPECT_EQ(fitting.Parse(loop.data(), 10), 0);
    EXPECT_EQ(fitting.nCount, 1);
}

TEST(DescriptorList, KeepsWhatCameBeforeATruncatedDescriptor) {
    Bytes loop = Descriptor(0x48, 3);
    const Bytes second = Descriptor(0x4D, 20);
    // Copies the header and 4 of the 20 payload bytes.
    loop.insert(loop.end(), second.begin(), second.begin() + 6);
    CDescriptorList list;
    EXPECT_EQ(list.Parse(loop), 1);
    ASSERT_EQ(list.nCount, 1);
    EXPECT_EQ(list.Head()->descriptor_tag, 0x48);
}

TEST(DescriptorList, LoneTagByteIsTruncation) {
    Bytes loop = Descriptor(0x52, 1);
    loop.push_back(0x52);
    CDescriptorList list;
    EXPECT_EQ(list.Parse(loop), 1);
    EXPECT_EQ(list.nCount, 1);
}

TEST(DescriptorList, EmptyAndNegativeLoops) {
    CDescriptorList list;
    EXPECT_EQ(list.Parse(nullptr, 0), 0);
    // A negative length counts as an empty loop, not as a truncated one.
    EXPECT_EQ(list.Parse(Descriptor(0x48, 2).data(), -4), 0);
    EXPECT_EQ(list.nCount, 0);
}

TEST(DescriptorList, ZeroLengthDescriptorHasNoPayload) {
    CDescriptorList list;
    // The loop ends exactly, so the result is 0 even though the descriptor in it is marked
    // truncated below.
    ASSERT_EQ(list.Parse(Descriptor(0x48, 0)), 0);
    ASSERT_EQ(list.nCount, 1);
    const CDescriptor& d = *list.Head();
    EXPECT_EQ(d.descriptor_tag, 0x48);
    EXPECT_EQ(d.descriptor_length, 0);
    EXPECT_EQ(d.pPayload, nullptr);
    EXPECT_TRUE(d.Payload().empty());
    EXPECT_TRUE(d.bTruncated);   // a service descriptor needs 3 bytes
}

TEST(DescriptorList, ChainInLoopOrderWithPayloadsInsideTheLoop) {
    Bytes loop;
    for (std::uint8_t tag : {0x48, 0x13, 0x4D, 0xFF}) {
        const Bytes d = Descriptor(tag, 4);
        loop.insert(loop.end(), d.begin(), d.end());
    }
    CDescriptorList list;
    ASSERT_EQ(list.Parse(loop), 0);
    EXPECT_EQ(list.nCount, 4);
    EXPECT_EQ(list.pLoopData, loop.data());
    std::vector<int> tags;
    for (const CDescriptor& d : list) {
        tags.push_back(d.descriptor_tag);
        // Each descriptor takes 6 bytes and tags already counts the current one: the first payload
        // is at 6 - 4 = 2, the second at 12 - 4 = 8.
        EXPECT_EQ(d.pPayload, loop.data() + tags.size() * 6 - 4);
    }
    EXPECT_EQ(tags, (std::vector<int>{0x48, 0x13, 0x4D, 0xFF}));
    EXPECT_NE(list.Find<CServiceDescriptor>(), nullptr);
    EXPECT_EQ(list.Find(0x13)->szName, std::string("unknown_descriptor"));
    EXPECT_EQ(list.Find(0x99), nullptr);
}

TEST(DescriptorList, ReparseReplacesTheChain) {
    CDescriptorList list;
    list.Parse(Descriptor(0x48, 3));
    list.Parse(Descriptor(0x52, 1));
    EXPECT_EQ(list.nCount, 1);
    EXPECT_EQ(list.Head()->descriptor_tag, 0x52);
    EXPECT_EQ(list.Head()->Next(), nullptr);
}

namespace {

// Counts its destructions, so that a test sees every node of a chain go.
class CCountedDescriptor : public CUnknownDescriptor {
public:
    explicit CCountedDescriptor(int& destroyed) : m_destroyed(destroyed) {}
    ~CCountedDescriptor() override { ++m_destroyed; }

private:
    // The counter belongs to the test and must outlive every descriptor that refers to it.
    int& m_destroyed;
};

}  // namespace

// A very long chain is freed without recursion (a recursive delete would
// overflow the small stack), every descriptor of it.
TEST(DescriptorList, LongChainIsFreedIteratively) {
    constexpr int kDescriptors = 1000000;
    int destroyed = 0;
    auto list = std::make_unique<CDescriptorList>();
    // Holds the address of the owning pointer to fill next, so each node is appended without
    // walking the chain. Parse is bypassed, and nCount is not kept up.
    std::unique_ptr<CDescriptor>* tail = &list->pHead;
    for (int i = 0; i < kDescriptors; ++i) {
        *tail = std::make_unique<CCountedDescriptor>(destroyed);
        tail = &(*tail)->pNext;
    }
    EXPECT_TRUE(RunOnSmallStack([&] { list.reset(); }));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(destroyed, kDescriptors);
}

TEST(Descriptor, LengthBeyondTheBytesGivenIsClamped) {
    // The length claims 32 bytes but 5 follow, so it becomes 5. Then come type 1, an empty
    // provider name and a name length of 5 with just two bytes left, which is cut to 2.
    const Bytes d = {0x48, 0x20, 0x01, 0x00, 0x05, 'a', 'b'};
    CServiceDescriptor service;
    service.Parse(d);
    EXPECT_EQ(service.descriptor_length, 5);
    EXPECT_TRUE(service.bTruncated);
    EXPECT_EQ(service.service_name_length, 2);
    EXPECT_EQ(service.service_name, (Bytes{'a', 'b'}));
}

TEST(Descriptor, FewerThanTwoBytesDecodeNothing) {
    CServiceDescriptor service;
    const Bytes one = {0x48};
    EXPECT_EQ(service.Parse(one), 0);
    EXPECT_TRUE(service.bTruncated);
    EXPECT_EQ(service.pPayload, nullptr);
    CServiceDescriptor empty;
    EXPECT_EQ(empty.Parse({}), 0);
    // No header was read, so the tag still has its initial value.
    EXPECT_EQ(empty.descriptor_tag, 255);
}

}  // namespace
