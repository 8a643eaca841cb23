// BIOP messages, IORs, DSM-CC messages and carousel descriptors: fields
// read at the right offsets, and every count or length from the stream
// kept inside its message.

#include <gtest/gtest.h>

#include <functional>

#include <cstring>

#include "CarouselStream.h"
#include "dsmcc/BiopObject.h"
#include "dsmcc/CarouselDescriptor.h"
#include "dsmcc/DsmccSection.h"
#include "psisi/descriptors/DataBroadcastDescriptors.h"

namespace {

TEST(BiopText, HexAndStrings) {
    const std::uint8_t hex[] = {0x00, 0x0A, 0xFF};
    EXPECT_EQ(FormatHexBytes(hex, 3), "000aff");
    EXPECT_EQ(FormatHexBytes(hex, 0), "");
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(BytesToString(abc, 3), "abc");
    const std::uint8_t a0c0[] = {'a', 0, 'c', 0};
    // The text ends at the first zero byte even though the length given covers more.
    EXPECT_EQ(BytesToString(a0c0, 4), "a");
    EXPECT_EQ(BytesToString(a0c0, 0), "");
}

// Builds an IOR by hand with three profiles: an unknown one, a lite options one and a BIOP one.
// The last can be read properly only if the parser steps over the first two by exactly their
// lengths.
TEST(BiopIor, UnknownProfileIsSkippedByItsLength) {
    Bytes ior;
    // The length of the type includes the closing zero that Text0 adds: "fil" takes 4 bytes.
    Put32(ior, 4);
    PutBytes(ior, Text0("fil"));
    Put32(ior, 3);
    Put32(ior, 0x12345678);   // a profile of no known tag
    // An odd length leaves the following profiles unaligned, so the parser must not round it up.
    Put32(ior, 5);
    PutBytes(ior, {1, 2, 3, 4, 5});
    Put32(ior, TAG_LITE_OPTIONS);
    Put32(ior, 4);
    // The second byte is the component count of 2. The two bytes after it are no valid components,
    // and the profile's length of 4 is what ends it.
    PutBytes(ior, {0, 2, 9, 9});
    const Bytes biop = MakeIor("fil", 7, 0x1234, Key(9, 8));
    // The first 12 bytes of the made IOR are the type length, the type and the profile count, 4
    // bytes each. This IOR has written its own, so they are cut off.
    PutBytes(ior, Bytes(biop.begin() + 12, biop.end()));   // its BIOP profile
    ior.push_back(0xEE);   // what follows the IOR
    CByteReader reader(ior);
    auto parsed = ParseBiopIor(reader);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->TypeText(), "fil");
    EXPECT_EQ(parsed->otherProfiles, 1u);
    ASSERT_EQ(parsed->liteOptionsProfiles.size(), 1u);
    EXPECT_EQ(parsed->liteOptionsProfiles[0]->componentCount, 2);
    const CBiopObjectLocation* location = parsed->FirstLocation();
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->carouselId, 7u);
    EXPECT_EQ(location->moduleId, 0x1234);
    EXPECT_EQ(location->objectKey_length, 8);
    EXPECT_EQ(location->objectKeyText, FormatHexBytes(Key(9, 8).data(), 8));   // no 7-byte cut
    ASSERT_NE(parsed->biopProfiles[0]->connBinder, nullptr);
    ASSERT_EQ(parsed->biopProfiles[0]->connBinder->taps.size(), 1u);
    EXPECT_EQ(parsed->biopProfiles[0]->connBinder->taps[0]->transactionId, 0x80000002u);
    // The parser must stop right before the extra byte: the count of consumed bytes is one less
    // than the total, and the next read returns 0xEE.
    EXPECT_EQ(parsed->bytesConsumed, ior.size() - 1);
    EXPECT_EQ(reader.u8(), 0xEE);
}

// A directory message whose bytes the case may change before parsing.
struct OversizeCase {
    const char* name;
    std::function<Bytes()> message;
};

// One file binding named "f" is the smallest directory that contains all the counts and lengths
// changed below. A fresh message is built on each call, so the cases do not affect one another.
Bytes OneBindingDirectory() { return MakeDirectoryMessage(Key(1), "dir", {{Text0("f"), "fil", 2, Key(2)}}); }

// Offsets in OneBindingDirectory(): header 12, key 1+4, kind 4+4,
// objectInfo_length 2, contexts 1, messageBody_length 4, then the body.
constexpr std::size_t kBodyAt = 12 + 5 + 8 + 2 + 1 + 4;

TEST(BiopObject, CountsAndLengthsStayInsideTheMessage) {
    // Each case but the last raises one count or length beyond what the message holds. In the
    // multi-byte fields a high byte is enough: 0x7F at offset 10 is the third byte of message_size
    // and adds 32512. The profile count lies 20 bytes into the body, after the bindings count,
    // name, kind, binding type and the 8 bytes of the IOR's type; the extra 3 selects its lowest
    // byte, which makes the count 255.
    const OversizeCase cases[] = {
        {"bindings_count", [] { Bytes m = OneBindingDirectory(); m[kBodyAt] = 0xFF; m[kBodyAt + 1] = 0xFF; return m; }},
        {"nameComponents_count", [] { Bytes m = OneBindingDirectory(); m[kBodyAt + 2] = 200; return m; }},
        {"id_length", [] { Bytes m = OneBindingDirectory(); m[kBodyAt + 3] = 250; return m; }},
        {"taggedProfiles_count",
         [] { Bytes m = OneBindingDirectory(); m[kBodyAt + 2 + 1 + 1 + 2 + 1 + 4 + 1 + 8 + 3] = 0xFF; return m; }},
        {"objectKey_length", [] { Bytes m = OneBindingDirectory(); m[12] = 0xF0; return m; }},
        {"message_size past the bytes", [] { Bytes m = OneBindingDirectory(); m[10] = 0x7F; return m; }},
        {"objectInfo_length", [] { Bytes m = OneBindingDirectory(); m[12 + 5 + 8] = 0xFF; return m; }},
        {"messageBody_length", [] { Bytes m = OneBindingDirectory(); m[kBodyAt - 4] = 0x10; return m; }},
        {"serviceContextList_count", [] { Bytes m = OneBindingDirectory(); m[kBodyAt - 5] = 9; return m; }},
        {"no BIOP magic", [] { Bytes m = OneBindingDirectory(); m[0] = 'b'; return m; }},
    };
    // The unchanged message must parse, otherwise the null results below would prove nothing about
    // the changed byte.
    ASSERT_NE(CreateBiopObject(OneBindingDirectory(), ""), nullptr);
    for (const OversizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CreateBiopObject(c.message(), ""), nullptr);
    }
}

TEST(BiopObject, DirectoryBindingsAndGatewayKind) {
    // One binding written out: a name of one component, "x" with its zero and the kind "fil", then
    // the binding type, the IOR and 8 bytes of object info.
    Bytes info;
    Put8(info, 1);
    Put8(info, 2);
    Put8(info, 'x');
    Put8(info, 0);
    Put8(info, 4);
    PutBytes(info, Text0("fil"));
    Put8(info, 1);
    PutBytes(info, MakeIor("fil", 1, 5, Key(3)));
    Put16(info, 8);
    PutBytes(info, {1, 2, 3, 4, 5, 6, 7, 8});
    Bytes body;
    // The same binding stands in the body twice. The second is read correctly only if the first
    // was consumed to its last byte, object info included.
    Put16(body, 2);
    PutBytes(body, info);
    PutBytes(body, info);
    const Bytes message = MakeBiopMessage(Key(1), "dir", {}, body);
    // The second argument is the gateway's object key as hex text. As it equals the key of this
    // message, the object reports "srg" although the message itself says "dir".
    auto object = CreateBiopObject(message, FormatHexBytes(Key(1).data(), 4));
    auto* directory = dynamic_cast<CBiopDirectory*>(object.get());
    // The cast yields null both for a refused message and for an object of another class, so this
    // one check covers both.
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->KindText(), "srg");   // its key is the gateway's
    ASSERT_EQ(directory->bindings.size(), 2u);
    for (const auto& binding : directory->bindings) {
        EXPECT_EQ(binding->GetNameText(), "x");
        EXPECT_EQ(binding->objectInfo.size(), 8u);
        EXPECT_EQ(binding->GetModuleId(), 5);
        EXPECT_EQ(binding->GetObjectKeyText(), "00000003");
        EXPECT_TRUE(binding->IsFile());
    }
    EXPECT_EQ(directory->nFileCount, 2u);
}

TEST(BiopObject, FileContentAndStreamInfo) {
    const Bytes content = Filled(33, 4);
    auto file = CreateBiopObject(MakeFileMessage(Key(2), content), "");
    auto* f = dynamic_cast<CBiopFile*>(file.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->content_length, 33u);
    EXPECT_EQ(f->ContentSize[1], 33u);
    const Bytes message = MakeFileMessage(Key(2), content);
    // nContentOffset counts from the first byte of the whole message, not from its body, so it can
    // be used directly to cut the content out.
    EXPECT_EQ(Bytes(message.begin() + f->nContentOffset, message.begin() + f->nContentOffset + 33), content);

    // The stream info takes 1 + 5 + 4 + 4 + 3 = 17 bytes. This is the whole object info, which is
    // why objectInfoData is expected to be empty.
    Bytes info;
    Put8(info, 5);
    PutBytes(info, {'a', 'b', 'c', 'd', 'e'});
    Put32(info, 10);
    Put32(info, 20);
    PutBytes(info, {1, 1, 0});
    Bytes body;
    Put8(body, 1);
    // One tap in 7 bytes: id 1, use 0x0018, association tag 7 and a selector of length 0.
    PutBytes(body, {0, 1, 0, 0x18, 0, 7, 0});
    auto stream = CreateBiopObject(MakeBiopMessage(Key(4), "str", info, body), "");
    auto* s = dynamic_cast<CBiopStream*>(stream.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->objectInfo_length, 17);
    EXPECT_TRUE(s->objectInfoData.empty());
    EXPECT_EQ(s->streamInfo->aSeconds, 10u);
    ASSERT_EQ(s->taps.size(), 1u);
    EXPECT_EQ(s->taps[0]->association_tag, 7);
}

// The count of names is a parameter, while two names are written in any case. A caller can thus
// make the count disagree with the content.
Bytes StreamEventMessage(std::uint16_t namesCount) {
    Bytes info;
    Put8(info, 0);   // aDescription_length
    Put32(info, 0);
    Put32(info, 0);
    PutBytes(info, {0, 0, 1});
    Put16(info, namesCount);
    for (const char* name : {"start", "stop"}) {
        // These names carry a length byte but no closing zero.
        Put8(info, std::strlen(name));
        PutBytes(info, Bytes(name, name + std::strlen(name)));
    }
    Bytes body;
    Put8(body, 0);   // taps_count
    // The body lists the two event ids after their own one-byte count, apart from the names in the
    // object info.
    Put8(body, 2);
    Put16(body, 1);
    Put16(body, 2);
    return MakeBiopMessage(Key(6), "ste", info, body);
}

TEST(BiopObject, StreamEventNamesAndIds) {
    auto object = CreateBiopObject(StreamEventMessage(2), "");
    auto* event = dynamic_cast<CBiopStreamEvent*>(object.get());
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(event->eventNames->names.size(), 2u);
    EXPECT_EQ(event->eventNames->names[1].eventName, "stop");
    // Adds up the text alone, 5 for "start" and 4 for "stop", without the two length bytes.
    EXPECT_EQ(event->nEventNamesLength, 9);
    EXPECT_EQ(event->eventIds, (std::vector<std::uint16_t>{1, 2}));
    // 65535 names cannot fit into the object info, so the whole message is refused instead of
    // keeping the two that are there.
    EXPECT_EQ(CreateBiopObject(StreamEventMessage(0xFFFF), ""), nullptr);
}

TEST(DsmccMessages, CountsStayInsideTheSection) {
    // A DII claiming 0xFFFF modules with one entry present.
    Bytes dii = MakeDiiSection(kDiiTransaction, kDownloadId, 4066, {{1, 100, 1}});
    // The module count follows the 8-byte section header, the 12-byte message header and 18 bytes
    // of fixed DII fields, so it is at offset 38.
    const std::size_t countAt = 8 + 12 + 18;
    dii[countAt] = 0xFF;
    dii[countAt + 1] = 0xFF;
    CDiiSection section(0x7D3);
    EXPECT_EQ(section.Parse(dii), 1);

    // A DII whose messageLength is one byte more than the section holds.
    Bytes longer = MakeDiiSection(kDiiTransaction, kDownloadId, 4066, {{1, 100, 1}});
    // Offset 19 is the low byte of messageLength, the last field of the message header. One byte
    // too many is the smallest excess, so this tests the exact limit.
    longer[19] += 1;
    CDiiSection refused(0x7D3);
    EXPECT_EQ(refused.Parse(longer), 1);

    CDiiSection good(0x7D3);
    // The fourth value of the first module is its original size, which gives it a compressed
    // module descriptor. The second module leaves it out and so must report no compression.
    ASSERT_EQ(good.Parse(MakeDiiSection(kDiiTransaction, kDownloadId, 4066, {{1, 100, 1, 500}, {2, 9, 3}})), 0);
    ASSERT_EQ(good.modules.size(), 2u);
    // The descriptors are looked at after this call, which reads the module info in its object
    // carousel form.
    good.modules[0]->ParseAsObjectCarousel();
    good.modules[1]->ParseAsObjectCarousel();
    ASSERT_NE(good.modules[0]->Compression(), nullptr);
    EXPECT_EQ(good.modules[0]->Compression()->original_size, 500u);
    EXPECT_EQ(good.modules[1]->Compression(), nullptr);
    EXPECT_EQ(good.modules[1]->moduleVersion, 3);
}

TEST(CarouselDescriptors, FactoryAndFields) {
    // Six descriptors are laid out and four must come back. The one with tag 0x0A is stepped over
    // by its length, and the last claims 9 bytes where one is left.
    const Bytes loop = {0x03, 7, 'e', 'n', 'g', 'x', 'y', 'z', 'w',   // info
                        0x0A, 2, 9, 9,                                // no class: skipped
                        0x85, 2, 0xAB, 0xCD,                          // private
                        0x05, 4, 0x12, 0x34, 0x56, 0x78,              // CRC32
                        0x09, 5, 0x08, 0, 0, 0x10, 0,                 // compressed module
                        0x02, 9, 'x'};                                // runs past the loop
    CByteReader reader(loop);
    const CarouselDescriptors d = ParseCarouselDescriptors(reader);
    // The results keep the order of the loop without a gap for the skipped one, so the private
    // descriptor is d[1] and the CRC d[2].
    ASSERT_EQ(d.size(), 4u);
    const auto& info = static_cast<const CInfoDescriptor&>(*d[0]);
    EXPECT_STREQ(info.ISO_639_language_code.data(), "eng");
    EXPECT_EQ(info.text, (Bytes{'x', 'y', 'z', 'w'}));
    EXPECT_STREQ(d[1]->szName, "Private Descriptor");
    EXPECT_EQ(static_cast<const CPrivateDescriptor&>(*d[1]).data, (Bytes{0xAB, 0xCD}));
    EXPECT_EQ(static_cast<const CCrc32Descriptor&>(*d[2]).CRC_32, 0x12345678u);
    ASSERT_NE(FindCompressedModule(d), nullptr);
    // The size follows one method byte: 0, 0, 0x10, 0 is 0x1000, or 4096.
    EXPECT_EQ(FindCompressedModule(d)->original_size, 0x1000u);
    // The descriptor that runs past the end leaves the reader in error, yet the four read before
    // it are kept.
    EXPECT_TRUE(reader.error());
    EXPECT_EQ(CreateCarouselDescriptor(0x00, 1), nullptr);
    EXPECT_EQ(CreateCarouselDescriptor(0x7F, 1), nullptr);
}

// The first fields describe the state before the call and the descriptor; the last three are what
// the service must hold afterwards.
struct BroadcastCase {
    const char* name;
    int existingService;   // -1: none
    std::uint16_t id;
    std::uint8_t carouselType;
    std::size_t services;
    std::uint32_t kind;
    std::uint32_t carouselTypeId;
};

TEST(CarouselServices, DataBroadcastDescriptorTable) {
    // The expected kind has the broadcast id in its upper 16 bits: 6 gives 0x60000, while 7 and
    // 240 have a low part of 1, as in 0x70001 and 0xF00001. An id of 5 leaves the kind at 15, the
    // value a new service starts with. A carousel type of 3 is not stored, so the field stays 0.
    const BroadcastCase cases[] = {
        {"id 6 updates its service", 0x0101, 6, 2, 1, 0x60000, 2},
        {"id 7 updates its service", 0x0101, 7, 1, 1, 0x70001, 1},
        {"id 240 makes a service", -1, 240, 2, 1, 0xF00001, 2},
        {"id 5 makes nothing", -1, 5, 2, 0, 0, 0},
        {"id 5 keeps the kind", 0x0101, 5, 2, 1, 15, 2},
        {"carousel_type_id 3 is not taken", 0x0101, 6, 3, 1, 0x60000, 0},
    };
    for (const BroadcastCase& c : cases) {
        SCOPED_TRACE(c.name);
        CAnalyzerEngine engine;
        CTsAnalyzer& a = engine.Analyzer(1);
        if (c.existingService >= 0) {
            a.carousels.push_back(std::make_unique<CCarouselService>());
            // This id equals the one passed to ApplyDataBroadcastDescriptor below, so the existing
            // service is the one to be updated.
            a.carousels.back()->serviceId = static_cast<std::uint16_t>(c.existingService);
        }
        CDataBroadcastDescriptor d;
        d.data_broadcast_id = c.id;
        d.carousel_type_id = c.carouselType;
        d.component_tag = 0x65;
        d.transaction_id = 0x80000000;
        d.time_out_value_DSI = 3000;
        ApplyDataBroadcastDescriptor(a, d, 0x0101);
        ASSERT_EQ(a.carousels.size(), c.services);
        // With no service expected there is no front element to look at, so the case ends here.
        if (c.services == 0)
            continue;
        const CCarouselService& s = *a.carousels.front();
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.carousel_type_id, c.carouselTypeId);
        EXPECT_EQ(s.component_tag, 0x65);
        EXPECT_EQ(s.transaction_id, 0x80000000u);
        EXPECT_EQ(s.time_out_value_DSI, 3000u);
        // A service made by the descriptor keeps the id 0, although 0x0101 was passed in.
        EXPECT_EQ(s.serviceId, c.existingService >= 0 ? c.existingService : 0);
    }
}

}  // namespace
