#pragma once
// The section nodes of the PSI/SI tree, as plain C++: the node text of a
// kept section under its table-type node, and its subtree of header
// fields, loops, descriptor loops and CRC. Identifiers follow the decimal
// flag given; the view passes the flag as it was when the section arrived,
// so that a subtree built later reads as it would have then.

#include <cstdint>
#include <string>

#include "views/psisi/FieldTree.h"

class CSiSection;
class CTdtSection;

// The tree node type of a section: its table type, except that the two
// EIT schedule types are regrouped by table_id (below 0x60 actual, else
// other); 0 for a table type outside 1..18.
int SectionNodeType(const CSiSection& section);
// Node types that have a formatter (every type but the TSDT).
bool HasSectionFormatter(int nodeType);

// The text of the section node; `deviceSource` appends the record id.
// Sections whose CRC failed are marked "(!CRC错)", whatever the table.
std::string SectionNodeText(const CSiSection& section, int nodeType, bool decimal, bool deviceSource);
// The children of the section node, in order, appended to `node`.
void InsertSectionItems(CFieldNode& node, const CSiSection& section, int nodeType, bool decimal);

// The UTC instant of a TDT for the stream clock: seconds since 1970 of its
// UTC_time, with the model's clamps and the year held to 1980..2035.
std::uint32_t TdtStreamClock(const CTdtSection& tdt);
