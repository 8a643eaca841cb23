#include "views/carousel/DcOcView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/FitColumns.h"
#include "controls/GlyphMenu.h"
#include "controls/HexView.h"
#include "controls/Look.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "dsmcc/CarouselService.h"
#include "views/carousel/CarouselFieldRows.h"
#include "views/carousel/CarouselWidgets.h"
#include "views/common/StepControls.h"
#include "views/carousel/DcOcRows.h"
#include "views/common/ViewIcons.h"

using carousel_ui::U8;

namespace {

const char* const kReadFailed = "原始数据读取失败！";

void AddNodes(const std::vector<DcOcTreeNode>& nodes, QStandardItem* parent) {
    for (const DcOcTreeNode& node : nodes) {
        auto* item = new QStandardItem(DcOcTreeIcon(node.image), QString::fromStdString(node.text));
        item->setData(node.kind, CDcOcView::kKindRole);
        item->setData(node.serviceIndex, CDcOcView::kServiceRole);
        item->setData(node.pid, CDcOcView::kPidRole);
        item->setData(node.moduleId, CDcOcView::kModuleRole);
        AddNodes(node.children, item);
        parent->appendRow(item);
    }
}

QStandardItem* FieldItem(const CarouselFieldNode& node) {
    auto* item = new QStandardItem(DcOcTreeIcon(node.image), QString::fromStdString(node.text));
    for (const CarouselFieldNode& child : node.children)
        item->appendRow(FieldItem(child));
    return item;
}

}  // namespace

CDcOcView::CDcOcView(QWidget* parent)
    : CAnalysisView(parent, 9, look::kNeutralViewBack), m_buffer(kPacketBufferBytes) {
    m_pTree = carousel_ui::Tree(this, 1316, "DCOC分析");
    m_pTree->setModel(&m_treeModel);
    FitColumnsToContents(m_pTree);   // long item texts scroll rather than being cut
    m_pFieldTree = carousel_ui::Tree(this, 1317, "字段");
    m_pFieldTree->setModel(&m_fieldModel);
    FitColumnsToContents(m_pFieldTree);   // long item texts scroll rather than being cut
    m_pHexView = new CHexView(this);
    m_pHexView->setObjectName(QStringLiteral("1318"));
    m_pHexView->SetOptions(1, 1, 1, 0);
    m_sectionButtons = {step_ui::NavButton(this, "|<<", 1282), step_ui::NavButton(this, "<<", 1207),
                        step_ui::NavButton(this, ">>", 1208), step_ui::NavButton(this, ">>|", 1314)};
    m_packetButtons = {step_ui::NavButton(this, "|<<", 1340), step_ui::NavButton(this, "<<", 1209),
                       step_ui::NavButton(this, ">>", 1210), step_ui::NavButton(this, ">>|", 1339)};
    m_pSectionEdit = step_ui::NumberEdit(this, 1319, 70);
    m_pPacketEdit = step_ui::NumberEdit(this, 1320, 70);
    m_pSectionLabel = step_ui::Counter(this, 1321, 150);
    m_pPacketLabel = step_ui::Counter(this, 1322, 150);

    // The carousel tree on the left; fields above the bytes on the right;
    // packets and sections along the bottom.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_pTree);
    auto* right = new QSplitter(Qt::Vertical, split);
    right->addWidget(m_pFieldTree);
    right->addWidget(m_pHexView);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 2);
    split->addWidget(right);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    // The bytes get the width of a whole row; the tree scrolls its long lines.
    const int hexWidth = m_pHexView->sizeHint().width();
    split->setSizes({std::max(280, 1000 - hexWidth), hexWidth});
    right->setSizes({330, 250});
    root->addWidget(split, 1);
    auto* nav = new QHBoxLayout;
    auto navGroup = [&](const std::vector<QPushButton*>& buttons, QLineEdit* edit, QLabel* label) {
        for (QPushButton* b : buttons)
            nav->addWidget(b);
        nav->addWidget(edit);
        nav->addWidget(label);
    };
    navGroup(m_packetButtons, m_pPacketEdit, m_pPacketLabel);
    nav->addStretch(1);
    navGroup(m_sectionButtons, m_pSectionEdit, m_pSectionLabel);
    root->addLayout(nav);

    const std::vector<void (CDcOcView::*)()> sectionSteps = {&CDcOcView::OnFirstSection, &CDcOcView::OnPrevSection,
                                                             &CDcOcView::OnNextSection, &CDcOcView::OnLastSection};
    const std::vector<void (CDcOcView::*)()> packetSteps = {&CDcOcView::OnFirstPacket, &CDcOcView::OnPrevPacket,
                                                            &CDcOcView::OnNextPacket, &CDcOcView::OnLastPacket};
    for (std::size_t i = 0; i < 4; ++i) {
        connect(m_sectionButtons[i], &QPushButton::clicked, this, [this, step = sectionSteps[i]] { (this->*step)(); });
        connect(m_packetButtons[i], &QPushButton::clicked, this, [this, step = packetSteps[i]] { (this->*step)(); });
    }
    connect(m_pSectionEdit, &QLineEdit::returnPressed, this, [this] { OnSectionEnter(); });
    connect(m_pPacketEdit, &QLineEdit::returnPressed, this, [this] { OnPacketEnter(); });
    connect(m_pTree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.data(kKindRole).toInt() != DCOC_ITEM_NONE)
            OnViewSyntax();
    });
    connect(m_pTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (m_treeModel.rowCount() == 0)
            return;
        const QModelIndex hit = m_pTree->indexAt(pos);
        if (hit.isValid())
            m_pTree->setCurrentIndex(hit);
        if (m_pTree->currentIndex().data(kKindRole).toInt() == DCOC_ITEM_NONE)
            return;
        GlyphMenu menu(U8("DB语法分析"), this);
        QAction* view = menu.addAction(U8("查看"));
        view->setData(ID_VIEW_SYNTAX);
        view->setEnabled(ModelIdle());
        if (menu.exec(m_pTree->viewport()->mapToGlobal(pos)) == view)
            OnViewSyntax();
    });
}

CDcOcView::~CDcOcView() = default;

void CDcOcView::OnInitialUpdate(IFrameOps* frame) {
    CAnalysisView::OnInitialUpdate(frame);
    m_nPacketIndex = 0;
    EnableNavigation(false);
    m_pSectionLabel->clear();
    m_pPacketLabel->clear();
}

CTsAnalyzer* CDcOcView::Analyzer() const { return g_pEngine ? &g_pEngine->Analyzer(1) : nullptr; }

bool CDcOcView::ModelIdle() const {
    const CTsAnalyzer* analyzer = Analyzer();
    return analyzer && !analyzer->bActive.load() && !analyzer->bBusy.load();
}

bool CDcOcView::ModelReadable() const { return ModelIdle() || (Analyzer() && CDispatchScope::Active()); }

void CDcOcView::EnableNavigation(bool enabled) {
    for (QPushButton* b : m_sectionButtons)
        b->setEnabled(enabled);
    for (QPushButton* b : m_packetButtons)
        b->setEnabled(enabled);
    m_pSectionEdit->setReadOnly(!enabled);
    m_pPacketEdit->setReadOnly(!enabled);
}

void CDcOcView::ResetView() {
    Note("CDcOcView::ResetView");
    m_treeModel.clear();
    m_fieldModel.clear();
    m_pSectionLabel->clear();
    m_pPacketLabel->clear();
    m_pSectionEdit->clear();
    m_pPacketEdit->clear();
    EnableNavigation(false);
    m_pHexView->ClearColorMarks();
    m_pHexView->SetData(nullptr, 0);
    m_pHexView->viewport()->update();
}

void CDcOcView::Refresh() {
    Note("CDcOcView::Refresh");
    OnRefreshTree();
}

void CDcOcView::OnRefreshTree() {
    const CTsAnalyzer* analyzer = Analyzer();
    if (!analyzer || !ModelReadable())
        return;
    m_treeModel.clear();
    AddNodes(BuildDcOcTree(*analyzer), m_treeModel.invisibleRootItem());
    m_pTree->expandToDepth(1);
}

bool CDcOcView::SelectItem(const QString& prefix) { return carousel_ui::SelectItem(*m_pTree, prefix); }

std::vector<const CDsmccSection*> CDcOcView::ChosenList() const {
    const CTsAnalyzer* analyzer = Analyzer();
    if (!analyzer || !ModelReadable())
        return {};
    return SectionsOfItem(*analyzer, m_nKind, m_nService, m_nPid, m_nModuleId);
}

void CDcOcView::OnViewSyntax() {
    const CTsAnalyzer* analyzer = Analyzer();
    const QModelIndex current = m_pTree->currentIndex();
    if (!analyzer || !current.isValid() || current.data(kKindRole).toInt() == DCOC_ITEM_NONE || !ModelIdle())
        return;
    if (m_reader.Open(analyzer->strFile) != 0) {
        ShowMessageBox(this, U8("无法打开文件!"));
        return;
    }
    EnableNavigation(true);
    m_nKind = current.data(kKindRole).toInt();
    m_nService = current.data(kServiceRole).toInt();
    m_nPid = current.data(kPidRole).toInt();
    m_nModuleId = current.data(kModuleRole).toInt();
    m_nSectionIndex = 0;
    if (GoToSection(0) == 0) {
        FormatSection();
        ExpandFields();
    }
}

bool CDcOcView::ShowPacket(const CDsmccSection& section, int m) {
    const CTsAnalyzer* analyzer = Analyzer();
    const int size = analyzer && analyzer->nPacketSize > 0 && analyzer->nPacketSize <= kPacketBufferBytes
                         ? analyzer->nPacketSize
                         : 188;
    m_nCurrentOffset = section.aPacketOffsets[static_cast<std::size_t>(m)];
    std::size_t got = 0;
    const int result = m_reader.ReadAt(m_nCurrentOffset, std::span<std::uint8_t>(m_buffer.data(), static_cast<std::size_t>(size)), &got);
    if (result == PACKET_READ_NOT_OPEN || result == PACKET_READ_SEEK_FAILED) {
        ShowMessageBox(this, U8(kReadFailed));
        return false;
    }
    // A short read at the end of the file shows what was read.
    m_pHexView->SetData(m_buffer.data(), got);
    m_pHexView->ClearColorMarks();
    if (got >= 188)
        for (const auto& [end, colour] : SectionPacketMarks(std::span<const std::uint8_t>(m_buffer.data(), got), section, m))
            m_pHexView->AddColorMark(end, colour);
    m_pHexView->viewport()->update();
    return true;
}

int CDcOcView::GoToSection(int n) {
    const std::vector<const CDsmccSection*> list = ChosenList();
    const int count = static_cast<int>(list.size());
    if (n < 0 || n >= count || list[static_cast<std::size_t>(n)]->aPacketOffsets.empty())
        return -1;
    const CDsmccSection& section = *list[static_cast<std::size_t>(n)];
    if (!ShowPacket(section, 0))
        return -1;
    m_pSectionLabel->setText(QStringLiteral("Section  %1 / %2").arg(n + 1).arg(count));
    m_pPacketLabel->setText(QStringLiteral("TS Packet  %1 / %2").arg(1).arg(section.aPacketOffsets.size()));
    m_nPacketIndex = 0;
    m_pSectionEdit->setText(QString::number(n + 1));
    m_pPacketEdit->setText(QStringLiteral("1"));
    return 0;
}

int CDcOcView::GoToPacket(int m) {
    const std::vector<const CDsmccSection*> list = ChosenList();
    if (m_nSectionIndex < 0 || static_cast<std::size_t>(m_nSectionIndex) >= list.size())
        return -1;
    const CDsmccSection& section = *list[static_cast<std::size_t>(m_nSectionIndex)];
    const int count = static_cast<int>(section.aPacketOffsets.size());
    if (m < 0 || m >= count || !ShowPacket(section, m))
        return -1;
    m_pSectionLabel->setText(QStringLiteral("Section  %1 / %2").arg(m_nSectionIndex + 1).arg(list.size()));
    m_pPacketLabel->setText(QStringLiteral("TS Packet  %1 / %2").arg(m + 1).arg(count));
    m_pPacketEdit->setText(QString::number(m + 1));
    return 0;
}

void CDcOcView::ShowFields(const CarouselFieldNode& root) {
    m_fieldModel.clear();
    m_fieldModel.appendRow(FieldItem(root));
}

void CDcOcView::FormatSection() {
    const CTsAnalyzer* analyzer = Analyzer();
    if (!analyzer || !ModelReadable())
        return;
    const CCarouselService* service = CarouselForPid(*analyzer, m_nService, m_nPid);
    if (m_nKind == DCOC_ITEM_MODULE) {
        if (const COcModule* module = service ? CarouselModule(*service, m_nModuleId) : nullptr)
            ShowFields(FormatModuleFields(*module));
        return;
    }
    const std::vector<const CDsmccSection*> list = ChosenList();
    if (!service || m_nSectionIndex < 0 || static_cast<std::size_t>(m_nSectionIndex) >= list.size())
        return;
    const CDsmccSection* section = list[static_cast<std::size_t>(m_nSectionIndex)];
    const std::uint32_t kind = service->CarouselKind();
    if (const auto* dsi = dynamic_cast<const CDsiSection*>(section))
        ShowFields(FormatDsiFields(*dsi, kind));
    else if (const auto* dii = dynamic_cast<const CDiiSection*>(section))
        ShowFields(FormatDiiFields(*dii, kind));
    else if (const auto* ddb = dynamic_cast<const CDdbSection*>(section))
        ShowFields(FormatDdbFields(*ddb));
}

void CDcOcView::ExpandFields() {
    const QModelIndex root = m_fieldModel.index(0, 0);
    if (!root.isValid())
        return;
    m_pFieldTree->expand(root);
    for (int r = 0; r < m_fieldModel.rowCount(root); ++r)
        m_pFieldTree->expand(m_fieldModel.index(r, 0, root));
}

void CDcOcView::StepSection(int target) {
    if (!ModelIdle() || GoToSection(target) != 0)
        return;   // the index stays
    m_nSectionIndex = target;
    // For a module the field tree keeps its objects while the blocks are walked.
    if (m_nKind != DCOC_ITEM_MODULE) {
        FormatSection();
        if (m_nKind == DCOC_ITEM_DII || m_nKind == DCOC_ITEM_DDB)
            ExpandFields();
    }
}

void CDcOcView::StepPacket(int target) {
    if (ModelIdle() && GoToPacket(target) == 0)
        m_nPacketIndex = target;
}

void CDcOcView::OnFirstSection() { StepSection(0); }
void CDcOcView::OnPrevSection() { StepSection(m_nSectionIndex - 1); }
void CDcOcView::OnNextSection() { StepSection(m_nSectionIndex + 1); }
void CDcOcView::OnLastSection() { StepSection(static_cast<int>(ChosenList().size()) - 1); }

void CDcOcView::OnFirstPacket() { StepPacket(0); }
void CDcOcView::OnPrevPacket() { StepPacket(m_nPacketIndex - 1); }
void CDcOcView::OnNextPacket() { StepPacket(m_nPacketIndex + 1); }

void CDcOcView::OnLastPacket() {
    const std::vector<const CDsmccSection*> list = ChosenList();
    if (m_nSectionIndex >= 0 && static_cast<std::size_t>(m_nSectionIndex) < list.size())
        StepPacket(static_cast<int>(list[static_cast<std::size_t>(m_nSectionIndex)]->aPacketOffsets.size()) - 1);
}

void CDcOcView::OnSectionEnter() {
    if (m_pSectionEdit->isReadOnly())
        return;
    const int before = m_nSectionIndex;
    StepSection(step_ui::NumberIn(m_pSectionEdit) - 1);
    if (m_nSectionIndex == before)
        m_pSectionEdit->setText(QString::number(m_nSectionIndex + 1));
}

void CDcOcView::OnPacketEnter() {
    if (m_pPacketEdit->isReadOnly())
        return;
    const int typed = step_ui::NumberIn(m_pPacketEdit) - 1;
    StepPacket(typed);
    if (m_nPacketIndex != typed)
        m_pPacketEdit->setText(QString::number(m_nPacketIndex + 1));
}
