#pragma once
// The descriptor nodes of the PSI/SI tree: one node per descriptor of a
// loop, named after the descriptor and its tag, with the descriptor's
// parsed fields under it. Plain C++; the section formatter calls it for
// every descriptor loop it meets.

#include "views/psisi/FieldTree.h"

class CDescriptor;
class CDescriptorList;

// One node per descriptor of the list under `parent`, in list order.
void InsertDescriptorItems(CFieldNode& parent, const CDescriptorList& list, bool decimal);
// The items of one descriptor under its node.
void InsertDescriptorFields(CFieldNode& node, const CDescriptor& descriptor, bool decimal);

// Value names the section formatter shares.
const char* RunningStatusName(unsigned status);
