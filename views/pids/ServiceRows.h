#pragma once
// The rows of the basic information view's service list: every service of
// every transport stream of the analyser's service directory, in order.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/RowSource.h"

class CTsAnalyzer;

class CServiceRowSource : public IRowSource {
public:
    static constexpr int kColumns = 6;
    struct ActualService {
        std::uint16_t service_id;
        std::string name;
    };

    // The rows anew; returns the services of the actual TS (for the names
    // of the program tree).
    std::vector<ActualService> Rebuild(const CTsAnalyzer& analyzer);
    void Clear();

    int RowCount() const override { return static_cast<int>(m_rows.size()); }
    int ColumnCount() const override { return kColumns; }
    std::string Text(int row, int column) const override;

private:
    std::vector<std::array<std::string, kColumns>> m_rows;
};
