#include "psisi/descriptors/CountryDescriptors.h"

int CCountryAvailabilityDescriptor::ParsePayload(CByteReader& payload) {
    country_availability_flag = static_cast<std::uint8_t>(payload.bits(1));
    payload.bits(7);
    while (payload.canRead(3))
        country_code.push_back(ReadLanguageCode(payload));
    return 0;
}

int CTelephoneDescriptor::ParsePayload(CByteReader& payload) {
    payload.bits(2);
    foreign_availability = static_cast<std::uint8_t>(payload.bits(1));
    connection_type = static_cast<std::uint8_t>(payload.bits(5));
    payload.bits(1);
    country_prefix_length = static_cast<std::uint8_t>(payload.bits(2));
    international_area_code_length = static_cast<std::uint8_t>(payload.bits(3));
    operator_code_length = static_cast<std::uint8_t>(payload.bits(2));
    payload.bits(1);
    national_area_code_length = static_cast<std::uint8_t>(payload.bits(3));
    core_number_length = static_cast<std::uint8_t>(payload.bits(4));
    const auto take = [&](std::uint8_t& length) {
        std::vector<std::uint8_t> bytes = TakeBytes(payload, length);
        length = static_cast<std::uint8_t>(bytes.size());
        return bytes;
    };
    country_prefix = take(country_prefix_length);
    international_area_code = take(international_area_code_length);
    operator_code = take(operator_code_length);
    national_area_code = take(national_area_code_length);
    core_number = take(core_number_length);
    return 0;
}

int CLocalTimeOffsetDescriptor::ParsePayload(CByteReader& payload) {
    while (payload.canRead(13)) {
        Entry entry;
        entry.country_code = ReadLanguageCode(payload);
        entry.country_region_id = static_cast<std::uint8_t>(payload.bits(6));
        payload.bits(1);
        entry.local_time_offset_polarity = static_cast<std::uint8_t>(payload.bits(1));
        entry.local_time_offset = payload.u16();
        entry.time_of_change = payload.bits(40);
        entry.next_time_offset = payload.u16();
        entries.push_back(entry);
    }
    return 0;
}
