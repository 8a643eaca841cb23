// The EPG overview and EPG details views fed as the dispatcher feeds them:
// a real capture's EIT store, reports with indexes outside it, the coverage
// image, and the details view following device reports while the engine
// keeps filling the store on its own thread.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "../common/ExportedTexts.h"
#include "TestData.h"
#include "controls/StripeListCtrl.h"
#include "psisi/EitStore.h"
#include "psisi/EpgEvent.h"
#include "views/epg/EpgText.h"
#include "views/epg/EpgView.h"
#include "views/epg/ServiceView.h"

namespace {

class EpgViewsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        epg = std::make_unique<CEpgView>(nullptr);
        overview = std::make_unique<CServiceView>(nullptr);
        sink.setEventHandler([this](std::uint32_t code, std::intptr_t value) -> std::intptr_t {
            Route(code, value);
            return 0;
        });
    }
    void TearDown() override {
        sink.setEventHandler(nullptr);
        epg.reset();
        overview.reset();
        EngineTest::TearDown();
    }
    // The dispatcher's order: the details view first, then the overview.
    void Route(std::uint32_t code, std::intptr_t value) {
        if (code == EVT_EPG_PF) {
            epg->OnEpgPfUpdate(value);
            overview->OnEpgPfUpdate(value);
        } else if (code == EVT_EPG_SCHEDULE) {
            epg->OnEpgScheduleUpdate(value);
            overview->OnEpgScheduleUpdate(value);
        }
    }
    QString Cell(int row, int column) { return overview->List()->Items()->item(row, column)->text(); }

    std::unique_ptr<CEpgView> epg;
    std::unique_ptr<CServiceView> overview;
};

// An event at a UTC instant with a duration in hours.
std::unique_ptr<CEpgEvent> EventAt(std::int64_t utc, int hours) {
    auto e = std::make_unique<CEpgEvent>();
    const std::int64_t days = utc / 86400, rest = utc % 86400;
    e->nStartDate = static_cast<std::int32_t>(days + 40587);   // MJD of 1970-01-01
    auto bcd = [](int v) { return (v / 10) << 4 | v % 10; };
    e->nStartTime = bcd(static_cast<int>(rest / 3600)) << 16 | bcd(static_cast<int>(rest / 60 % 60)) << 8 | bcd(static_cast<int>(rest % 60));
    e->byDurationHours = static_cast<std::uint8_t>(hours);
    return e;
}

}  // namespace

TEST_F(EpgViewsTest, Test038FillsBothViews) {
    TSA_REQUIRE_DATA("test-038.ts");
    CTsAnalyzer& a = Analyze(TestDataFile("test-038.ts").string());
    ASSERT_EQ(lastResult, 0);
    const CEitStore& store = *a.pEitStore;
    ASSERT_EQ(store.TransportStreamCount(), 1);
    const int services = store.ServiceCount(0);
    ASSERT_GT(services, 1);

    // Overview: one row per service, in index order.
    QStandardItemModel* rows = overview->List()->Items();
    QAbstractItemModelTester rowsTester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(rows->rowCount(), services);
    for (int s = 0; s < services; ++s) {
        const CEitService& service = *store.Service(0, s);
        EXPECT_EQ(overview->RowOf(0, s), s);
        EXPECT_EQ(Cell(s, 1).toStdString(), "[本](8395)0273");
        EXPECT_EQ(Cell(s, 2), QString::asprintf("%04d", service.service_id));
        EXPECT_EQ(Cell(s, 11), QString::asprintf("1-%d", s + 1));
        EXPECT_EQ(Cell(s, 7), service.pPresent ? QStringLiteral("P") : QString());
        EXPECT_EQ(Cell(s, 8), service.pFollowing ? QStringLiteral("F") : QString());
        if (service.pPresent) {
            EXPECT_EQ(Cell(s, 10).toStdString(), service.pPresent->strTitle);
        }
        if (service.pSchedule) {
            EXPECT_FALSE(Cell(s, 5).isEmpty());
            EXPECT_FALSE(Cell(s, 6).isEmpty());
            // The details view stored the tail: the last schedule event.
            EXPECT_EQ(service.pScheduleTail, service.LastScheduleEvent());
        }
        EXPECT_FALSE(rows->item(s, 9)->data(Qt::DecorationRole).isNull());
        EXPECT_FALSE(rows->item(s, 9)->data(Qt::AccessibleTextRole).toString().isEmpty());
    }
    EXPECT_EQ(Cell(0, 2).toStdString(), "0257");

    // Details: one actual transport stream with its services, the first shown.
    QStandardItemModel* tree = epg->TreeModel();
    QAbstractItemModelTester treeTester(tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(tree->rowCount(), 1);
    EXPECT_EQ(tree->item(0)->text().toStdString(), "TsId:00273(NetId:8395)[本]");
    ASSERT_EQ(tree->item(0)->rowCount(), services);
    EXPECT_EQ(tree->item(0)->child(0)->text().toStdString(), "节目号00257");
    EXPECT_EQ(epg->SelectedTs(), 0);
    EXPECT_EQ(epg->SelectedService(), 0);
    const CEitService& first = *store.Service(0, 0);
    QStandardItemModel* events = epg->EventList()->Items();
    int schedule = 0;
    for (const CEpgEvent* e = first.pSchedule.get(); e; e = e->pNext.get())
        ++schedule;
    ASSERT_EQ(events->rowCount(), 2 + schedule);
    ASSERT_NE(first.pPresent, nullptr);
    EXPECT_EQ(events->item(0, 1)->text(), QString::number(first.pPresent->event_id) + "(P)");
    EXPECT_EQ(events->item(0, 4)->text().toStdString(), first.pPresent->strTitle);
    EXPECT_EQ(events->item(0, 3)->text().toStdString(), "01:10:50");
    // The file source makes no reports.
    EXPECT_EQ(epg->ReportList()->Items()->rowCount(), 0);

    epg->SelectEventRow(0);
    const std::string text = epg->TextBox()->toPlainText().toStdString();
    EXPECT_EQ(text.rfind("EventId:" + std::to_string(first.pPresent->event_id), 0), 0u);
    EXPECT_NE(text.find("标题:" + first.pPresent->strTitle), std::string::npos);

    overview->ResetContents();
    epg->ResetContents();
    EXPECT_EQ(rows->rowCount(), 0);
    EXPECT_EQ(tree->rowCount(), 0);
    EXPECT_EQ(epg->SelectedService(), -1);
}

// Column 段落数 counts a service's schedule events, as the EPG overview page
// does; the reference decode of the same capture lists them per service.
TEST_F(EpgViewsTest, Test038OverviewCountsTheScheduleEventsOfEachService) {
    TSA_REQUIRE_DATA("test-038.ts");
    TSA_REQUIRE_DATA("ref/test-038.xml");
    std::ifstream in(TestDataFile("ref/test-038.xml"));
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    // <EIT type="..." ... service_id="0x0101" ...> events </EIT>, p/f tables skipped.
    std::map<int, int> expected;
    const std::regex serviceId(R"re(service_id="0x([0-9A-Fa-f]+)")re");
    for (std::size_t open = xml.find("<EIT "); open != std::string::npos; open = xml.find("<EIT ", open + 1)) {
        const std::size_t headEnd = xml.find('>', open), close = xml.find("</EIT>", open);
        ASSERT_NE(close, std::string::npos);
        const std::string attributes = xml.substr(open, headEnd - open);
        std::smatch id;
        if (attributes.find("type=\"pf\"") != std::string::npos || !std::regex_search(attributes, id, serviceId))
            continue;
        int events = 0;
        for (std::size_t at = xml.find("<event ", headEnd); at != std::string::npos && at < close;
             at = xml.find("<event ", at + 1))
            ++events;
        expected[std::stoi(id[1], nullptr, 16)] += events;
    }
    int total = 0;
    for (const auto& [service, events] : expected)
        total += events;
    ASSERT_EQ(total, 573);

    Analyze(TestDataFile("test-038.ts").string());
    QStandardItemModel* rows = overview->List()->Items();
    std::map<int, int> shown;
    for (int r = 0; r < rows->rowCount(); ++r)
        if (!Cell(r, 4).isEmpty())
            shown[Cell(r, 2).toInt()] = Cell(r, 4).toInt();
    EXPECT_EQ(shown, expected);
}

// The exported titles of a Czech multiplex, read back by iconv and Qt's XML
// reader, are the reference toolkit's event names, letter for letter.
TEST_F(EpgViewsTest, EpgDetailsExportKeepsEveryLetterOfTheTitles) {
    TSA_REQUIRE_DATA("test-038.ts");
    TSA_REQUIRE_DATA("ref/test-038.xml");
    CTsAnalyzer& a = Analyze(TestDataFile("test-038.ts").string());
    ASSERT_EQ(lastResult, 0);
    QTemporaryDir folder;
    const QString path = folder.path() + "/EpgCon.xml";
    {
        std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "w");
        ASSERT_NE(file, nullptr);
        a.WriteReport(file, 6);
        std::fclose(file);
    }
    const std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n", 0), 0u);
    std::string utf8, error;
    ASSERT_TRUE(DecodeStrictly("GB2312", bytes, utf8)) << "the file is not the GB2312 it declares";
    const std::vector<std::string> titles = XmlTexts(utf8, QStringLiteral("标题"), error);
    EXPECT_EQ(error, "");
    const std::set<std::string> reference = ReferenceEventNames038();
    ASSERT_GT(reference.size(), 100u);
    int accented = 0;
    for (std::string title : titles) {
        // The page puts the language code before the title: "(cze)".
        if (title.size() > 5 && title[0] == '(' && title[4] == ')')
            title.erase(0, 5);
        EXPECT_EQ(reference.count(title), 1u) << title;
        accented += IsAscii(title) ? 0 : 1;
    }
    EXPECT_GT(titles.size(), 100u);
    EXPECT_GT(accented, 50);
}

TEST_F(EpgViewsTest, ReportsOutsideTheStoreAreIgnored) {
    TSA_REQUIRE_DATA("test-038.ts");
    Analyze(TestDataFile("test-038.ts").string());
    const int rowsBefore = overview->List()->Items()->rowCount();
    const std::intptr_t source = 1 << 24;
    // Transport stream and service indexes beyond the store, and a source
    // that does not exist.
    for (std::intptr_t value : {source | 5 << 16, source | 0 << 16 | 99 << 8, source | 0xFF << 16 | 0xFF << 8,
                                std::intptr_t(7) << 24, source | 0 << 16 | 200 << 8 | 1}) {
        Route(EVT_EPG_PF, value);
        Route(EVT_EPG_SCHEDULE, value);
        overview->MarkRow(value);
    }
    EXPECT_EQ(overview->List()->Items()->rowCount(), rowsBefore);
    EXPECT_EQ(epg->TreeModel()->item(0)->rowCount(), rowsBefore);

    // A known row can be marked; the mark stays when the highlight moves on.
    overview->MarkRow(0 << 24 | 2 << 16 | 1);
    EXPECT_EQ(overview->HighlightedRow(), 2);
    overview->MarkRow(0 << 24 | 2 << 16 | 2);   // flag 2: ignored
    Route(EVT_EPG_PF, source | 0 << 16 | 3 << 8);
    EXPECT_EQ(overview->HighlightedRow(), 3);
}

TEST_F(EpgViewsTest, ATransportStreamStartsWithItsFirstService) {
    TSA_REQUIRE_DATA("test-038.ts");
    // Only the reports of service 1 reach the overview first: ignored until
    // service 0 creates the transport stream.
    sink.setEventHandler(nullptr);
    Analyze(TestDataFile("test-038.ts").string());
    const std::intptr_t source = 1 << 24;
    overview->OnEpgPfUpdate(source | 0 << 16 | 1 << 8);
    EXPECT_EQ(overview->List()->Items()->rowCount(), 0);
    overview->OnEpgPfUpdate(source | 0 << 16 | 0 << 8);
    overview->OnEpgPfUpdate(source | 0 << 16 | 2 << 8);
    overview->OnEpgPfUpdate(source | 0 << 16 | 1 << 8);
    ASSERT_EQ(overview->List()->Items()->rowCount(), 3);
    // Rows stay in index order whatever order the services came in.
    EXPECT_EQ(overview->RowOf(0, 0), 0);
    EXPECT_EQ(overview->RowOf(0, 1), 1);
    EXPECT_EQ(overview->RowOf(0, 2), 2);
    EXPECT_EQ(Cell(1, 11).toStdString(), "1-2");
    EXPECT_EQ(Cell(2, 11).toStdString(), "1-3");
}

TEST(EpgCoverage, ImageByScheduleEndAndReference) {
    const std::int64_t day = 86400;
    const std::int64_t d0 = 20000 * day;   // a day start
    struct Row {
        const char* name;
        std::int64_t firstStart;
        int firstHours;
        std::int64_t lastStart;
        int lastHours;
        std::uint32_t clock;
        int image;
    } rows[] = {
        {"ends in the first 3 hours", d0 + 3600, 1, d0 + 3600, 1, static_cast<std::uint32_t>(d0 + 100), 8},
        {"ends at 3 h exactly", d0, 1, d0 + 3600, 2, static_cast<std::uint32_t>(d0 + 100), 8},
        {"ends just after 3 h", d0, 1, d0 + 3600, 3, static_cast<std::uint32_t>(d0 + 100), 9},
        {"eight days or more", d0, 1, d0 + 8 * day, 1, static_cast<std::uint32_t>(d0 + 100), 7},
        {"ended at the reference day's start", d0 - 3600, 1, d0 - 3600, 1, static_cast<std::uint32_t>(d0 + 100), 6},
        {"clock one day behind serves", d0 + day, 1, d0 + day + 3600, 1, static_cast<std::uint32_t>(d0 + 100), 8 + 8},
        {"clock two days behind: first day", d0 + 2 * day, 1, d0 + 2 * day + 3600, 1, static_cast<std::uint32_t>(d0 + 100), 8},
    };
    for (const Row& r : rows) {
        auto first = EventAt(r.firstStart, r.firstHours);
        auto last = EventAt(r.lastStart, r.lastHours);
        EXPECT_EQ(CoverageImage(*first, *last, r.clock, 0), r.image) << r.name;
    }
    // Without a stream clock the PC's clock is the reference.
    auto first = EventAt(d0, 1);
    auto last = EventAt(d0 + 3600, 1);
    EXPECT_EQ(CoverageImage(*first, *last, 0, d0 + 50), 8);
}

namespace {

// The EIT sections of a capture in the order they arrive (PID 0x12).
std::vector<std::vector<std::uint8_t>> EitSectionsOf(const std::string& path) {
    std::vector<std::vector<std::uint8_t>> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::vector<std::uint8_t> buffer;
    bool started = false;
    std::uint8_t packet[188];
    auto drain = [&] {
        while (buffer.size() >= 3 && buffer[0] != 0xFF) {
            const std::size_t length = ((buffer[1] & 0x0Fu) << 8 | buffer[2]) + 3u;
            if (buffer.size() < length)
                return;
            out.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        }
        if (!buffer.empty() && buffer[0] == 0xFF)
            buffer.clear();
    };
    while (std::fread(packet, 1, 188, f) == 188) {
        if (packet[0] != 0x47 || ((packet[1] & 0x1F) << 8 | packet[2]) != 0x12)
            continue;
        std::size_t offset = 4;
        if (packet[3] & 0x20)
            offset += 1u + packet[4];
        if (offset >= 188)
            continue;
        if (packet[1] & 0x40) {
            const std::size_t pointer = packet[offset];
            if (started && offset + 1 + pointer <= 188)
                buffer.insert(buffer.end(), packet + offset + 1, packet + offset + 1 + pointer);
            drain();
            buffer.assign(packet + std::min<std::size_t>(188, offset + 1 + pointer), packet + 188);
            started = true;
        } else if (started) {
            buffer.insert(buffer.end(), packet + offset, packet + 188);
        }
        drain();
    }
    std::fclose(f);
    return out;
}

}  // namespace

TEST_F(EpgViewsTest, AutoFollowOnWhileTheEngineFillsTheStore) {
    // The device source: every EPG report adds a report row and, with
    // auto-follow on, selects its service and lists its events under the
    // service's mutex, while the feeding thread files sections and builds
    // events under the same mutexes, then reports (having released them), as
    // the device mirror does. The reports reach the UI thread as blocking sends.
    TSA_REQUIRE_DATA("test-038.ts");
    const auto sections = EitSectionsOf(TestDataFile("test-038.ts").string());
    ASSERT_EQ(sections.size(), 327u);
    g_nCurSource = 0;
    epg->SetAutoFollow(true);
    CTsAnalyzer& device = engine.Analyzer(0);
    // The store reads headers with the file analyser's template section.
    device.pEitStore = std::make_unique<CEitStore>(&engine.Analyzer(1));
    CEitStore& store = *device.pEitStore;
    QObject receiver;
    std::atomic<int> routed{0};
    sink.setEventHandler([&](std::uint32_t code, std::intptr_t value) -> std::intptr_t {
        if (code != EVT_EPG_PF && code != EVT_EPG_SCHEDULE)
            return 0;
        QMetaObject::invokeMethod(
            &receiver, [&, code, value] {
                Route(code, value);
                ++routed;
            },
            Qt::BlockingQueuedConnection);
        return 0;
    });
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        std::int32_t arrival = 0;
        for (const auto& bytes : sections) {
            if (store.AddSection(bytes, arrival++) != 0)
                continue;
            const std::uint16_t serviceId = static_cast<std::uint16_t>(bytes[3] << 8 | bytes[4]);
            const std::uint16_t tsId = static_cast<std::uint16_t>(bytes[8] << 8 | bytes[9]);
            const std::uint16_t onId = static_cast<std::uint16_t>(bytes[10] << 8 | bytes[11]);
            for (int t = 0; t < store.TransportStreamCount(); ++t) {
                const CEitTransportStream* ts = store.TransportStream(t);
                if (ts->transport_stream_id != tsId || ts->original_network_id != onId)
                    continue;
                for (int s = 0; s < ts->ServiceCount(); ++s)
                    if (ts->Service(s)->service_id == serviceId) {
                        const std::intptr_t value = t << 16 | s << 8;
                        if (bytes[0] == 0x4E)
                            EngineSendEvent(EVT_EPG_PF, value | (bytes[6] == 0 ? 0 : 1));
                        else
                            EngineSendEvent(EVT_EPG_SCHEDULE, value);
                    }
            }
        }
        done = true;
    });
    // Meanwhile the user clicks through the event rows (each click takes the
    // selected service's mutex).
    QTimer clicks;
    int click = 0;
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        epg->SelectEventRow(click++ % 4);
        epg->ShowEventText();
    });
    clicks.start(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    clicks.stop();
    ASSERT_TRUE(done) << "the feeding thread did not finish";
    feeder.join();
    QCoreApplication::processEvents();
    sink.setEventHandler(nullptr);
    g_nCurSource = 1;

    EXPECT_GT(routed.load(), 300);
    QStandardItemModel* reports = epg->ReportList()->Items();
    ASSERT_GT(reports->rowCount(), 0);
    // The newest report names the service that is selected now.
    const CEitService* selected = store.Service(epg->SelectedTs(), epg->SelectedService());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(reports->item(0, 3)->text(), QString::asprintf("%05d", selected->service_id));
    EXPECT_EQ(reports->item(0, 5)->text(), QString::number(epg->ReportCounter()));
    EXPECT_GE(epg->EventList()->Items()->rowCount(), 2);
    // Every service was announced once ("EPG增加一个节目描述") on the device source.
    int added = 0;
    for (int r = 0; r < reports->rowCount(); ++r)
        added += reports->item(r, 1)->text() == QString::fromUtf8("EPG增加一个节目描述");
    EXPECT_EQ(added, store.ServiceCount(0));

    // The report list keeps 999 rows, newest first; the numbers go on.
    g_nCurSource = 0;
    const int counter = epg->ReportCounter();
    for (int i = 0; i < 1000; ++i)
        epg->OnEpgPfUpdate(0 << 16 | 1 << 8 | 1);
    g_nCurSource = 1;
    EXPECT_EQ(reports->rowCount(), 999);
    EXPECT_EQ(epg->ReportCounter(), counter + 1000);
    EXPECT_EQ(reports->item(0, 5)->text(), QString::number(counter + 1000));
    EXPECT_EQ(reports->item(0, 1)->text(), QString::fromUtf8("EPG节目的P/F段落更新"));
    EXPECT_EQ(epg->SelectedService(), 1);
}
