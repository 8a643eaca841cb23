// The four descriptors that act on the analyser while their loop is parsed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DescriptorTestEngine.h"
#include "TestNames.h"
#include "psisi/DescriptorList.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Length is 4 plus the private bytes. The PID takes 13 bits below three set reserved bits: 0x0300
// is written as 0xE3 0x00.
Bytes CaDescriptor(int pid, std::size_t privateBytes = 0) {
    Bytes d = {0x09, static_cast<std::uint8_t>(4 + privateBytes), 0x06, 0x04,
               static_cast<std::uint8_t>(0xE0 | (pid >> 8)), static_cast<std::uint8_t>(pid)};
    d.insert(d.end(), privateBytes, 0x5A);
    return d;
}

class DescriptorModelTest : public DescriptorEngineTest {
protected:
    // Every call starts a new list, and its fields are set before Parse because the descriptors
    // look at them while they are decoded. An esPid of -1 means that the loop belongs to no
    // stream. Loops passed as temporaries are gone after the call, so tests may read decoded
    // values and counts afterwards, but not payloads.
    int Parse(const Bytes& loop, std::int16_t esPid = -1, std::int16_t serviceKey = 0, bool model = true) {
        m_list = std::make_unique<CDescriptorList>();
        m_list->nEsPid = esPid;
        m_list->nServiceKey = serviceKey;
        m_list->bModelActions = model ? 1 : 0;
        return m_list->Parse(loop);
    }
    // Null as long as nothing has registered the PID.
    const CPidEntry* Entry(int pid) { return Analyzer().pPid[pid].get(); }

    std::unique_ptr<CDescriptorList> m_list;
};

struct CaContextCase {
    const char* name;
    std::int32_t context;
    std::uint32_t kind;
    const char* type;
};

class CaContextTest : public DescriptorModelTest, public ::testing::WithParamInterface<CaContextCase> {};

TEST_P(CaContextTest, RegistersTheCaPidByLoop) {
    engine.nCaContext = GetParam().context;
    ASSERT_EQ(Parse(CaDescriptor(0x0100, 2)), 0);
    const CPidEntry* entry = Entry(0x0100);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Kind(), GetParam().kind);
    EXPECT_EQ(entry->szType, GetParam().type);
    EXPECT_EQ(entry->nSlot, -1);
}

// In these contexts the low byte tells the loop: 1 for the CAT, 2 for the program loop and 3 for a
// stream loop, with further numbers packed above it. The stream case works out to 0x01010303.
// Context 0 is registered like a stream loop.
INSTANTIATE_TEST_SUITE_P(
    Loops, CaContextTest,
    ::testing::Values(CaContextCase{"Cat", 1, PID_KIND_EMM, "EMM"},
                      CaContextCase{"PmtProgramLoop", (3 << 8) | 2, PID_KIND_ECM_PROGRAM, "ECM(节目)"},
                      CaContextCase{"PmtStreamLoop", ((0x0101 << 8) | 3) << 8 | 3, PID_KIND_ECM_ES, "ECM(ES)"},
                      CaContextCase{"OtherLoop", 0, PID_KIND_ECM_ES, "ECM(ES)"}),
    NameFromLabel{});

TEST_F(DescriptorModelTest, SamePidInCatThenPmtStreamLoop) {
    engine.nCaContext = 1;
    Parse(CaDescriptor(0x0100));
    EXPECT_EQ(Entry(0x0100)->szType, "EMM");
    // The second registration of the same PID replaces the type given by the first.
    engine.nCaContext = ((0x0200 << 8) | 1) << 8 | 3;
    Parse(CaDescriptor(0x0100));
    EXPECT_EQ(Entry(0x0100)->szType, "ECM(ES)");
}

TEST_F(DescriptorModelTest, CaDescriptorKeepsThePcrFlag) {
    // dwKind holds the kind together with flag bits, and Kind() gives the kind without them.
    // Registering a CA PID must change the one and leave the other.
    Analyzer().EntryFor(0x0300, PID_KIND_UNKNOWN).dwKind |= PID_FLAG_PCR;
    engine.nCaContext = 1;
    Parse(CaDescriptor(0x0300));
    EXPECT_EQ(Entry(0x0300)->Kind(), PID_KIND_EMM);
    EXPECT_TRUE(Entry(0x0300)->dwKind & PID_FLAG_PCR);
}

// A CA_descriptor shorter than CA_system_ID and CA_PID names no PID.
TEST_F(DescriptorModelTest, ShortCaDescriptorRegistersNoPid) {
    engine.nCaContext = 1;
    for (std::uint8_t length : {0, 1, 2, 3}) {
        Bytes d = CaDescriptor(0x0000);
        // Shortens the announced length and the bytes alike, so the loop itself ends properly and
        // Parse gives 0; only the descriptor is truncated.
        d[1] = length;
        d.resize(2 + length);
        EXPECT_EQ(Parse(d), 0);
        EXPECT_EQ(Entry(0x0000), nullptr) << int(length);
        EXPECT_TRUE(m_list->Head()->bTruncated);
    }
    for (int pid = 0; pid < PID_COUNT; ++pid)
        ASSERT_EQ(Entry(pid), nullptr) << pid;
}

TEST_F(DescriptorModelTest, StreamIdentifierInAStreamLoopTagsThePid) {
    ASSERT_EQ(Parse({0x52, 0x01, 0x2A}, 0x0456), 0);
    ASSERT_NE(Entry(0x0456), nullptr);
    EXPECT_EQ(Entry(0x0456)->nComponentTag, 0x2A);
    // The entry is created just to hold the tag, so its kind is still unknown.
    EXPECT_EQ(Entry(0x0456)->Kind(), PID_KIND_UNKNOWN);
}

TEST_F(DescriptorModelTest, StreamIdentifierElsewhereChangesNoEntry) {
    ASSERT_EQ(Parse({0x52, 0x01, 0x2A}, -1, 0x0101), 0);
    EXPECT_EQ(m_list->nCount, 1);
    for (int pid = 0; pid < PID_COUNT; ++pid)
        ASSERT_EQ(Entry(pid), nullptr) << pid;
}

TEST_F(DescriptorModelTest, EmptyStreamIdentifierGivesNoTag) {
    // With no tag byte to store, not even an empty entry is made for the PID.
    ASSERT_EQ(Parse({0x52, 0x00}, 0x0456), 0);
    EXPECT_EQ(Entry(0x0456), nullptr);
}

TEST_F(DescriptorModelTest, NetworkNameOfTheActualNit) {
    Analyzer().byNitState = 1;
    ASSERT_EQ(Parse({0x40, 0x03, 'R', 'a', 'i'}), 0);
    EXPECT_EQ(Analyzer().szNetworkName, "Rai");
}

TEST_F(DescriptorModelTest, NetworkNameKeepsAtMost49Bytes) {
    Analyzer().byNitState = 1;
    // 60 bytes are offered and the first 49 are kept.
    Bytes d = {0x40, 60};
    for (int i = 0; i < 60; ++i)
        d.push_back(static_cast<std::uint8_t>('a' + i % 26));
    ASSERT_EQ(Parse(d), 0);
    EXPECT_EQ(Analyzer().szNetworkName.size(), 49u);
    EXPECT_EQ(Analyzer().szNetworkName.substr(0, 3), "abc");
}

TEST_F(DescriptorModelTest, NetworkNameOutsideTheActualNetworkLoop) {
    Analyzer().byNitState = 0;
    Parse({0x40, 0x03, 'R', 'a', 'i'});
    EXPECT_EQ(Analyzer().szNetworkName, "");
}

// A section that failed its CRC is parsed for display but changes nothing.
TEST_F(DescriptorModelTest, ModelActionsSwitchedOff) {
    // State, CA context and stream PID are all set so that each descriptor would act; only the
    // switch holds them back.
    Analyzer().byNitState = 1;
    engine.nCaContext = 1;
    Bytes loop = CaDescriptor(0x0100);
    for (std::uint8_t b : Bytes{0x40, 0x01, 'X', 0x52, 0x01, 0x07})
        loop.push_back(b);
    loop.insert(loop.end(), {0x64, 0x02, 0x00, 0x06});
    ASSERT_EQ(Parse(loop, 0x0456, 0, false), 0);
    EXPECT_EQ(m_list->nCount, 4);
    // Set all the same, since this mark belongs to the list and not to the analyser.
    EXPECT_EQ(m_list->bDataBroadcast, 1);
    EXPECT_EQ(Entry(0x0100), nullptr);
    EXPECT_EQ(Entry(0x0456), nullptr);
    EXPECT_EQ(Analyzer().szNetworkName, "");
}

TEST_F(DescriptorModelTest, DataBroadcastDescriptorMarksTheLoop) {
    ASSERT_EQ(Parse({0x64, 0x02, 0x00, 0x05}, -1, 0x0101), 0);
    EXPECT_EQ(m_list->bDataBroadcast, 1);
    // Tag 0x66 carries a data broadcast id too but doesn't mark the loop. Parse made a new list,
    // so the 0 is not left over from the call before.
    ASSERT_EQ(Parse({0x66, 0x02, 0x00, 0x05}, -1, 0x0101), 0);
    EXPECT_EQ(m_list->bDataBroadcast, 0);
}

TEST(DescriptorModelWithoutEngine, LoopsParseWithoutAnEngine) {
    // The engine pointer is global and has to be put back for the tests that follow. The checks in
    // between are EXPECT, as a failing ASSERT would return before the restore.
    CAnalyzerEngine* saved = g_pEngine;
    g_pEngine = nullptr;
    CDescriptorList list;
    // Gives the stream identifier a PID to act on, so that all three descriptors reach the point
    // where they would need the engine.
    list.nEsPid = 0x100;
    const Bytes loop = {0x09, 0x04, 0x00, 0x01, 0xE1, 0x00, 0x52, 0x01, 0x01, 0x40, 0x01, 'N'};
    EXPECT_EQ(list.Parse(loop), 0);
    EXPECT_EQ(list.nCount, 3);
    g_pEngine = saved;
}

}  // namespace
