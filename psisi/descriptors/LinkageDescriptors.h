/*
 * Holds the decoded linkage and mosaic descriptors. Both are filled by their ParsePayload
 * overrides, and the mosaic one nests a list of ids inside each of its cells.
 */
#pragma once
// linkage_descriptor (0x4A) and mosaic_descriptor (0x51) of EN 300 468.

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"

class CLinkageDescriptor : public CDescriptor {
public:
    CLinkageDescriptor() { szName = "linkage_descriptor"; }
    std::uint16_t transport_stream_id = 0;
    std::uint16_t original_network_id = 0;
    std::uint16_t service_id = 0;
    std::uint8_t linkage_type = 0;
    // descriptor_length - 7, 0 for a shorter descriptor.
    std::uint8_t private_data_length = 0;
    std::vector<std::uint8_t> private_data_byte;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CMosaicDescriptor : public CDescriptor {
public:
    // One cell of the mosaic. The linkage ids that cell_linkage_info does not select stay 0, so
    // test it before using them: with 1 just bouquet_id is read, and with 4 the three service ids
    // and event_id.
    struct LogicalCell {
        std::uint8_t logical_cell_id = 0;
        std::uint8_t logical_cell_presentation_info = 0;
        // Clamped to the descriptor.
        std::uint8_t elementary_cell_field_length = 0;
        std::vector<std::uint8_t> elementary_cells;   // elementary_cell_id in the low 6 bits
        std::uint8_t cell_linkage_info = 0;
        std::uint16_t bouquet_id = 0;            // cell_linkage_info 1
        std::uint16_t original_network_id = 0;   // 2, 3, 4
        std::uint16_t transport_stream_id = 0;
        std::uint16_t service_id = 0;
        std::uint16_t event_id = 0;              // 4
    };
    CMosaicDescriptor() { szName = "mosaic_descriptor"; }
    std::uint8_t mosaic_entry_point = 0;
    // This and the vertical count are the 3-bit codes as stored, 0 to 7, with nothing added to
    // them.
    std::uint8_t number_of_horizontal_elementary_cells = 0;
    std::uint8_t number_of_vertical_elementary_cells = 0;
    std::vector<LogicalCell> cells;

protected:
    int ParsePayload(CByteReader& payload) override;
};
