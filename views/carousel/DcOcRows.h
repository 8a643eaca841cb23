#pragma once
// What the carousel syntax view shows, built without Qt: the carousel tree
// of an analyser (services, their DSM-CC PIDs, the DSI, DII and DDB lists
// and the modules of an object carousel), the section list an item selects,
// and the colour marks of a packet of a section, taken from where the
// collector recorded the section to lie.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CCarouselService;
class CDsmccSection;
class COcModule;
class CTsAnalyzer;

// Kinds of carousel tree items: what double-clicking them opens.
enum DcOcItemKind : int {
    DCOC_ITEM_NONE = 0,
    DCOC_ITEM_DSI = 1,
    DCOC_ITEM_DII = 2,
    DCOC_ITEM_DDB = 3,
    DCOC_ITEM_MODULE = 4,
};

struct DcOcTreeNode {
    std::string text;
    int image = 0;
    int kind = DCOC_ITEM_NONE;
    int serviceIndex = -1;   // in the analyser's carousels
    int pid = -1;
    int moduleId = -1;
    std::vector<DcOcTreeNode> children;
};

std::vector<DcOcTreeNode> BuildDcOcTree(const CTsAnalyzer& analyzer);

// The service at `serviceIndex` when it still carries `pid`, else none.
const CCarouselService* CarouselForPid(const CTsAnalyzer& analyzer, int serviceIndex, int pid);
// The object-carousel module with that id, or none.
const COcModule* CarouselModule(const CCarouselService& service, int moduleId);

// The sections an item selects: the PID's DSI or DII list, the DDB blocks
// of every module of the PID, or the blocks of one module. Empty when the
// service, PID or module is gone.
std::vector<const CDsmccSection*> SectionsOfItem(const CTsAnalyzer& analyzer, int kind, int serviceIndex, int pid,
                                                 int moduleId);

// Colour marks of a hex view: (end offset, COLORREF), ends increasing.
using HexMarks = std::vector<std::pair<int, std::uint32_t>>;

inline constexpr std::uint32_t MARK_TS_HEADER = 0x7B9EF0;
inline constexpr std::uint32_t MARK_BEFORE = 0xE245FE;
inline constexpr std::uint32_t MARK_SECTION_HEADER = 0xDF9E96;
inline constexpr std::uint32_t MARK_MESSAGE_HEADER = 0xDF0296;
inline constexpr std::uint32_t MARK_MESSAGE = 0x888844;
inline constexpr std::uint32_t MARK_OUTSIDE = 0xBCBCBC;

// Marks of packet `m` (0-based among the section's recorded packets) of a
// section: the TS header (with pointer_field and adaptation field), bytes
// before the section, the section header, the message header with its
// adaptation bytes, the message, and what follows the section. The
// section's bytes are located from its recorded start and length, never
// from the first packet's pointer_field alone.
HexMarks SectionPacketMarks(std::span<const std::uint8_t> packet, const CDsmccSection& section, int m);
