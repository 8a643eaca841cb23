// The service directory filled by the SDTs, the network of the actual NIT,
// and the carousel service ids given by the actual SDT.

#include <gtest/gtest.h>

#include "SectionFixtures.h"
#include "EngineFixture.h"
#include "dsmcc/CarouselService.h"
#include "psisi/SectionList.h"
#include "psisi/ServiceDirectory.h"
#include "psisi/tables/NitSection.h"
#include "psisi/tables/SdtSection.h"

using namespace section_test;

namespace {

// Hands ready-made SDT and NIT sections directly to section lists and checks what they leave in
// the analyzer: directory records, the network name and id, seen flags and carousel service ids.
// The lists are built by the fixture on Analyzer(1), so no packets or assembler take part. The add
// helpers pick a list by table_id and move the packet count on; the lookup helper then reads the
// result back through the directory. State builds up within a test, so the order of the adds
// matters.
class SdtNitTest : public EngineTest {
protected:
    CTsAnalyzer& analyzer() { return engine.Analyzer(1); }
    // Only table_id 0x42 goes to the actual list; anything else, 0x46 in these tests, goes to the
    // other one. The result is that of AddSection: 0 for a section taken in full, 1 when the
    // directory had no room.
    int AddSdt(const Bytes& sdt) {
        CSectionList& list = sdt[0] == 0x42 ? sdtActual : sdtOther;
        return list.AddSection(sdt, ++analyzer().nPacketTotal);
    }
    int AddNit(const Bytes& nit) {
        CSectionList& list = nit[0] == 0x40 ? nitActual : nitOther;
        return list.AddSection(nit, ++analyzer().nPacketTotal);
    }
    // The directory is searched by original_network_id first and transport_stream_id second, the
    // reverse of the order in which Sdt() takes them: Sdt(0x42, 1, 2, ...) is found with Record(2,
    // 1, ...). A null result covers both an unknown transport stream and an unknown service.
    CServiceRecord* Record(std::uint16_t onId, std::uint16_t tsId, std::uint16_t serviceId) {
        CTsServiceList* list = analyzer().pServiceDir->Find(onId, tsId);
        return list ? list->Find(serviceId) : nullptr;
    }
    Bytes NetworkNit(std::uint8_t tableId, std::uint16_t networkId, const char* name, bool current = true,
                     int version = 0) {
        Bytes body;
        const Bytes nameBytes = Text(name);
        // The top four bits are reserved and set, the low twelve hold the loop length. The 2
        // covers the descriptor's tag and length bytes, so a name of 5 bytes gives 0xF007.
        Put16(body, 0xF000u | static_cast<unsigned>(nameBytes.size() + 2));
        body.push_back(0x40);
        body.push_back(static_cast<std::uint8_t>(nameBytes.size()));
        body.insert(body.end(), nameBytes.begin(), nameBytes.end());
        // An empty transport stream loop closes the body.
        Put16(body, 0xF000);
        return LongSection(tableId, networkId, body, version, current);
    }

    // The EngineTest base is constructed before these members and destroyed after them.
    CSectionList sdtActual{TABLE_TYPE_SDT_ACTUAL, 0x11, &engine.Analyzer(1)};
    CSectionList sdtOther{TABLE_TYPE_SDT_OTHER, 0x11, &engine.Analyzer(1)};
    CSectionList nitActual{TABLE_TYPE_NIT_ACTUAL, 0x10, &engine.Analyzer(1)};
    CSectionList nitOther{TABLE_TYPE_NIT_OTHER, 0x10, &engine.Analyzer(1)};
};

}  // namespace

TEST_F(SdtNitTest, ActualSdtFillsTheDirectory) {
    ASSERT_EQ(AddSdt(Sdt(0x42, 0x0001, 0x0002,
                         {{0x0810, ServiceDescriptor(0x01, Text("DVB"), Text("P1.1"))},
                          {0x0811, ServiceDescriptor(0x02, Text("DVB"), Text("Radio"))}})),
              0);
    CServiceRecord* tv = Record(2, 1, 0x0810);
    ASSERT_NE(tv, nullptr);
    EXPECT_EQ(tv->szServiceName, "P1.1");
    EXPECT_EQ(tv->szProviderName, "DVB");
    EXPECT_EQ(tv->nTypeCode, 1);
    EXPECT_EQ(tv->szTypeName, "数字电视业务");
    EXPECT_EQ(Record(2, 1, 0x0811)->szTypeName, "数字音频业务");
    EXPECT_EQ(analyzer().pServiceDir->Find(2, 1)->bActual, 1);
    EXPECT_EQ(analyzer().bSdtActualSeen, 1);
    EXPECT_EQ(analyzer().bySeen & 2, 2);
    int serviceListEvents = 0;
    for (const auto& notice : sink.of(CRecordingSink::Kind::Event))
        serviceListEvents += notice.wParam == EVT_SERVICE_LIST ? 1 : 0;
    // Two services in one section still give a single notice.
    EXPECT_EQ(serviceListEvents, 1);
}

TEST_F(SdtNitTest, ServiceTypeCodesAndTheLastServiceDescriptor) {
    struct Case {
        int serviceType;
        int code;
        const char* name;
    };
    // Types EN 300 468 assigned later keep code 0 and get their names.
    const Case cases[] = {{0x00, 0, "保留"}, {0x0C, 12, "数据广播业务"}, {0x19, 0, "H.264 HD数字电视业务"},
                          {0x16, 0, "H.264 SD数字电视业务"}, {0x1F, 0, "HEVC数字电视业务"}, {0x12, 0, "保留"},
                          {0x21, 0, "保留"}, {0x80, 13, "保留给CI用"}, {0xFE, 13, "保留给CI用"}, {0xFF, 0, "保留"}};
    int version = 0;
    for (const Case& c : cases) {
        // Both descriptors sit in the loop of one service, so "Prov" and "Name" below can only
        // come from the later one.
        Bytes loop = ServiceDescriptor(0x01, Text("first"), Text("first"));
        const Bytes second = ServiceDescriptor(c.serviceType, Text("Prov"), Text("Name"));
        loop.insert(loop.end(), second.begin(), second.end());
        // Each round updates the same service, so a value left from the round before would show:
        // 0x0C sets code 12 and the following 0x19 must bring it back to 0.
        ASSERT_EQ(AddSdt(Sdt(0x42, 1, 1, {{0x100, loop}}, version++)), 0);
        const CServiceRecord* record = Record(1, 1, 0x100);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->nTypeCode, c.code) << c.serviceType;
        EXPECT_EQ(record->szTypeName, c.name) << c.serviceType;
        EXPECT_EQ(record->szServiceName, "Name");
        EXPECT_EQ(record->szProviderName, "Prov");
    }
}

TEST_F(SdtNitTest, OtherSdtKeepsItsActualFlag) {
    ASSERT_EQ(AddSdt(Sdt(0x46, 5, 6, {{0x10, {}}})), 0);
    EXPECT_EQ(analyzer().pServiceDir->Find(6, 5)->bActual, 0);
    EXPECT_EQ(analyzer().bSdtActualSeen, 0);
    // The same transport stream now arrives as actual. Its entry is reused, keeps the flag it was
    // created with and gains service 0x11 beside 0x10.
    ASSERT_EQ(AddSdt(Sdt(0x42, 5, 6, {{0x11, {}}})), 0);
    EXPECT_EQ(analyzer().pServiceDir->Count(), 1);
    EXPECT_EQ(analyzer().pServiceDir->Find(6, 5)->bActual, 0);
    EXPECT_EQ(analyzer().pServiceDir->Find(6, 5)->Count(), 2);
}

TEST_F(SdtNitTest, FullDirectoryRefusesNewTransportStreamsAndServices) {
    for (int ts = 0; ts < SERVICE_DIRECTORY_MAX; ++ts)
        ASSERT_EQ(AddSdt(Sdt(0x46, static_cast<std::uint16_t>(ts), 1, {{1, {}}})), 0);
    // Id 500 must not be among those used by the loop, which holds as long as
    // SERVICE_DIRECTORY_MAX is at most 500.
    EXPECT_EQ(AddSdt(Sdt(0x46, 500, 1, {{1, {}}})), 1);
    EXPECT_EQ(analyzer().pServiceDir->Count(), SERVICE_DIRECTORY_MAX);

    std::vector<SdtServiceSpec> many;
    // Ids run from 1 to SERVICE_LIST_MAX + 1. Transport stream 0 already has service 1 from the
    // first loop, so only the last id finds the list full.
    for (int s = 0; s < SERVICE_LIST_MAX + 1; ++s)
        many.push_back({s + 1, {}});
    EXPECT_EQ(AddSdt(Sdt(0x46, 0, 1, many, 1)), 1);   // the records made so far stay
    EXPECT_EQ(analyzer().pServiceDir->Find(1, 0)->Count(), SERVICE_LIST_MAX);
}

TEST_F(SdtNitTest, SdtWithAFailedCrcIsKeptButFillsNothing) {
    const Bytes sdt = Sdt(0x42, 1, 1, {{0x10, ServiceDescriptor(1, Text("A"), Text("B"))}});
    ASSERT_EQ(AddSdt(BreakCrc(sdt)), 0);
    EXPECT_EQ(sdtActual.nCount, 1);
    EXPECT_EQ(analyzer().pServiceDir->Count(), 0);
    EXPECT_EQ(analyzer().bSdtActualSeen, 0);
    // The stored broken copy does not turn the intact one into a repetition: it is kept as a
    // second section and is the first to reach the directory.
    ASSERT_EQ(AddSdt(sdt), 0);
    EXPECT_EQ(sdtActual.nCount, 2);
    EXPECT_EQ(Record(1, 1, 0x10)->szServiceName, "B");
    EXPECT_EQ(analyzer().bSdtActualSeen, 1);
}

TEST_F(SdtNitTest, ChineseServiceNames) {
    engine.bChinaSiText = 1;
    const Bytes gb = {0xD6, 0xD0, 0xD1, 0xEB};   // 中央 in GB2312
    Bytes selected = {0x13};
    selected.insert(selected.end(), gb.begin(), gb.end());
    // The provider carries the selector byte 0x13, which names GB2312 in EN 300 468, while the
    // service name has none. With bChinaSiText set both must decode to the same text.
    ASSERT_EQ(AddSdt(Sdt(0x42, 1, 1, {{1, ServiceDescriptor(1, selected, gb)}})), 0);
    EXPECT_EQ(Record(1, 1, 1)->szServiceName, "中央");
    EXPECT_EQ(Record(1, 1, 1)->szProviderName, "中央");
}

TEST_F(SdtNitTest, ActualSdtGivesCarouselServicesTheirServiceId) {
    // The position of the carousel that already has 0x20 matters: the two unset ones ahead of it
    // receive the id, the unset one behind it stays 0.
    for (int id : {0, 0, 0x20, 0}) {
        analyzer().carousels.push_back(std::make_unique<CCarouselService>());
        analyzer().carousels.back()->serviceId = static_cast<std::uint16_t>(id);
    }
    // A data_broadcast_descriptor (data_broadcast_id 6) in the service loop.
    ASSERT_EQ(AddSdt(Sdt(0x42, 1, 1, {{0x20, Bytes{0x64, 0x02, 0x00, 0x06}}})), 0);
    EXPECT_EQ(analyzer().carousels[0]->serviceId, 0x20);
    EXPECT_EQ(analyzer().carousels[1]->serviceId, 0x20);
    EXPECT_EQ(analyzer().carousels[3]->serviceId, 0);
}

TEST_F(SdtNitTest, ActualNitNamesTheNetwork) {
    // The last argument clears current_next_indicator: such a NIT is stored but must not name the
    // network yet.
    ASSERT_EQ(AddNit(NetworkNit(0x40, 0x4589, "net 0", false)), 0);
    EXPECT_EQ(analyzer().szNetworkName, "");
    EXPECT_EQ(analyzer().nNetworkId, 0);
    ASSERT_EQ(AddNit(NetworkNit(0x41, 0x1111, "other")), 0);
    EXPECT_EQ(analyzer().szNetworkName, "");
    ASSERT_EQ(AddNit(BreakCrc(NetworkNit(0x40, 0x4589, "bad", true, 1))), 0);
    EXPECT_EQ(analyzer().szNetworkName, "");
    ASSERT_EQ(AddNit(NetworkNit(0x40, 0x4589, "net 1", true, 2)), 0);
    EXPECT_EQ(analyzer().szNetworkName, "net 1");
    EXPECT_EQ(analyzer().nNetworkId, 0x4589);
    EXPECT_EQ(analyzer().bySeen & 1, 1);
    EXPECT_EQ(analyzer().byNitState, 2);
    // The not yet current, the broken and the valid NIT are all stored, although only the last one
    // was applied.
    EXPECT_EQ(nitActual.nCount, 3);
    EXPECT_EQ(nitOther.nCount, 1);
}
