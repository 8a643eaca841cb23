#include "psisi/descriptors/DeliverySystemDescriptors.h"

int CSatelliteDeliverySystemDescriptor::ParsePayload(CByteReader& payload) {
    frequency = payload.u32();
    orbital_position = payload.u16();
    west_east_flag = static_cast<std::uint8_t>(payload.bits(1));
    polarization = static_cast<std::uint8_t>(payload.bits(2));
    modulation = static_cast<std::uint8_t>(payload.bits(5));
    symbol_rate = static_cast<std::uint32_t>(payload.bits(28));
    FEC_inner = static_cast<std::uint8_t>(payload.bits(4));
    return 0;
}

int CCableDeliverySystemDescriptor::ParsePayload(CByteReader& payload) {
    frequency = payload.u32();
    payload.bits(12);
    FEC_outer = static_cast<std::uint8_t>(payload.bits(4));
    modulation = payload.u8();
    symbol_rate = static_cast<std::uint32_t>(payload.bits(28));
    FEC_inner = static_cast<std::uint8_t>(payload.bits(4));
    return 0;
}

int CTerrestrialDeliverySystemDescriptor::ParsePayload(CByteReader& payload) {
    centre_frequency = payload.u32();
    bandwidth = static_cast<std::uint8_t>(payload.bits(3));
    payload.bits(5);
    constellation = static_cast<std::uint8_t>(payload.bits(2));
    hierarchy_information = static_cast<std::uint8_t>(payload.bits(3));
    code_rate_HP_stream = static_cast<std::uint8_t>(payload.bits(3));
    code_rate_LP_stream = static_cast<std::uint8_t>(payload.bits(3));
    guard_interval = static_cast<std::uint8_t>(payload.bits(2));
    transmission_mode = static_cast<std::uint8_t>(payload.bits(2));
    other_frequency_flag = static_cast<std::uint8_t>(payload.bits(1));
    return 0;
}

int CFrequencyListDescriptor::ParsePayload(CByteReader& payload) {
    payload.bits(6);
    coding_type = static_cast<std::uint8_t>(payload.bits(2));
    while (payload.canRead(4))
        centre_frequency.push_back(payload.u32());
    return 0;
}

int CCellListDescriptor::ParsePayload(CByteReader& payload) {
    while (!payload.atEnd()) {
        if (!payload.canRead(10)) {
            bTruncated = true;
            break;
        }
        Cell cell;
        cell.cell_id = payload.u16();
        cell.cell_latitude = static_cast<std::int16_t>(payload.u16());
        cell.cell_longitude = static_cast<std::int16_t>(payload.u16());
        cell.cell_extent_of_latitude = static_cast<std::uint16_t>(payload.bits(12));
        cell.cell_extent_of_longitude = static_cast<std::uint16_t>(payload.bits(12));
        cell.subcell_info_loop_length = payload.u8();
        if (!payload.canRead(cell.subcell_info_loop_length)) {
            bTruncated = true;
            break;
        }
        CByteReader::Limit loop(payload, cell.subcell_info_loop_length);
        while (payload.canRead(8)) {
            Subcell subcell;
            subcell.cell_id_extension = payload.u8();
            subcell.subcell_latitude = static_cast<std::int16_t>(payload.u16());
            subcell.subcell_longitude = static_cast<std::int16_t>(payload.u16());
            subcell.subcell_extent_of_latitude = static_cast<std::uint16_t>(payload.bits(12));
            subcell.subcell_extent_of_longitude = static_cast<std::uint16_t>(payload.bits(12));
            cell.subcells.push_back(subcell);
        }
        cells.push_back(std::move(cell));
    }
    return 0;
}

int CCellFrequencyLinkDescriptor::ParsePayload(CByteReader& payload) {
    while (!payload.atEnd()) {
        if (!payload.canRead(7)) {
            bTruncated = true;
            break;
        }
        Cell cell;
        cell.cell_id = payload.u16();
        cell.frequency = payload.u32();
        cell.subcell_info_loop_length = payload.u8();
        if (!payload.canRead(cell.subcell_info_loop_length)) {
            bTruncated = true;
            break;
        }
        CByteReader::Limit loop(payload, cell.subcell_info_loop_length);
        while (payload.canRead(5)) {
            Subcell subcell;
            subcell.cell_id_extension = payload.u8();
            subcell.transposer_frequency = payload.u32();
            cell.subcells.push_back(subcell);
        }
        cells.push_back(std::move(cell));
    }
    return 0;
}
