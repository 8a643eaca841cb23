#pragma once
// Tab 9, the carousels of an analysed file section by section (offline only):
// a tree of carousel services, their DSM-CC PIDs and the DSI, DII and DDB
// lists (and the modules of an object carousel); for a chosen list the
// sections one by one and the TS packets of a section one by one, each
// packet read back from the analysed file at the offsets the collector
// recorded for that section, shown in the hex view with its regions
// coloured, and the section decoded in the field tree.
//
// Threads: UI thread only. The view keeps the chosen item's ids (service
// index, PID, kind, module id) and resolves them at every use. It reads the
// file analyser's model while no analysis writes it, or inside the
// analysis's synchronous event (its thread waits then); while an analysis
// runs nothing can be opened or walked.

#include <QStandardItemModel>
#include <cstdint>
#include <vector>

#include "core/PacketReader.h"
#include "views/common/AnalysisView.h"

class CDsmccSection;
class CHexView;
class CTsAnalyzer;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
struct CarouselFieldNode;

class CDcOcView : public CAnalysisView {
public:
    static constexpr int ID_VIEW_SYNTAX = 32862;
    static constexpr int kPacketBufferBytes = 48128;
    static constexpr int kKindRole = Qt::UserRole + 1;
    static constexpr int kServiceRole = Qt::UserRole + 2;
    static constexpr int kPidRole = Qt::UserRole + 3;
    static constexpr int kModuleRole = Qt::UserRole + 4;

    explicit CDcOcView(QWidget* parent);
    ~CDcOcView() override;
    void OnInitialUpdate(IFrameOps* frame) override;

    void ResetView();
    void Refresh();
    void OnRefreshTree();

    void OnViewSyntax();
    // 0, or -1 when n (m) is out of range, the list is gone or the packet
    // cannot be read. They do not change the indexes; the callers do.
    int GoToSection(int n);
    int GoToPacket(int m);
    void FormatSection();
    void OnFirstSection();
    void OnPrevSection();
    void OnNextSection();
    void OnLastSection();
    void OnFirstPacket();
    void OnPrevPacket();
    void OnNextPacket();
    void OnLastPacket();
    void OnSectionEnter();
    void OnPacketEnter();

    // Selects the first item whose text starts with `prefix` (false: none).
    bool SelectItem(const QString& prefix);
    bool ModelIdle() const;

    QTreeView* Tree() const { return m_pTree; }
    QStandardItemModel* TreeModel() { return &m_treeModel; }
    QTreeView* FieldTree() const { return m_pFieldTree; }
    QStandardItemModel* FieldModel() { return &m_fieldModel; }
    CHexView* HexView() const { return m_pHexView; }
    QLabel* SectionLabel() const { return m_pSectionLabel; }
    QLabel* PacketLabel() const { return m_pPacketLabel; }
    QLineEdit* SectionEdit() const { return m_pSectionEdit; }
    QLineEdit* PacketEdit() const { return m_pPacketEdit; }
    int SectionIndex() const { return m_nSectionIndex; }
    int PacketIndex() const { return m_nPacketIndex; }

private:
    CTsAnalyzer* Analyzer() const;
    bool ModelReadable() const;
    std::vector<const CDsmccSection*> ChosenList() const;
    void EnableNavigation(bool enabled);
    // Reads packet m of a section into the hex view with its marks.
    bool ShowPacket(const CDsmccSection& section, int m);
    void ShowFields(const CarouselFieldNode& root);
    void ExpandFields();
    void StepSection(int target);
    void StepPacket(int target);

    QTreeView* m_pTree;
    QStandardItemModel m_treeModel;
    QTreeView* m_pFieldTree;
    QStandardItemModel m_fieldModel;
    CHexView* m_pHexView;
    std::vector<QPushButton*> m_sectionButtons;
    std::vector<QPushButton*> m_packetButtons;
    QLineEdit* m_pSectionEdit;
    QLineEdit* m_pPacketEdit;
    QLabel* m_pSectionLabel;
    QLabel* m_pPacketLabel;

    int m_nKind = 0;
    int m_nService = -1;
    int m_nPid = -1;
    int m_nModuleId = -1;
    int m_nSectionIndex = 0;
    int m_nPacketIndex = 0;
    std::int64_t m_nCurrentOffset = 0;
    std::vector<std::uint8_t> m_buffer;
    CPacketReader m_reader;
};
