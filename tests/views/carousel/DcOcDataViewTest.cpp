// The carousel contents view over analysed recordings: the directory tree,
// the file and property lists, downloads through the folder-picker seam
// (the whole carousel gives every file of the reference listing), the
// refusal while the file is analysed, and hostile directories and names.

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "EngineFixture.h"
#include "../common/TreeTexts.h"
#include "../common/CarouselRecording.h"
#include "PopupProbe.h"
#include "dsmcc/CarouselListing.h"
#include "dsmcc/Md5.h"
#include "controls/StripeListCtrl.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/RecordingSink.h"
#include "core/TsAnalyzer.h"
#include "views/carousel/DcOcDataRows.h"
#include "views/carousel/DcOcRows.h"
#include "views/carousel/DcOcDataView.h"

namespace {

// toStdString gives UTF-8, which lets the Chinese literals in this file be compared directly.
std::string Text(const QString& s) { return s.toStdString(); }

// Reads one column from top to bottom. Each row must hold an item in that column, since item()
// returns null for a cell that was not filled.
std::vector<std::string> Column(CStripeListCtrl* list, int column) {
    std::vector<std::string> out;
    for (int r = 0; r < list->Items()->rowCount(); ++r)
        out.push_back(Text(list->Items()->item(r, column)->text()));
    return out;
}

}  // namespace

// Runs the view with both dialogs replaced by lambdas, so no test waits for a user. The fixture
// keeps what the view said and which folder it asked for, and the tests set pickAnswer before
// calling OnDownload.
class DcOcDataViewTest : public EngineTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        EngineTest::SetUp();
        // The reset comes before the two lambdas are installed, so that nothing a former test put
        // there remains and the new ones are not undone.
        ResetUiServices();
        // Keeps the text as "caption: text", or as the bare text when the caption is empty, and
        // answers OK at once.
        Ui().messageBox = [this](QWidget*, const QString& text, const QString& caption, unsigned) {
            boxes.push_back((caption.isEmpty() ? std::string() : Text(caption) + ": ") + Text(text));
            return IDOK;
        };
        // An empty pickAnswer stands for a cancelled dialog. The start folder is kept so a test
        // can check what the view offers.
        Ui().pickFolder = [this](QWidget*, const QString& title, const QString& start) {
            pickerTitles.push_back(Text(title));
            pickerStarts.push_back(Text(start));
            return pickAnswer;
        };
        view = std::make_unique<CDcOcDataView>(nullptr);
        view->OnInitialUpdate(nullptr);
        view->resize(1016, 645);
    }
    void TearDown() override {
        // The view is destroyed first, while the engine and the services still stand. The services
        // are reset last because their lambdas capture this fixture, which is about to go away.
        view.reset();
        EngineTest::TearDown();
        ResetUiServices();
    }

    std::string Folder() const { return folder.path().toStdString(); }

    // Holds downloads and is also handed to the recording helper. Qt deletes it with its contents
    // when the fixture is destroyed.
    QTemporaryDir folder;
    std::unique_ptr<CDcOcDataView> view;
    std::vector<std::string> boxes;
    std::vector<std::string> pickerTitles;
    std::vector<std::string> pickerStarts;
    QString pickAnswer;
};

TEST_F(DcOcDataViewTest, OcDir1TreeShowsItsDirectoriesAndFiles) {
    const std::string file = carousel_recording::OcDir1Recording(Folder());
    if (file.empty())
        GTEST_SKIP() << "opencaster-mhp-ocdir1.ts is absent";
    Analyze(file);
    // Attached before the refresh so that it watches the model while it is being filled. In Fatal
    // mode an inconsistent model signal aborts the run.
    QAbstractItemModelTester tester(view->TreeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    view->OnRefreshTree();
    const std::vector<std::string> texts = TreeTexts(view->TreeModel());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Object_Carousel  ServiceId:0x0001(1)");
    // Directories come first (the later binding on top), then the files of
    // the gateway in binding order; subdirectories nest.
    auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("  文件名称:change_text"));
    EXPECT_TRUE(has("  文件名称:sample8?parameter=foo"));
    // The flags collect over all rows, so one matching row is enough. The prefix carries the
    // depth: two spaces for resources and tv, four for cineca inside another folder.
    bool resources = false, tv = false, cineca = false;
    for (const std::string& t : texts) {
        resources |= t.rfind("  文件夹名称:resources  4个文件 (objectkey:", 0) == 0;
        tv |= t.rfind("  文件夹名称:tv  ", 0) == 0;
        cineca |= t.rfind("    文件夹名称:cineca  ", 0) == 0 && t.find("(objectkey:") != std::string::npos &&
                  t.find(" (objectkey:") == std::string::npos;
    }
    EXPECT_TRUE(resources);
    EXPECT_TRUE(tv);
    EXPECT_TRUE(cineca) << "subdirectories carry no space before the key";

    // A directory's files, with their keys and sizes.
    QAbstractItemModelTester files(view->FileList()->Items(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The selection comes before OnViewItem, which acts on the current tree item.
    ASSERT_TRUE(view->SelectItem(QString::fromUtf8("文件夹名称:resources")));
    view->OnViewItem();
    // The view has not been shown in this test, so isVisible would be false for every child.
    // isVisibleTo tells whether the list would appear once the view does.
    EXPECT_TRUE(view->FileList()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->PropertyList()->isVisibleTo(view.get()));
    EXPECT_EQ(Column(view->FileList(), 1),
              (std::vector<std::string>{"blueb.jpg", "greenb.jpg", "redb.jpg", "yellowb.jpg"}));
    EXPECT_EQ(Column(view->FileList(), 3),
              (std::vector<std::string>{"3070 (bytes)", "2882 (bytes)", "2921 (bytes)", "2810 (bytes)"}));
    // The keys belong to the recording, so it is enough that each row has one.
    for (const std::string& key : Column(view->FileList(), 2))
        EXPECT_FALSE(key.empty());
    // The whole carousel lists the gateway's own files.
    ASSERT_TRUE(view->SelectItem(QStringLiteral("Object_Carousel")));
    view->OnViewItem();
    const std::vector<std::string> gatewayFiles = Column(view->FileList(), 1);
    EXPECT_NE(std::find(gatewayFiles.begin(), gatewayFiles.end(), "change_text"), gatewayFiles.end());
    // The module counter belongs to data carousel groups and stays hidden for an object carousel.
    EXPECT_FALSE(view->ModuleCounter()->isVisibleTo(view.get()));
}

// The tree's right-click menu is the program's own menu, as in every view;
// a directory offers both its commands.
TEST_F(DcOcDataViewTest, RightClickMenuIsTheProgramsOwn) {
    const std::string file = carousel_recording::OcDir1Recording(Folder());
    if (file.empty())
        GTEST_SKIP() << "opencaster-mhp-ocdir1.ts is absent";
    Analyze(file);
    view->OnRefreshTree();
    // The view is shown first so that the tree is laid out and visualRect gives the real place of
    // the selected row.
    view->show();
    ASSERT_TRUE(view->SelectItem(QString::fromUtf8("文件夹名称:resources")));
    const QPoint at = view->Tree()->visualRect(view->Tree()->currentIndex()).center();
    // The signal is emitted directly in place of a mouse event. The point is in viewport
    // coordinates, as visualRect returns them and the signal expects.
    const PoppedMenu menu = PopupOpenedBy([&] { emit view->Tree()->customContextMenuRequested(at); });
    ASSERT_TRUE(menu.shown);
    EXPECT_TRUE(menu.glyphMenu);
    EXPECT_EQ(menu.items, (QStringList{QString::fromUtf8("DB数据分析/查看"), QString::fromUtf8("DB数据分析/下载")}));
    EXPECT_EQ(menu.enabled, (QList<bool>{true, true}));
}

TEST_F(DcOcDataViewTest, DownloadOfTheWholeCarouselGivesEveryListedFile) {
    TSA_REQUIRE_DATA("opencaster-mhp-ocdir1.ts");
    const std::string file = carousel_recording::OcDir1Recording(Folder());
    Analyze(file);
    view->OnRefreshTree();
    ASSERT_TRUE(view->SelectItem(QStringLiteral("Object_Carousel")));
    ASSERT_TRUE(view->CanDownload());

    // A subfolder of its own, so that ReadFolder finds just what the download wrote and no
    // recording kept in Folder().
    const std::string target = Folder() + "/out";
    std::filesystem::create_directories(target);
    pickAnswer = QString::fromStdString(target);
    view->OnDownload();
    ASSERT_EQ(pickerTitles, (std::vector<std::string>{"请选择要存放的文件夹:"}));
    EXPECT_EQ(Text(view->FolderEdit()->text()), target);
    EXPECT_EQ(view->LastResult(), EXTRACT_OK);
    EXPECT_EQ(view->LastReport().files.size(), 54u);
    // Planned and handled must agree at the end. Together with the empty skipped list this shows
    // that the counts match because the files were written, not because some were passed over.
    EXPECT_EQ(view->Progress().filesPlanned.load(), 54);
    EXPECT_EQ(view->Progress().filesHandled.load(), 54);
    EXPECT_TRUE(view->LastReport().skipped.empty());
    // Compares complete maps from path to size and MD5, so an extra file fails as surely as a
    // missing or altered one.
    EXPECT_EQ(ReadFolder(target), ReadListing("ref/opencaster-mhp-ocdir1.listing.txt"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("提示: 已写入 54 个文件", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("147481 字节"), std::string::npos) << boxes[0];

    // The folder is offered again, and a cancelled pick writes nothing.
    pickAnswer.clear();
    // The cleared answer acts as a cancel. The box count stays at 1, and the picker was offered
    // the folder used before.
    view->OnDownload();
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_EQ(pickerStarts.size(), 2u);
    EXPECT_EQ(pickerStarts[1], target);
}

TEST_F(DcOcDataViewTest, DownloadOfOneDirectoryWritesItIntoAFolderOfItsName) {
    TSA_REQUIRE_DATA("opencaster-mhp-ocdir1.ts");
    Analyze(carousel_recording::OcDir1Recording(Folder()));
    view->OnRefreshTree();
    ASSERT_TRUE(view->SelectItem(QString::fromUtf8("文件夹名称:resources")));
    pickAnswer = QString::fromStdString(Folder());
    view->OnDownload();
    // The listing holds paths from the carousel root, such as /resources/redb.jpg, while the
    // folder read below starts inside resources, so the same entry is expected there as /redb.jpg.
    std::map<std::string, ListedFile> expected;
    for (const auto& [path, listed] : ReadListing("ref/opencaster-mhp-ocdir1.listing.txt"))
        if (path.rfind("/resources/", 0) == 0)
            expected[path] = listed;
    // Checked before the comparison because operator[] would quietly add a default entry for a
    // path the listing lacks.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(ReadFolder(Folder() + "/resources"), (std::map<std::string, ListedFile>{
                                                       {"/blueb.jpg", expected["/resources/blueb.jpg"]},
                                                       {"/greenb.jpg", expected["/resources/greenb.jpg"]},
                                                       {"/redb.jpg", expected["/resources/redb.jpg"]},
                                                       {"/yellowb.jpg", expected["/resources/yellowb.jpg"]}}));
}

TEST_F(DcOcDataViewTest, DownloadIsRefusedWhileTheFileIsAnalysed) {
    TSA_REQUIRE_DATA("opencaster-mhp-ocdir1.ts");
    CTsAnalyzer& analyzer = Analyze(carousel_recording::OcDir1Recording(Folder()));
    view->OnRefreshTree();
    ASSERT_TRUE(view->SelectItem(QStringLiteral("Object_Carousel")));
    const std::string target = Folder() + "/out";
    std::filesystem::create_directories(target);
    pickAnswer = QString::fromStdString(target);
    // Set by hand after the analysis has finished, so the tree is complete and the active flag is
    // the one reason to refuse.
    analyzer.bActive = 1;
    EXPECT_FALSE(view->CanDownload());
    // Called although CanDownload is false: the command must refuse by itself and not rely on a
    // disabled menu item.
    view->OnDownload();
    EXPECT_TRUE(pickerTitles.empty()) << "no folder is asked for";
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(ReadFolder(target).empty());
    // Cleared before the next check, so that the refusal there comes from the kind of item and not
    // from the running analysis.
    analyzer.bActive = 0;
    // Kinds without a download: a file item.
    ASSERT_TRUE(view->SelectItem(QString::fromUtf8("文件名称:change_text")));
    EXPECT_FALSE(view->CanDownload());
}

TEST_F(DcOcDataViewTest, AnUnreadableFileIsReportedAndNothingIsWritten) {
    TSA_REQUIRE_DATA("opencaster-mhp-ocdir1.ts");
    CTsAnalyzer& analyzer = Analyze(carousel_recording::OcDir1Recording(Folder()));
    view->OnRefreshTree();
    ASSERT_TRUE(view->SelectItem(QStringLiteral("Object_Carousel")));
    const std::string target = Folder() + "/out";
    std::filesystem::create_directories(target);
    pickAnswer = QString::fromStdString(target);
    // The tree was built from the earlier analysis and stays usable, but the download has to open
    // the recording again and now finds no such path.
    analyzer.strFile += ".gone";
    view->OnDownload();
    EXPECT_EQ(boxes, (std::vector<std::string>{"无法打开文件!"}));
    EXPECT_TRUE(ReadFolder(target).empty());
}

TEST_F(DcOcDataViewTest, Test206CarouselsShowTheCompleteOne) {
    TSA_REQUIRE_DATA("test-206.1.ts");
    Analyze(TestDataFile("test-206.1.ts").string());
    QAbstractItemModelTester tester(view->TreeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    view->OnRefreshTree();
    const std::vector<std::string> texts = TreeTexts(view->TreeModel());
    auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("  文件名称:boot_state.flg"));
    EXPECT_TRUE(has("  文件名称:txPopup.flg"));
    // Two carousels of one service (PIDs 0x1C21 and 0x1C33); the small one,
    // complete, binds txPopup.flg. Its download: the two flag files of the
    // listing.
    QModelIndex root;
    // The tree has a root for each carousel, so the wanted one is found through its child
    // txPopup.flg, and the parent index is kept.
    for (int r = 0; r < view->TreeModel()->rowCount(); ++r) {
        const QModelIndex i = view->TreeModel()->index(r, 0);
        for (int c = 0; c < view->TreeModel()->rowCount(i); ++c)
            if (Text(view->TreeModel()->index(c, 0, i).data().toString()) == "文件名称:txPopup.flg")
                root = i;
    }
    ASSERT_TRUE(root.isValid());
    view->Tree()->setCurrentIndex(root);
    pickAnswer = QString::fromStdString(Folder());
    view->OnDownload();
    // The folder itself can serve as target here, because this recording is read from the test
    // data directory. The two files written show that the other carousel was left out.
    const auto written = ReadFolder(Folder());
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written.at("/boot_state.flg"), (ListedFile{26, "ebff3055dac25c7ba34d0934b88f86c5"}));
    EXPECT_EQ(written.at("/txPopup.flg"), (ListedFile{12, "daf197449238197344552c498b08b98f"}));
}

TEST_F(DcOcDataViewTest, ResetClearsTheTreeAndListsAndKeepsTheFolder) {
    TSA_REQUIRE_DATA("opencaster-mhp-ocdir1.ts");
    Analyze(carousel_recording::OcDir1Recording(Folder()));
    view->OnRefreshTree();
    ASSERT_TRUE(view->SelectItem(QStringLiteral("Object_Carousel")));
    view->OnViewItem();
    // The download fills the folder field, which gives the reset something to keep.
    pickAnswer = QString::fromStdString(Folder());
    view->OnDownload();
    view->ResetView();
    EXPECT_EQ(view->TreeModel()->rowCount(), 0);
    EXPECT_EQ(view->FileList()->Items()->rowCount(), 0);
    EXPECT_EQ(Text(view->FolderEdit()->text()), Folder());
    // With no group selected there is no module to step to, so every navigation button must be
    // off.
    for (QPushButton* b : view->ModuleButtons())
        EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(view->CallCount("CDcOcDataView::ResetView"), 1);
}

namespace {

// A data carousel: a DSI with one group (with a name descriptor) whose DII
// announces two modules of 3 and 2 blocks.
void FeedDataCarousel(CarouselHarness& h) {
    // Serves as the group's id in the DSI and as the id given to the DII section, which is what
    // ties the two together.
    const std::uint32_t groupId = 0x80000004;
    Bytes groups;
    // Written in wire order: group count, group id, group size, an empty compatibility descriptor,
    // the length and bytes of the group info, and an empty private data length. That makes 2 + 4 +
    // 4 + 2 + 2 + 6 + 2 = 22 bytes.
    Put16(groups, 1);
    Put32(groups, groupId);
    Put32(groups, 1000);
    Put16(groups, 0);
    const Bytes info = {0x02, 4, 'n', 'a', 'm', 'e'};
    Put16(groups, info.size());
    PutBytes(groups, info);
    Put16(groups, 0);
    // A DSI body is a 20-byte server id, an empty compatibility descriptor, and then the private
    // data length with the group list as that data.
    Bytes body(20, 0xFF);
    Put16(body, 0);
    Put16(body, groups.size());
    PutBytes(body, groups);
    // Table id 0x3B carries DSI and DII messages, and 0x1006 is the message id of a DSI.
    const Bytes dsi = MakeSection(0x3B, 0, 0, 0, 0, MakeMessage(0x1006, 0x80000000, body));
    // With blocks of 100 bytes, 300 bytes make three full blocks, and 150 make two, the last half
    // full.
    const FixtureModule a{1, 3, Filled(300, 1)}, b{2, 3, Filled(150, 2)};
    std::vector<Bytes> sections = {dsi, MakeDiiSection(groupId, kDownloadId, 100, Entries({a, b}), false)};
    for (const auto& m : {a, b})
        for (const Bytes& block : ModuleBlocks(m, 100))
            sections.push_back(block);
    int cc = 0;
    h.Feed(Packetize(0x7D3, sections, cc));
}

// Looks up a name in column 1 and returns the value beside it. The first match wins, and a missing
// name gives a marker text, so a failed check shows what happened.
std::string Property(CStripeListCtrl* list, const std::string& name) {
    for (int r = 0; r < list->Items()->rowCount(); ++r)
        if (Text(list->Items()->item(r, 1)->text()) == name)
            return Text(list->Items()->item(r, 2)->text());
    return "<none>";
}

}  // namespace

TEST(DcOcDataViewCarousel, DataCarouselGroupsModulesAndNavigation) {
    CarouselHarness h;
    FeedDataCarousel(h);
    // This test does not use the fixture, so it sets the global engine itself, before the view is
    // created and reads from it.
    g_pEngine = &h.engine;
    ResetUiServices();
    CDcOcDataView view(nullptr);
    view.OnInitialUpdate(nullptr);
    QAbstractItemModelTester tree(view.TreeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester rows(view.PropertyList()->Items(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // The same analysed sections are shown in three ways: type 0 gives the service alone, type 1
    // adds its groups, and type 2 puts a super group between them.
    const struct {
        std::uint32_t typeId;
        std::vector<std::string> texts;
    } shapes[] = {
        {0, {"Data_Carousel  ServiceId:0x0001(1)"}},
        {1, {"Data_Carousel  ServiceId:0x0001(1)", "  GroupID:0x80000004  ModuleNum:2"}},
        {2, {"Data_Carousel  ServiceId:0x0001(1)", "  SuperGroup GroupNum:1", "    GroupID:0x80000004  ModuleNum:2"}},
    };
    for (const auto& shape : shapes) {
        // Overwrites the type and rebuilds the tree without a new analysis. The loop ends on type
        // 2, so the navigation below works on the super group shape.
        h.service().carousel_type_id = shape.typeId;
        view.OnRefreshTree();
        EXPECT_EQ(TreeTexts(view.TreeModel()), shape.texts) << "carousel_type_id " << shape.typeId;
    }

    ASSERT_TRUE(view.SelectItem(QStringLiteral("Data_Carousel")));
    view.OnViewItem();
    EXPECT_EQ(Property(view.PropertyList(), "Programe_number"), "0x1(1)");
    EXPECT_EQ(Property(view.PropertyList(), "Elementary_stream 1"), "PID:0x7d3(2003) component_tag:0xff");
    EXPECT_FALSE(view.CanDownload());

    ASSERT_TRUE(view.SelectItem(QStringLiteral("GroupID:")));
    view.OnViewItem();
    EXPECT_FALSE(view.CanDownload());
    EXPECT_EQ(Property(view.PropertyList(), "GroupID"), "0x80000004");
    EXPECT_EQ(Property(view.PropertyList(), "GroupName_description"), "name");
    EXPECT_EQ(Property(view.PropertyList(), "ModuleID"), "0x1");
    EXPECT_EQ(Property(view.PropertyList(), "Module中的Block总数"), "3");
    EXPECT_EQ(Text(view.ModuleCounter()->text()), "Module  1 / 2");
    EXPECT_FALSE(view.ModuleEdit()->isReadOnly());
    // Kept to prove that stepping to another module replaces the module rows and does not append
    // more.
    const int rowsWithModule = view.PropertyList()->Items()->rowCount();

    view.OnNextModule();
    EXPECT_EQ(Text(view.ModuleCounter()->text()), "Module  2 / 2");
    EXPECT_EQ(Property(view.PropertyList(), "ModuleID"), "0x2");
    EXPECT_EQ(Property(view.PropertyList(), "Module中以分析的Block总数"), "2");
    EXPECT_EQ(view.PropertyList()->Items()->rowCount(), rowsWithModule) << "the module block is replaced";
    view.OnNextModule();
    EXPECT_EQ(view.ModuleIndex(), 1) << "nothing past the last module";
    // The index is zero-based while the counter text counts from 1. With two modules, 2 and -1 are
    // both outside the range and return -1.
    EXPECT_EQ(view.GoToModule(2), -1);
    EXPECT_EQ(view.GoToModule(-1), -1);
    // What is typed counts from 1, so 0 is out of range and the field goes back to 2, the current
    // module.
    view.ModuleEdit()->setText(QStringLiteral("0"));
    QMetaObject::invokeMethod(view.ModuleEdit(), "returnPressed");
    EXPECT_EQ(Text(view.ModuleEdit()->text()), "2");
    view.OnFirstModule();
    EXPECT_EQ(Text(view.ModuleCounter()->text()), "Module  1 / 2");
    // Cleared by hand because the harness that owns the engine is a local, and the pointer would
    // dangle for later tests.
    g_pEngine = nullptr;

    // In the carousel syntax tree a data carousel's DDB item has no module items.
    std::vector<std::string> syntax;
    // Collects the third level of the tree and marks rows that have children with " +". The last
    // row is compared without that mark, which proves it has none.
    for (const DcOcTreeNode& root : BuildDcOcTree(h.analyzer))
        for (const DcOcTreeNode& es : root.children)
            for (const DcOcTreeNode& list : es.children)
                syntax.push_back(list.text + (list.children.empty() ? "" : " +"));
    EXPECT_EQ(syntax.back(), "所包含的模块数:2");
    // The item still gives all the block sections, three of module 1 and two of module 2.
    EXPECT_EQ(SectionsOfItem(h.analyzer, DCOC_ITEM_DDB, 0, 0x7D3, -1).size(), 5u);
}
