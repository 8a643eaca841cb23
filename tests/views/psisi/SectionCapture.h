#pragma once
// Real captures analysed by the engine, with every section that it announces
// formatted while the announcement lasts (the pointer is valid only then).

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "TestData.h"
#include "psisi/SiSection.h"
#include "views/psisi/FieldTree.h"
#include "views/psisi/SectionFormatter.h"

// The subtree as lines, two spaces of indent per level below `node`.
inline void FlattenInto(const CFieldNode& node, int depth, std::vector<std::string>& out) {
    for (const CFieldNode& child : node.children) {
        out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + child.text);
        FlattenInto(child, depth + 1, out);
    }
}
inline std::vector<std::string> Flatten(const CFieldNode& node) {
    std::vector<std::string> out;
    FlattenInto(node, 0, out);
    return out;
}

struct FormattedSection {
    int nodeType = 0;
    std::string header[2];              // hexadecimal, decimal
    std::vector<std::string> lines[2];
};

class SectionCaptureFixture : public EngineTest {
protected:
    // Both displays at once: a second analysis of the same file by the same
    // engine would announce nothing new.
    std::vector<FormattedSection> FormatFile(const std::string& name) {
        std::vector<FormattedSection> out;
        sink.setEventHandler([&out](std::uint32_t code, std::intptr_t value) -> std::intptr_t {
            if (code != EVT_SECTION_ADDED)
                return 0;
            const auto* section = reinterpret_cast<const CSiSection*>(value);
            FormattedSection f;
            f.nodeType = SectionNodeType(*section);
            if (!HasSectionFormatter(f.nodeType))
                return 0;
            for (int decimal = 0; decimal < 2; ++decimal) {
                f.header[decimal] = SectionNodeText(*section, f.nodeType, decimal != 0, false);
                CFieldNode node;
                InsertSectionItems(node, *section, f.nodeType, decimal != 0);
                f.lines[decimal] = Flatten(node);
            }
            out.push_back(std::move(f));
            return 0;
        });
        engine.Analyzer(1).Reset();
        Analyze(TestDataFile(name).string());
        sink.setEventHandler(nullptr);
        return out;
    }
};
