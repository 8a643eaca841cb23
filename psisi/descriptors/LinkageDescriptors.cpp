/*
 * Decodes the linkage and mosaic payloads. Linkage is a fixed head of 7 bytes with private data
 * behind it. Mosaic is a list of cells of varying size, since each has a counted list of ids and a
 * tail chosen by cell_linkage_info.
 */
#include "psisi/descriptors/LinkageDescriptors.h"

int CLinkageDescriptor::ParsePayload(CByteReader& payload) {
    transport_stream_id = payload.u16();
    original_network_id = payload.u16();
    service_id = payload.u16();
    linkage_type = payload.u8();
    private_data_byte = TakeBytes(payload, payload.remaining());
    private_data_length = static_cast<std::uint8_t>(private_data_byte.size());
    return 0;
}

int CMosaicDescriptor::ParsePayload(CByteReader& payload) {
    mosaic_entry_point = static_cast<std::uint8_t>(payload.bits(1));
    number_of_horizontal_elementary_cells = static_cast<std::uint8_t>(payload.bits(3));
    payload.bits(1);
    number_of_vertical_elementary_cells = static_cast<std::uint8_t>(payload.bits(3));
    // The smallest cell takes 4 bytes: two of packed bits, the id count and cell_linkage_info.
    while (payload.canRead(4)) {
        LogicalCell cell;
        cell.logical_cell_id = static_cast<std::uint8_t>(payload.bits(6));
        payload.bits(7);
        cell.logical_cell_presentation_info = static_cast<std::uint8_t>(payload.bits(3));
        cell.elementary_cells = TakeCounted(payload, cell.elementary_cell_field_length);
        // The top two bits are not part of the id: 0xC5 becomes 0x05.
        for (std::uint8_t& id : cell.elementary_cells)
            id &= 0x3F;
        cell.cell_linkage_info = payload.u8();
        switch (cell.cell_linkage_info) {
        case 1:
            cell.bouquet_id = payload.u16();
            break;
        case 2:
        case 3:
        case 4:
            cell.original_network_id = payload.u16();
            cell.transport_stream_id = payload.u16();
            cell.service_id = payload.u16();
            if (cell.cell_linkage_info == 4)
                cell.event_id = payload.u16();
            break;
        default:
            break;
        }
        // A cell whose reads failed is dropped, while the cells before it are kept and the result
        // is still 0.
        if (payload.error())
            break;
        cells.push_back(std::move(cell));
    }
    return 0;
}
