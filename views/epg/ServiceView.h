#pragma once
// Tab 5, EPG overview: each service's present and following events and its
// schedule coverage.
//
// Rows are kept in the order of the EIT store's (transport stream, service)
// indexes; a map from those indexes finds a row. An index outside the store
// or not yet reported in order is ignored, never written.

#include <map>
#include <utility>

#include "views/common/AnalysisView.h"

class CStripeListCtrl;
class CEitService;
class CEitTransportStream;
class CEitStore;

class CServiceView : public CAnalysisView {
public:
    explicit CServiceView(QWidget* parent);

    void OnEpgPfUpdate(std::intptr_t param);
    void OnEpgScheduleUpdate(std::intptr_t param);
    void MarkRow(std::intptr_t param);
    void ResetContents();

    CStripeListCtrl* List() const { return m_list; }
    // The row of (transport stream, service) indexes, -1 when none.
    int RowOf(int ts, int service) const;
    int HighlightedRow() const { return m_highlight; }

    // The coverage image (320 x 16) of an image index 6..71.
    static QPixmap CoveragePixmap(int image);

private:
    // The row of a known service, or a new row in index order; -1 when the
    // report is ignored.
    int FindOrInsertRow(int ts, int service, const CEitTransportStream& stream, const CEitService& s, int icon);
    void CopyServiceName(int ts, const CEitTransportStream& stream, CEitService& s, int row);
    void Highlight(int row, int icon);
    void SetIcon(int row, int icon);

    CStripeListCtrl* m_list = nullptr;
    std::map<std::pair<int, int>, int> m_rows;   // (ts, service) -> row; rows follow this order
    int m_highlight = -1;
    int m_savedIcon = 0;
};
