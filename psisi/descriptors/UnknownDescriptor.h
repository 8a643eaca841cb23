#pragma once
// Any tag without a class of its own: tag, length and payload only.

#include "psisi/DescriptorList.h"

class CUnknownDescriptor : public CDescriptor {
public:
    CUnknownDescriptor() { szName = "unknown_descriptor"; }

protected:
    // The payload is shown as bytes; nothing of it is decoded.
    int ParsePayload(CByteReader& /*payload*/) override { return 0; }
};
