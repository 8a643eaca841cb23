/*
 * Holds the decoded form of five descriptors, each a CDescriptor that sets its display name on
 * construction and overrides ParsePayload to fill its public fields. Two collect repeated entries
 * in a vector, in stream order; the other three have fixed fields that are 0 until a payload is
 * parsed.
 */
#pragma once
// Descriptors that refer to other services and events (EN 300 468):
// service_list (0x41), NVOD_reference (0x4B), time_shifted_service (0x4C),
// time_shifted_event (0x4F), service_move (0x60).

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"

class CServiceListDescriptor : public CDescriptor {
public:
    struct Entry {
        std::uint16_t service_id = 0;
        std::uint8_t service_type = 0;
    };
    CServiceListDescriptor() { szName = "service_list_descriptor"; }
    // Whole entries only; parsing appends to the vector and does not clear it first.
    std::vector<Entry> services;   // descriptor_length / 3

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CNvodReferenceDescriptor : public CDescriptor {
public:
    // A service_id is unique only within its transport stream, so all three ids are needed to name
    // one service.
    struct Entry {
        std::uint16_t transport_stream_id = 0;
        std::uint16_t original_network_id = 0;
        std::uint16_t service_id = 0;
    };
    CNvodReferenceDescriptor() { szName = "NVOD_reference_descriptor"; }
    std::vector<Entry> references;   // descriptor_length / 6

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CTimeShiftedServiceDescriptor : public CDescriptor {
public:
    CTimeShiftedServiceDescriptor() { szName = "time_shifted_service_descriptor"; }
    std::uint16_t reference_service_id = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CTimeShiftedEventDescriptor : public CDescriptor {
public:
    CTimeShiftedEventDescriptor() { szName = "time_shifted_event_descriptor"; }
    std::uint16_t reference_service_id = 0;
    // Has a meaning only together with reference_service_id, since event ids are numbered per
    // service.
    std::uint16_t reference_event_id = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CServiceMoveDescriptor : public CDescriptor {
public:
    CServiceMoveDescriptor() { szName = "service_move_descriptor"; }
    std::uint16_t new_original_network_id = 0;
    std::uint16_t new_transport_stream_id = 0;
    std::uint16_t new_service_id = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};
