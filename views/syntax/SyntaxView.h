#pragma once
// Tab 7, syntax analysis of an analysed file (offline only): pick a PID, an
// elementary stream of a programme or a section PID from the index tree,
// then walk its packets, or its units (PES packets or sections), read back
// from the file at the offsets the analysis recorded; each packet is shown
// raw in the hex view with coloured regions and decoded field by field.
// Sections can be exported as the raw TS packets that carried them.
//
// Threads: UI thread only. The view keeps the open PID's number, never a
// pointer into the model, and resolves it at every use. It reads the file
// analyser's model only while no analysis runs on it, or inside the
// analysis's own synchronous progress event (the analysis thread waits
// then); while an analysis runs nothing can be opened.

#include <QStandardItemModel>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/PacketReader.h"
#include "views/common/AnalysisView.h"
#include "views/syntax/SyntaxRecords.h"

class CBitmapTabCtrl;
class CDataExportDlg;
class CHexView;
class CPidEntry;
class CStripeListCtrl;
class CTsAnalyzer;
class QLabel;
class QPoint;
class QLineEdit;
class QPushButton;
class QTreeView;

class CSyntaxView : public CAnalysisView {
public:
    enum SyntaxMode { SYNTAX_MODE_NONE = 0, SYNTAX_MODE_TS = 1, SYNTAX_MODE_PES = 2, SYNTAX_MODE_SECTION = 3 };
    static constexpr int ID_SYNTAX_VIEW_ITEM = 32867;
    static constexpr int kPacketBufferBytes = 48128;
    // Tree item data: 1 marks an item that cannot be opened.
    static constexpr int kItemDataRole = Qt::UserRole + 1;

    explicit CSyntaxView(QWidget* parent);
    ~CSyntaxView() override;
    void OnInitialUpdate(IFrameOps* frame) override;

    // Called by the frame.
    void RebuildIndexTree();
    void ResetContents();
    void OnAnalysisProgress();

    // The view's commands.
    void OnIndexTabChange();
    void OnParseTabChange();
    void OnTreeRightClick(const QPoint& pos);
    void OnTreeDoubleClick();
    void OpenSelectedItem();
    void OnFirstPacket();
    void OnPrevPacket();
    void OnNextPacket();
    void OnLastPacket();
    void GoToPacket();
    void OnFirstUnit();
    void OnPrevUnit();
    void OnNextUnit();
    void OnLastUnit();
    void GoToUnit();
    void ExportSections();

    // Selects the first openable tree item that names `pid` (false: none).
    bool SelectPid(int pid);

    int Mode() const { return m_nSyntaxMode; }
    int CurrentPid() const { return m_nCurPid; }
    int PacketIndex() const { return static_cast<int>(m_nPacketIndex); }
    int UnitIndex() const { return m_nUnitIndex; }
    // Whether the model may be read now (no analysis writes it).
    bool ModelIdle() const;
    CBitmapTabCtrl* IndexTab() const { return m_pIndexTab; }
    CBitmapTabCtrl* ParseTab() const { return m_pParseTab; }
    QTreeView* Tree() const { return m_pTree; }
    QStandardItemModel* TreeModel() { return &m_treeModel; }
    CHexView* HexView() const { return m_pHexView; }
    CStripeListCtrl* TsList() const { return m_pTsList; }
    CStripeListCtrl* UnitList() const { return m_pUnitList; }
    QLineEdit* PacketEdit() const { return m_pPacketEdit; }
    QLineEdit* UnitEdit() const { return m_pUnitEdit; }
    QLabel* PacketLabel() const { return m_pPacketLabel; }
    QLabel* UnitLabel() const { return m_pUnitLabel; }
    CDataExportDlg& ExportDialog() { return *m_pExportDlg; }

private:
    CTsAnalyzer* Analyzer() const;
    const CPidEntry* CurrentEntry() const;
    int PacketSize() const;
    void BuildTree(int indexTab);
    void SetParseTabs(int mode, std::initializer_list<const char*> labels);
    void EnableUnitNavigation(bool enabled);
    void EnablePacketNavigation(bool enabled);
    void ClearLists();
    // Reads packet m_nPacketIndex into the hex view; false (and a message) when it cannot.
    bool ReadCurrentPacket();
    void ParseTsHeader();
    void ParseUnitHeader();
    void ShowParseResults();
    void FillList(CStripeListCtrl* list, const std::vector<SyntaxField>& rows);
    void ShowMessageRow(CStripeListCtrl* list, const char* message);
    // False (and the view reset when its PID is gone from the model) when nothing is open.
    bool StillOpen();
    void ShowPacket(std::size_t index);
    void ShowUnit(int unit);
    void ShowPacketLabel();
    std::size_t PacketCountInView() const;
    bool UnitMode() const { return m_nSyntaxMode == SYNTAX_MODE_PES || m_nSyntaxMode == SYNTAX_MODE_SECTION; }

    CBitmapTabCtrl* m_pIndexTab;
    QTreeView* m_pTree;
    QStandardItemModel m_treeModel;
    CHexView* m_pHexView;
    CBitmapTabCtrl* m_pParseTab;
    CStripeListCtrl* m_pTsList;
    CStripeListCtrl* m_pUnitList;
    CStripeListCtrl* m_pSpareList;
    std::vector<QPushButton*> m_packetButtons;
    std::vector<QPushButton*> m_unitButtons;
    QLineEdit* m_pPacketEdit;
    QLineEdit* m_pUnitEdit;
    QLabel* m_pPacketLabel;
    QLabel* m_pUnitLabel;
    std::unique_ptr<CDataExportDlg> m_pExportDlg;

    int m_nSyntaxMode = SYNTAX_MODE_NONE;
    int m_nCurPid = -1;
    std::size_t m_nPacketIndex = 0;
    int m_nUnitIndex = 0;
    int m_nPacketInUnit = 0;
    CUnitRange m_unit;
    std::int64_t m_nCurrentOffset = 0;
    bool m_bPacketShown = false;   // m_packet holds a packet of the open PID
    std::vector<std::uint8_t> m_packet;
    CPacketReader m_reader;
    TsParseResult m_ts;
    std::unique_ptr<CSectionHeaderInfo> m_pSection;
    std::unique_ptr<CPesHeaderInfo> m_pPes;
    std::string m_unitMessage;
    std::string m_pcrText;
};
