#pragma once
// Delivery system descriptors of EN 300 468: satellite (0x43), cable
// (0x44), terrestrial (0x5A), frequency_list (0x62), cell_list (0x6C),
// cell_frequency_link (0x6D).
// BCD fields are kept as stored.

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"

class CSatelliteDeliverySystemDescriptor : public CDescriptor {
public:
    CSatelliteDeliverySystemDescriptor() { szName = "satellite_delivery_system_descriptor"; }
    std::uint32_t frequency = 0;
    std::uint16_t orbital_position = 0;
    std::uint8_t west_east_flag = 0;
    std::uint8_t polarization = 0;
    std::uint8_t modulation = 0;
    std::uint32_t symbol_rate = 0;
    std::uint8_t FEC_inner = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CCableDeliverySystemDescriptor : public CDescriptor {
public:
    CCableDeliverySystemDescriptor() { szName = "cable_delivery_system_descriptor"; }
    std::uint32_t frequency = 0;
    std::uint8_t FEC_outer = 0;
    std::uint8_t modulation = 0;
    std::uint32_t symbol_rate = 0;
    std::uint8_t FEC_inner = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CTerrestrialDeliverySystemDescriptor : public CDescriptor {
public:
    CTerrestrialDeliverySystemDescriptor() { szName = "terrestrial_delivery_system_descriptor"; }
    std::uint32_t centre_frequency = 0;   // units of 10 Hz
    std::uint8_t bandwidth = 0;
    std::uint8_t constellation = 0;
    std::uint8_t hierarchy_information = 0;
    std::uint8_t code_rate_HP_stream = 0;
    std::uint8_t code_rate_LP_stream = 0;
    std::uint8_t guard_interval = 0;
    std::uint8_t transmission_mode = 0;
    std::uint8_t other_frequency_flag = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CFrequencyListDescriptor : public CDescriptor {
public:
    CFrequencyListDescriptor() { szName = "frequency_list_descriptor"; }
    std::uint8_t coding_type = 0;
    std::vector<std::uint32_t> centre_frequency;   // (descriptor_length - 1) / 4

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CCellListDescriptor : public CDescriptor {
public:
    struct Subcell {
        std::uint8_t cell_id_extension = 0;
        std::int16_t subcell_latitude = 0;    // two's complement, 90° / 2^15 units
        std::int16_t subcell_longitude = 0;   // 180° / 2^15 units
        std::uint16_t subcell_extent_of_latitude = 0;
        std::uint16_t subcell_extent_of_longitude = 0;
    };
    struct Cell {
        std::uint16_t cell_id = 0;
        std::int16_t cell_latitude = 0;
        std::int16_t cell_longitude = 0;
        std::uint16_t cell_extent_of_latitude = 0;
        std::uint16_t cell_extent_of_longitude = 0;
        std::uint8_t subcell_info_loop_length = 0;
        std::vector<Subcell> subcells;   // subcell_info_loop_length / 8
    };
    CCellListDescriptor() { szName = "cell_list_descriptor"; }
    // A cell whose header or subcell loop runs past the descriptor ends the
    // list and is not kept.
    std::vector<Cell> cells;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CCellFrequencyLinkDescriptor : public CDescriptor {
public:
    struct Subcell {
        std::uint8_t cell_id_extension = 0;
        std::uint32_t transposer_frequency = 0;
    };
    struct Cell {
        std::uint16_t cell_id = 0;
        std::uint32_t frequency = 0;
        std::uint8_t subcell_info_loop_length = 0;
        std::vector<Subcell> subcells;   // subcell_info_loop_length / 5
    };
    CCellFrequencyLinkDescriptor() { szName = "cell_frequency_link_descriptor"; }
    std::vector<Cell> cells;   // truncated cells as in CCellListDescriptor

protected:
    int ParsePayload(CByteReader& payload) override;
};
