/*
 * Shows one packet of a PID at a time as bytes and decoded fields, chosen from an index tree of
 * PIDs, PES streams or sections. OpenSelectedItem sets the mode (TS, PES or section) and the
 * current PID, and from then on the navigation slots all end in ShowPacket or ShowUnit. Those two
 * move the position, load m_packet through ReadCurrentPacket, parse it into m_ts and, at a unit's
 * start, m_pSection or m_pPes, and fill the lists from these records. m_nPacketIndex counts among
 * the PID's recorded packets, while m_nPacketInUnit counts from m_unit.firstPacket. The index and
 * the packets are read only while the analyser is idle, except for tree rebuilds made from its own
 * progress events.
 */
#include "views/syntax/SyntaxView.h"

#include <QFile>
#include <QHBoxLayout>
#include <QSplitter>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "controls/BitmapTabCtrl.h"
#include "controls/FitColumns.h"
#include "controls/GlyphMenu.h"
#include "controls/HexView.h"
#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "controls/UiServices.h"
#include "controls/Panes.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "views/syntax/DataExportDlg.h"
#include "views/common/StepControls.h"
#include "views/syntax/SyntaxIndex.h"

namespace {

const QColor kTreeBack(218, 222, 229);

const char* const kReadFailed = "原始数据读取失败！";

QString U8(const char* text) { return QString::fromUtf8(text); }
QString U8(const std::string& text) { return QString::fromStdString(text); }

// Builds a read-only list of three columns: the row icon without a title, the field name and the
// field value. FillList relies on this order. The object name is the decimal form of the id.
CStripeListCtrl* FieldList(QWidget* parent, int id) {
    auto* list = new CStripeListCtrl(parent);
    list->setObjectName(QString::number(id));
    list->SetColumns({QString(), U8("字段名称"), U8("字段值")}, {20, 200, 415});
    list->horizontalHeader()->setStretchLastSection(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return list;
}

}  // namespace

// Builds the widgets and connects them, but opens nothing: m_packet gets its full size here and is
// reused for every packet, and the tree stays empty until BuildTree runs.
CSyntaxView::CSyntaxView(QWidget* parent)
    : CAnalysisView(parent, 7, look::kNeutralViewBack), m_packet(kPacketBufferBytes) {
    m_pIndexTab = new CBitmapTabCtrl(this);
    m_pIndexTab->setObjectName(QStringLiteral("1303"));
    m_pTree = new QTreeView(this);
    m_pTree->setObjectName(QStringLiteral("1304"));
    m_pTree->setModel(&m_treeModel);
    m_pTree->setHeaderHidden(true);
    m_pTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pTree->setAccessibleName(U8("索引"));
    QPalette treePalette = m_pTree->palette();
    treePalette.setColor(QPalette::Base, kTreeBack);
    m_pTree->setPalette(treePalette);
    m_pTree->setMinimumWidth(300);
    m_pTree->setUniformRowHeights(true);
    // Long item texts scroll rather than being cut.
    FitColumnsToContents(m_pTree);

    m_pHexView = new CHexView(this);
    m_pHexView->setObjectName(QStringLiteral("1305"));
    m_pHexView->SetOptions(1, 1, 1, 0);
    m_pHexView->SetSectionExportHandler([this] { ExportSections(); });
    m_pParseTab = new CBitmapTabCtrl(this);
    m_pParseTab->setObjectName(QStringLiteral("1306"));
    m_pTsList = FieldList(this, 1307);
    m_pUnitList = FieldList(this, 1308);
    m_pSpareList = FieldList(this, 1309);
    m_pUnitList->hide();
    m_pSpareList->hide();

    // Both button rows are in the order first, previous, next, last; the connect loop below pairs
    // them with the slots by position.
    m_packetButtons = {step_ui::NavButton(this, "|<<", 1338), step_ui::NavButton(this, "<<", 1206), step_ui::NavButton(this, ">>", 1207),
                       step_ui::NavButton(this, ">>|", 1337)};
    m_unitButtons = {step_ui::NavButton(this, "|<<", 1282), step_ui::NavButton(this, "<<", 1208), step_ui::NavButton(this, ">>", 1209),
                     step_ui::NavButton(this, ">>|", 1314)};
    m_pPacketEdit = step_ui::NumberEdit(this, 1310, 80);
    m_pUnitEdit = step_ui::NumberEdit(this, 1311, 80);
    m_pPacketLabel = step_ui::Counter(this, 1312, 170);
    m_pUnitLabel = step_ui::Counter(this, 1313, 170);
    m_pPacketLabel->setText(QStringLiteral("  /"));
    m_pUnitLabel->setText(QStringLiteral("  /"));
    m_pExportDlg = std::make_unique<CDataExportDlg>(this);

    // Layout: the index on the left; bytes, navigation and fields on the right.
    // The divider between them moves.
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    QSplitter* panes = MakePanes(this, QStringLiteral("panes"));
    root->addWidget(panes);
    QVBoxLayout* left = AddPane(panes);
    left->addWidget(m_pIndexTab);
    left->addWidget(m_pTree, 1);
    QVBoxLayout* right = AddPane(panes);
    // Room for the 11 rows of a 204-byte packet; the field lists take the rest.
    m_pHexView->setFixedHeight(11 * QFontMetrics(m_pHexView->font()).height() + 2 * m_pHexView->frameWidth() + 4);
    right->addWidget(m_pHexView);
    // Lays out one row of step buttons, number field and counter, so the packet row and the unit
    // row look the same.
    auto navRow = [&](const std::vector<QPushButton*>& buttons, QLineEdit* edit, QLabel* label) {
        auto* row = new QHBoxLayout;
        for (QPushButton* b : buttons)
            row->addWidget(b);
        row->addSpacing(8);
        row->addWidget(edit);
        row->addWidget(label);
        row->addStretch(1);
        right->addLayout(row);
    };
    navRow(m_packetButtons, m_pPacketEdit, m_pPacketLabel);
    navRow(m_unitButtons, m_pUnitEdit, m_pUnitLabel);
    right->addWidget(m_pParseTab);
    // The three lists share one stretch factor, and a hidden widget takes no room in a layout, so
    // the visible list fills the rest of the pane.
    right->addWidget(m_pTsList, 3);
    right->addWidget(m_pUnitList, 3);
    right->addWidget(m_pSpareList, 3);
    // When the view is resized, the index pane keeps its width and the right pane takes the
    // difference.
    panes->setStretchFactor(0, 0);
    panes->setStretchFactor(1, 1);

    // Slots in the same order as the buttons: element 1 of packetSteps is OnPrevPacket and belongs
    // to the button with id 1206.
    const std::vector<void (CSyntaxView::*)()> packetSteps = {&CSyntaxView::OnFirstPacket, &CSyntaxView::OnPrevPacket,
                                                              &CSyntaxView::OnNextPacket, &CSyntaxView::OnLastPacket};
    const std::vector<void (CSyntaxView::*)()> unitSteps = {&CSyntaxView::OnFirstUnit, &CSyntaxView::OnPrevUnit,
                                                            &CSyntaxView::OnNextUnit, &CSyntaxView::OnLastUnit};
    for (std::size_t i = 0; i < 4; ++i) {
        connect(m_packetButtons[i], &QPushButton::clicked, this, [this, step = packetSteps[i]] { (this->*step)(); });
        connect(m_unitButtons[i], &QPushButton::clicked, this, [this, step = unitSteps[i]] { (this->*step)(); });
    }
    // Enter counts only while the field is editable; ResetContents makes it read-only, so typing
    // cannot navigate when nothing is open.
    connect(m_pPacketEdit, &QLineEdit::returnPressed, this, [this] {
        if (!m_pPacketEdit->isReadOnly())
            GoToPacket();
    });
    connect(m_pUnitEdit, &QLineEdit::returnPressed, this, [this] {
        if (!m_pUnitEdit->isReadOnly())
            GoToUnit();
    });
    connect(m_pIndexTab, &QTabBar::currentChanged, this, [this](int) { OnIndexTabChange(); });
    connect(m_pParseTab, &QTabBar::currentChanged, this, [this](int) { OnParseTabChange(); });
    connect(m_pTree, &QTreeView::doubleClicked, this, [this](const QModelIndex&) { OnTreeDoubleClick(); });
    connect(m_pTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnTreeRightClick(pos); });
}

// Defaulted here, where CDataExportDlg is a complete type, as deleting it through m_pExportDlg
// requires. The dialog also has this view as its Qt parent; members die before the QWidget base,
// so it has left the child list by the time the base deletes its children.
CSyntaxView::~CSyntaxView() = default;

void CSyntaxView::OnInitialUpdate(IFrameOps* frame) {
    CAnalysisView::OnInitialUpdate(frame);
    ResetContents();
    {
        // Without the blocker, removing and adding tabs would emit currentChanged and run
        // OnIndexTabChange on a half-filled tab bar. The tab order must agree with the
        // SYNTAX_INDEX_ constants, since BuildTree and OpenSelectedItem compare currentIndex()
        // with them.
        const QSignalBlocker block(m_pIndexTab);
        while (m_pIndexTab->count() > 0)
            m_pIndexTab->removeTab(0);
        m_pIndexTab->SetMode(0);
        for (const char* label : {"PID索引", "PES索引", "SECTION索引"})
            m_pIndexTab->addTab(U8(label));
        m_pIndexTab->setCurrentIndex(0);
        // A hidden tab bar does not tell its pane that its tabs need room.
        m_pIndexTab->updateGeometry();
    }
    SetParseTabs(3, {"TS解析"});
    m_pTsList->show();
    m_pUnitList->hide();
    m_pSpareList->hide();
}

// Model access.

CTsAnalyzer* CSyntaxView::Analyzer() const { return g_pEngine ? &g_pEngine->Analyzer(1) : nullptr; }

// True only when an engine exists and its analyser is neither active nor busy. Opening an item,
// reading a packet and exporting all test this first, because they use records that the analysis
// may be writing.
bool CSyntaxView::ModelIdle() const {
    const CTsAnalyzer* analyzer = Analyzer();
    return analyzer && !analyzer->bActive.load() && !analyzer->bBusy.load();
}

// Looks the entry up afresh on each call instead of keeping a pointer, so a model that was reset
// shows up as null. The pointer belongs to the analyser; do not store it in the view. Null also
// means that no PID is open (m_nCurPid is -1).
const CPidEntry* CSyntaxView::CurrentEntry() const {
    const CTsAnalyzer* analyzer = Analyzer();
    if (!analyzer || m_nCurPid < 0 || m_nCurPid >= PID_COUNT)
        return nullptr;
    return analyzer->pPid[static_cast<std::size_t>(m_nCurPid)].get();
}

// The result is always between 1 and kPacketBufferBytes, the size of m_packet, so the spans built
// over m_packet stay within it. A size of 0, or one larger than the buffer, gives 188.
int CSyntaxView::PacketSize() const {
    const CTsAnalyzer* analyzer = Analyzer();
    const int size = analyzer ? analyzer->nPacketSize : TS_PACKET_BYTES;
    return size > 0 && size <= kPacketBufferBytes ? size : TS_PACKET_BYTES;
}

// Frame operations.

void CSyntaxView::ResetContents() {
    Note("CSyntaxView::ResetContents");
    m_treeModel.clear();
    ClearLists();
    EnablePacketNavigation(false);
    EnableUnitNavigation(false);
    // EnablePacketNavigation leaves its edit field alone, so both fields are emptied and locked
    // here.
    for (QLineEdit* edit : {m_pPacketEdit, m_pUnitEdit}) {
        edit->clear();
        edit->setReadOnly(true);
    }
    m_pPacketLabel->clear();
    m_pUnitLabel->clear();
    m_pHexView->ClearColorMarks();
    m_pHexView->SetData(nullptr, 0);
    m_pHexView->SetMenuEnabled(false);
    m_pHexView->viewport()->update();
    // With the mode at NONE and the PID at -1, StillOpen returns false and every navigation slot
    // becomes a no-op.
    m_nSyntaxMode = SYNTAX_MODE_NONE;
    m_nCurPid = -1;
    m_bPacketShown = false;
    m_pSection.reset();
    m_pPes.reset();
}

void CSyntaxView::RebuildIndexTree() {
    Note("CSyntaxView::RebuildIndexTree");
    // While the analysis writes the model, the tree follows its progress events.
    if (ModelIdle())
        BuildTree(m_pIndexTab->currentIndex());
}

void CSyntaxView::OnAnalysisProgress() {
    Note("CSyntaxView::OnAnalysisProgress");
    // Called inside the analysis's synchronous event: its thread waits.
    BuildTree(m_pIndexTab->currentIndex());
}

void CSyntaxView::OnIndexTabChange() {
    if (ModelIdle())
        BuildTree(m_pIndexTab->currentIndex());
    else
        m_treeModel.clear();   // the next progress event fills it
}

// Rebuilds the whole tree for one index tab. It does not test ModelIdle itself: the caller must
// either have done so or be running inside a progress event. Which item is open does not change;
// only the tree and, with nothing open, the parse tabs do.
void CSyntaxView::BuildTree(int indexTab) {
    m_treeModel.clear();
    const CTsAnalyzer* analyzer = Analyzer();
    if (!analyzer)
        return;
    std::vector<SyntaxIndexItem> items;
    if (indexTab == SYNTAX_INDEX_PID) {
        // The parse tabs follow the index tab only while nothing is open. Once an item is open
        // they describe that item, and browsing another index must not replace them.
        if (m_nSyntaxMode == SYNTAX_MODE_NONE) {
            EnableUnitNavigation(false);
            SetParseTabs(3, {"TS包解析"});
        }
        items = BuildPidIndex(*analyzer);
    } else {
        if (m_nSyntaxMode == SYNTAX_MODE_NONE) {
            EnableUnitNavigation(false);
            if (indexTab == SYNTAX_INDEX_PES)
                SetParseTabs(1, {"PES解析", "TS包解析"});
            else
                SetParseTabs(2, {"Section解析", "TS包解析"});
        } else if (m_nSyntaxMode == SYNTAX_MODE_TS) {
            EnableUnitNavigation(false);
        }
        items = indexTab == SYNTAX_INDEX_PES ? BuildPesIndex(*analyzer) : BuildSectionIndex(*analyzer);
    }
    const QIcon rootIcon = look::GlyphIcon(look::Glyph::View);
    const QIcon childIcon = look::GlyphIcon(look::Glyph::FileAnalysis);
    for (const SyntaxIndexItem& item : items) {
        auto* root = new QStandardItem(rootIcon, U8(item.text));
        // The role holds 0 for an item that can be opened and 1 for a mere heading. SelectPid,
        // both mouse handlers and OpenSelectedItem test for 1.
        root->setData(item.openable ? 0 : 1, kItemDataRole);
        for (const SyntaxIndexItem& child : item.children) {
            auto* leaf = new QStandardItem(childIcon, U8(child.text));
            leaf->setData(child.openable ? 0 : 1, kItemDataRole);
            root->appendRow(leaf);
        }
        m_treeModel.appendRow(root);
    }
    m_pTree->expandAll();
}

// Makes the first openable item of the given PID current, looking at each root and then its
// children in tree order. It selects without opening. When nothing matches it returns false and
// the current item stays.
bool CSyntaxView::SelectPid(int pid) {
    const int tab = m_pIndexTab->currentIndex();
    for (int r = 0; r < m_treeModel.rowCount(); ++r) {
        QStandardItem* root = m_treeModel.item(r);
        std::vector<QStandardItem*> candidates = {root};
        for (int c = 0; c < root->rowCount(); ++c)
            candidates.push_back(root->child(c));
        // The items carry no PID of their own, so it is taken from the item's text by the rules of
        // the current index tab.
        for (QStandardItem* item : candidates) {
            if (item->data(kItemDataRole).toInt() != 1 && PidOfIndexItem(tab, item->text().toStdString()) == pid) {
                m_pTree->setCurrentIndex(item->index());
                return true;
            }
        }
    }
    return false;
}

// Replaces the parse tabs and selects the first. Signals are blocked because currentChanged would
// run OnParseTabChange, which parses and fills lists, while the tabs are incomplete and the mode
// may just have changed.
void CSyntaxView::SetParseTabs(int mode, std::initializer_list<const char*> labels) {
    const QSignalBlocker block(m_pParseTab);
    while (m_pParseTab->count() > 0)
        m_pParseTab->removeTab(0);
    m_pParseTab->SetMode(mode);
    for (const char* label : labels)
        m_pParseTab->addTab(U8(label));
    m_pParseTab->setCurrentIndex(0);
    m_pParseTab->updateGeometry();
}

// Switches only the buttons and the counter. Unlike EnableUnitNavigation, it neither clears nor
// locks the edit field, so a caller that disables packet navigation must do that itself.
void CSyntaxView::EnablePacketNavigation(bool enabled) {
    for (QPushButton* b : m_packetButtons)
        b->setEnabled(enabled);
    m_pPacketLabel->setEnabled(enabled);
}

void CSyntaxView::EnableUnitNavigation(bool enabled) {
    for (QPushButton* b : m_unitButtons)
        b->setEnabled(enabled);
    m_pUnitLabel->setEnabled(enabled);
    // Enabling does not unlock the field; OpenSelectedItem and GoToUnit call setReadOnly(false) on
    // their own.
    if (!enabled) {
        m_pUnitEdit->clear();
        m_pUnitEdit->setReadOnly(true);
        m_pUnitLabel->clear();
    }
}

void CSyntaxView::ClearLists() {
    for (CStripeListCtrl* list : {m_pTsList, m_pUnitList, m_pSpareList})
        list->Items()->removeRows(0, list->Items()->rowCount());
}

// Opening an item.

void CSyntaxView::OnTreeRightClick(const QPoint& pos) {
    if (m_treeModel.rowCount() == 0)
        return;
    const QModelIndex hit = m_pTree->indexAt(pos);
    // A right click does not reliably move the current item, and OpenSelectedItem works on the
    // current one, so it is set first. A click on empty space keeps the item that was current.
    if (hit.isValid())
        m_pTree->setCurrentIndex(hit);
    const QModelIndex current = m_pTree->currentIndex();
    if (!current.isValid() || current.data(kItemDataRole).toInt() == 1)
        return;
    GlyphMenu menu(U8("语法分析"), this);
    QAction* view = menu.addAction(U8("语法分析/查看"));
    view->setData(ID_SYNTAX_VIEW_ITEM);
    view->setEnabled(ModelIdle());   // nothing opens while the file is analysed
    if (menu.exec(m_pTree->viewport()->mapToGlobal(pos)) == view)
        OpenSelectedItem();
}

void CSyntaxView::OnTreeDoubleClick() {
    const QModelIndex current = m_pTree->currentIndex();
    if (m_treeModel.rowCount() > 0 && current.isValid() && current.data(kItemDataRole).toInt() != 1)
        OpenSelectedItem();
}

// Switches the view to the current tree item. Checks that can fail come first and work on local
// variables; the members change only once the file is open and the PID is known to have packets.
// Then the mode is set and the first packet or unit is shown through GoToPacket or GoToUnit.
void CSyntaxView::OpenSelectedItem() {
    const CTsAnalyzer* analyzer = Analyzer();
    const QModelIndex current = m_pTree->currentIndex();
    if (!analyzer || !current.isValid() || current.data(kItemDataRole).toInt() == 1 || !ModelIdle())
        return;
    // The new file is opened first: when that fails, what was open stays.
    CPacketReader reader;
    if (reader.Open(analyzer->strFile) != 0) {
        ShowMessageBox(this, U8("无法打开文件!"));
        return;
    }
    const int tab = m_pIndexTab->currentIndex();
    const int pid = PidOfIndexItem(tab, current.data().toString().toStdString());
    const CPidEntry* entry = pid >= 0 ? analyzer->pPid[static_cast<std::size_t>(pid)].get() : nullptr;
    if (!entry || entry->nPackets <= 0)
        return;
    // From here on the former item is gone. The positions go back to 0 and m_unit becomes empty,
    // so PacketCountInView gives 0 in the unit modes until ShowUnit has located a unit.
    m_reader = std::move(reader);
    // Stays false until ReadCurrentPacket succeeds, which keeps OnParseTabChange from parsing the
    // former item's bytes under the new PID.
    m_bPacketShown = false;
    m_unit = {};
    m_nPacketIndex = 0;
    m_nUnitIndex = 0;
    m_nPacketInUnit = 0;
    m_nCurPid = pid;
    m_pSection.reset();
    m_pPes.reset();
    if (tab == SYNTAX_INDEX_PID) {
        m_nSyntaxMode = SYNTAX_MODE_TS;
        SetParseTabs(3, {"TS包解析"});
        EnableUnitNavigation(false);
        m_pHexView->SetMenuEnabled(false);
        m_pPacketEdit->setReadOnly(false);
        // GoToPacket takes its number from this field, so the text has to be set before the call.
        // The unit branch does the same for GoToUnit.
        m_pPacketEdit->setText(QStringLiteral("1"));
        GoToPacket();
    } else {
        const bool pes = tab == SYNTAX_INDEX_PES;
        m_nSyntaxMode = pes ? SYNTAX_MODE_PES : SYNTAX_MODE_SECTION;
        if (pes)
            SetParseTabs(1, {"PES解析", "TS包解析"});
        else
            SetParseTabs(2, {"Section解析", "TS包解析"});
        // EnableUnitNavigation(true) does not fill the fields; the check below undoes it when the
        // PID has nothing to walk.
        EnableUnitNavigation(true);
        // Without a recorded packet or a unit start there is nothing to walk.
        if (RecordedPackets(*entry) == 0 || entry->nUnitStarts <= 0) {
            ClearLists();
            m_pHexView->SetData(nullptr, 0);
            m_pHexView->viewport()->update();
            EnablePacketNavigation(false);
            EnableUnitNavigation(false);
            m_pPacketEdit->clear();
            m_pPacketEdit->setReadOnly(true);
            m_pPacketLabel->clear();
            m_nSyntaxMode = SYNTAX_MODE_NONE;   // nothing is shown, nothing to step through
            m_nCurPid = -1;
            ShowMessageBox(this, U8("此PID无数据"));
            return;
        }
        m_pPacketEdit->setReadOnly(false);
        m_pUnitEdit->setReadOnly(false);
        m_pPacketEdit->setText(QStringLiteral("1"));
        m_pUnitEdit->setText(QStringLiteral("1"));
        GoToUnit();
        // The hex view's menu leads to ExportSections, which works in section mode only.
        m_pHexView->SetMenuEnabled(!pes);
    }
    ShowPacketLabel();
    // The lists are emptied and filled again by OnParseTabChange, which also picks the visible
    // one. If the first read failed, OnParseTabChange returns at once and the lists stay empty
    // rather than keep the former item's rows.
    m_pTsList->Items()->removeRows(0, m_pTsList->Items()->rowCount());
    m_pUnitList->Items()->removeRows(0, m_pUnitList->Items()->rowCount());
    OnParseTabChange();
}

// Reading and parsing.

std::size_t CSyntaxView::PacketCountInView() const {
    // The count that goes with the position shown to the user: all recorded packets of the PID in
    // TS mode, the packets of the current unit otherwise.
    if (m_nSyntaxMode == SYNTAX_MODE_TS) {
        const CPidEntry* entry = CurrentEntry();
        return entry ? RecordedPackets(*entry) : 0;
    }
    return m_unit.packetCount;
}

// Loads the packet at m_nPacketIndex into m_packet and the hex view. The caller sets the index
// beforehand and must restore it when this returns false, since the bytes and offset on display
// then still belong to the old position.
bool CSyntaxView::ReadCurrentPacket() {
    const CPidEntry* entry = CurrentEntry();
    if (!entry || !ModelIdle()) {
        // A missing entry means the model was reset, so the view is emptied. A running analysis
        // only refuses the read and leaves the display alone.
        if (!entry)
            ResetContents();
        return false;
    }
    const int size = PacketSize();
    if (m_reader.ReadPacket(*entry, m_nPacketIndex, size, m_packet) != PACKET_READ_OK) {
        ShowMessageBox(this, U8(kReadFailed));
        return false;
    }
    // Taken only after a successful read; ParseUnitHeader passes this offset to
    // EstimatePacketTime.
    m_nCurrentOffset = entry->packetOffsets[m_nPacketIndex];
    m_pHexView->SetData(m_packet.data(), static_cast<std::size_t>(size));
    m_bPacketShown = true;
    return true;
}

void CSyntaxView::ParseTsHeader() {
    const CPidEntry* entry = CurrentEntry();
    const int size = PacketSize();
    // The leading :: is needed: inside the class the plain name finds this member function, which
    // hides the free one.
    m_ts = ::ParseTsHeader(std::span<const std::uint8_t>(m_packet.data(), static_cast<std::size_t>(size)), size,
                           entry && IsSectionKind(entry->dwKind));
    m_pHexView->ClearColorMarks();
    for (const SyntaxColorMark& mark : m_ts.marks)
        m_pHexView->AddColorMark(mark.end, mark.color);
    m_pHexView->viewport()->update();
}

// Parses the header at the start of a unit. It reads m_ts.header, so ParseTsHeader must have run
// on the same packet. At most one of m_pSection and m_pPes is set afterwards; if neither is,
// m_unitMessage carries the reason.
void CSyntaxView::ParseUnitHeader() {
    m_pSection.reset();
    m_pPes.reset();
    m_unitMessage.clear();
    const std::span<const std::uint8_t> packet(m_packet.data(), static_cast<std::size_t>(PacketSize()));
    if (m_nSyntaxMode == SYNTAX_MODE_SECTION) {
        m_pSection = ParseSectionHeader(packet, m_ts.header, m_unitMessage);
        return;
    }
    m_pPes = ParsePesHeader(packet, m_ts.header, m_unitMessage);
    // The time text is kept in m_pcrText because the PES rows can be shown again without a new
    // estimate, as when the user steps back to the unit's first packet.
    const CPidEntry* entry = CurrentEntry();
    const CTsAnalyzer* analyzer = Analyzer();
    m_pcrText = entry && analyzer ? EstimatePacketTime(*entry, m_nUnitIndex, m_nCurrentOffset, analyzer->nBitrate,
                                                       PacketSize(), m_reader)
                                  : kMsgNoPcrEstimate;
}

// Makes the list show exactly these rows: surplus rows at the end are removed, existing ones
// updated and missing ones appended. From 12 rows to 9, rows 9 to 11 go and the first 9 are
// compared cell by cell.
void CSyntaxView::FillList(CStripeListCtrl* list, const std::vector<SyntaxField>& rows) {
    QStandardItemModel* model = list->Items();
    const int count = static_cast<int>(rows.size());
    if (model->rowCount() > count)
        model->removeRows(count, model->rowCount() - count);
    // Stepping from packet to packet changes a few values: only those rows are touched.
    const QIcon icon = look::GlyphIcon(look::Glyph::Options);
    for (int r = 0; r < count; ++r) {
        const QString name = U8(rows[static_cast<std::size_t>(r)].name);
        const QString value = U8(rows[static_cast<std::size_t>(r)].value);
        if (r >= model->rowCount()) {
            // The model takes ownership of the three items.
            model->appendRow({new QStandardItem(icon, QString()), new QStandardItem(name), new QStandardItem(value)});
            continue;
        }
        if (model->item(r, 1)->text() != name)
            model->item(r, 1)->setText(name);
        if (model->item(r, 2)->text() != value)
            model->item(r, 2)->setText(value);
    }
}

void CSyntaxView::ShowMessageRow(CStripeListCtrl* list, const char* message) { FillList(list, {{message, ""}}); }

// Fills the list of the visible tab from the parsed records. Each caller runs ParseTsHeader just
// before, because the two flags are cleared at the end.
void CSyntaxView::ShowParseResults() {
    // TS mode has a single tab at index 0, so the mode must be tested as well as the index. In the
    // PES and section modes index 0 is the unit's header and index 1 the TS header.
    const bool tsTab = m_nSyntaxMode == SYNTAX_MODE_TS || m_pParseTab->currentIndex() == 1;
    if (tsTab) {
        FillList(m_pTsList, FillTsHeaderList(m_ts));
    } else if (UnitMode()) {
        // The else branch is for the first packet of a unit that lacks the start indicator; later
        // packets normally lack it and must not bring up that message.
        if (m_ts.bHeaderPresent || m_nPacketInUnit > 0) {
            if (m_ts.bScrambled) {
                ShowMessageRow(m_pUnitList, kMsgScrambled);
            } else if (m_ts.bHeaderPresent) {
                if (m_pSection)
                    FillList(m_pUnitList, FillSectionList(*m_pSection));
                else if (m_pPes)
                    FillList(m_pUnitList, FillPesList(*m_pPes, m_pcrText));
                else
                    ShowMessageRow(m_pUnitList, m_unitMessage.empty() ? kMsgNoPesHeader : m_unitMessage.c_str());
            }
            // A later packet of the unit keeps the rows of the unit's header.
        } else {
            ShowMessageRow(m_pUnitList, m_nSyntaxMode == SYNTAX_MODE_PES ? kMsgNoPesHeader : kMsgNoSectionHeader);
        }
    }
    // The flags serve one display only. Code that shows results again has to parse again, as
    // OnParseTabChange does.
    m_ts.bHeaderPresent = false;
    m_ts.bScrambled = false;
}

// Parses the packet already in m_packet again instead of reading it from the file, then fills the
// list of the chosen tab.
void CSyntaxView::OnParseTabChange() {
    if (m_nSyntaxMode == SYNTAX_MODE_NONE || !m_bPacketShown || !CurrentEntry())
        return;
    const bool tsTab = m_nSyntaxMode == SYNTAX_MODE_TS || m_pParseTab->currentIndex() == 1;
    m_pTsList->setVisible(tsTab);
    m_pUnitList->setVisible(!tsTab);
    ParseTsHeader();
    // Only the unit's first packet carries its header. On a later packet m_pSection and m_pPes
    // keep what the first one gave.
    if (!tsTab && m_ts.bHeaderPresent && !m_ts.bScrambled && m_nPacketInUnit == 0)
        ParseUnitHeader();
    ShowParseResults();
}

// Navigation.

void CSyntaxView::ShowPacketLabel() {
    // Positions count from 0 and the label from 1: the third packet of a five-packet unit reads
    // "TS Packet  3 / 5".
    m_pPacketLabel->setText(QString::asprintf("TS Packet  %d / %d", static_cast<int>(m_nSyntaxMode == SYNTAX_MODE_TS
                                                                                          ? m_nPacketIndex + 1
                                                                                          : m_nPacketInUnit + 1),
                                              static_cast<int>(PacketCountInView())));
}

// Guard for the navigation slots. It is false when nothing is open, and also when the PID's entry
// has vanished, in which case the view is emptied on the way.
bool CSyntaxView::StillOpen() {
    if (m_nSyntaxMode == SYNTAX_MODE_NONE)
        return false;
    if (!CurrentEntry()) {
        ResetContents();   // the model was reset under the view
        return false;
    }
    return true;
}

void CSyntaxView::ShowPacket(std::size_t index) {
    // index: among the PID's packets (TS mode) or within the unit.
    if (!StillOpen())
        return;
    const std::size_t count = PacketCountInView();
    if (m_nSyntaxMode == SYNTAX_MODE_NONE || count == 0 || index >= count)
        return;
    // Kept so that a failed read can put the position back to match the packet still on display.
    const std::size_t before = m_nPacketIndex;
    const int beforeInUnit = m_nPacketInUnit;
    if (m_nSyntaxMode == SYNTAX_MODE_TS) {
        m_nPacketIndex = index;
    } else {
        m_nPacketInUnit = static_cast<int>(index);
        // If the unit begins at recorded packet 40, index 2 gives m_nPacketIndex 42 and
        // m_nPacketInUnit 2.
        m_nPacketIndex = m_unit.firstPacket + index;
    }
    if (!ReadCurrentPacket()) {
        m_nPacketIndex = before;
        m_nPacketInUnit = beforeInUnit;
        return;
    }
    ShowPacketLabel();
    m_pPacketEdit->setText(QString::number(static_cast<int>(index) + 1));
    // The unit header is not parsed here: the step stays inside the unit, so the records made by
    // ShowUnit still hold and are shown again when the step returns to packet 0.
    ParseTsHeader();
    ShowParseResults();
}

void CSyntaxView::OnFirstPacket() { ShowPacket(0); }
void CSyntaxView::OnLastPacket() {
    if (!StillOpen())
        return;
    // The count is unsigned, so 0 - 1 would wrap to a huge index; the test for an empty view has
    // to come first.
    if (PacketCountInView() > 0)
        ShowPacket(PacketCountInView() - 1);
}
void CSyntaxView::OnPrevPacket() {
    if (!StillOpen())
        return;
    const std::size_t position = m_nSyntaxMode == SYNTAX_MODE_TS ? m_nPacketIndex : static_cast<std::size_t>(m_nPacketInUnit);
    if (position > 0)
        ShowPacket(position - 1);
}
void CSyntaxView::OnNextPacket() {
    if (!StillOpen())
        return;
    const std::size_t position = m_nSyntaxMode == SYNTAX_MODE_TS ? m_nPacketIndex : static_cast<std::size_t>(m_nPacketInUnit);
    // Written as position + 1 < count rather than position < count - 1, which would wrap for a
    // count of 0.
    if (position + 1 < PacketCountInView())
        ShowPacket(position + 1);
}

void CSyntaxView::GoToPacket() {
    if (!StillOpen())
        return;
    const std::size_t position = m_nSyntaxMode == SYNTAX_MODE_TS ? m_nPacketIndex : static_cast<std::size_t>(m_nPacketInUnit);
    const int number = step_ui::NumberIn(m_pPacketEdit);
    // The test for less than 1 comes first, so the cast to an unsigned type never sees a negative
    // number. With packet 4 of 6 on display, typing 9 puts 4 back and shows nothing new.
    if (number < 1 || static_cast<std::size_t>(number) > PacketCountInView()) {
        m_pPacketEdit->setText(QString::number(static_cast<int>(position) + 1));
        return;
    }
    // Opening an item arrives here or in GoToUnit, and these are the places that switch the packet
    // buttons on.
    EnablePacketNavigation(true);
    m_pPacketEdit->setReadOnly(false);
    ShowPacket(static_cast<std::size_t>(number - 1));
}

// Moves to a unit, counted from 0, and shows its first packet. Does nothing outside the PES and
// section modes or when the unit cannot be located.
void CSyntaxView::ShowUnit(int unit) {
    const CPidEntry* entry = CurrentEntry();
    if (!UnitMode() || !entry)
        return;
    // Filled as a local so that a failed lookup leaves m_unit untouched.
    CUnitRange range;
    if (!LocateUnit(*entry, unit, range))
        return;
    // Unit, packet in unit and packet index describe one position and must change together; a
    // failed read restores all of them.
    const CUnitRange before = m_unit;
    const int beforeUnit = m_nUnitIndex, beforeInUnit = m_nPacketInUnit;
    const std::size_t beforeIndex = m_nPacketIndex;
    m_unit = range;
    m_nUnitIndex = unit;
    m_nPacketInUnit = 0;
    m_nPacketIndex = range.firstPacket;
    if (!ReadCurrentPacket()) {
        m_unit = before;
        m_nUnitIndex = beforeUnit;
        m_nPacketInUnit = beforeInUnit;
        m_nPacketIndex = beforeIndex;
        return;
    }
    m_pUnitLabel->setText(QString::asprintf(m_nSyntaxMode == SYNTAX_MODE_PES ? "PES Packet  %d / %d" : "Section  %d / %d",
                                            unit + 1, entry->nUnitStarts));
    ShowPacketLabel();
    m_pUnitEdit->setText(QString::number(unit + 1));
    m_pPacketEdit->setText(QStringLiteral("1"));
    ParseTsHeader();
    if (m_ts.bHeaderPresent && !m_ts.bScrambled) {
        ParseUnitHeader();
    } else {
        // The former unit's records and rows must go: later packets of this unit leave the list as
        // it is, and would otherwise appear under the wrong header.
        m_pSection.reset();
        m_pPes.reset();
        m_pUnitList->Items()->removeRows(0, m_pUnitList->Items()->rowCount());
    }
    ShowParseResults();
}

void CSyntaxView::OnFirstUnit() {
    if (StillOpen())
        ShowUnit(0);
}
void CSyntaxView::OnPrevUnit() {
    if (!StillOpen())
        return;
    if (m_nUnitIndex > 0)
        ShowUnit(m_nUnitIndex - 1);
}
void CSyntaxView::OnNextUnit() {
    if (!StillOpen())
        return;
    const CPidEntry* entry = CurrentEntry();
    // nUnitStarts is read from the entry at each step, so the limit is that of the current model.
    if (entry && m_nUnitIndex + 1 < entry->nUnitStarts)
        ShowUnit(m_nUnitIndex + 1);
}
void CSyntaxView::OnLastUnit() {
    if (!StillOpen())
        return;
    if (const CPidEntry* entry = CurrentEntry(); entry && entry->nUnitStarts > 0)
        ShowUnit(entry->nUnitStarts - 1);
}

// Reads a unit number from the field, counted from 1. A number outside 1 to nUnitStarts puts the
// shown unit's number back; a valid one switches navigation on and goes to ShowUnit less 1.
void CSyntaxView::GoToUnit() {
    if (!StillOpen())
        return;
    const CPidEntry* entry = CurrentEntry();
    const int number = step_ui::NumberIn(m_pUnitEdit);
    if (!entry || number < 1 || number > entry->nUnitStarts) {
        m_pUnitEdit->setText(QString::number(m_nUnitIndex + 1));
        return;
    }
    EnablePacketNavigation(true);
    EnableUnitNavigation(true);
    m_pPacketEdit->setReadOnly(false);
    m_pUnitEdit->setReadOnly(false);
    ShowUnit(number - 1);
}

// Section export.

void CSyntaxView::ExportSections() {
    // Offers the sections of the open PID for export, all of them by default, and copies the
    // chosen range from the open file. Outside section mode, with no sections or during an
    // analysis it returns without a message.
    const CPidEntry* entry = CurrentEntry();
    if (m_nSyntaxMode != SYNTAX_MODE_SECTION || !entry || entry->nUnitStarts <= 0 || !ModelIdle())
        return;
    CDataExportDlg& dialog = *m_pExportDlg;
    dialog.nStart = 1;
    dialog.nEnd = dialog.nTotal = entry->nUnitStarts;
    dialog.LoadFields();
    if (Ui().runModal(dialog) != QDialog::Accepted)
        return;
    // The ranges come from the PID's records; the unit shown stays as it is.
    const std::string target = QFile::encodeName(dialog.strPath).toStdString();
    // The dialog counts sections from 1 and CopyUnitPackets gets numbers counted from 0, so a
    // choice of 3 to 5 is passed as 2 and 4.
    const int result = CopyUnitPackets(m_reader, *entry, dialog.nStart - 1, dialog.nEnd - 1, PacketSize(), target);
    switch (result) {
    case UNIT_COPY_OK: break;
    case UNIT_COPY_CREATE_FAILED: ShowMessageBox(this, U8("无法创建导出文件!")); break;
    case UNIT_COPY_WRITE_FAILED: ShowMessageBox(this, U8("导出文件写入失败!")); break;
    // Any other result is reported as a failure to read the source data.
    default: ShowMessageBox(this, U8(kReadFailed)); break;
    }
}
