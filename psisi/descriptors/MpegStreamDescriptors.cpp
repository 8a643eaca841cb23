/*
 * Unpacks the descriptors that describe an elementary stream. Most fields are narrower than a
 * byte, so each read relies on the ones before it having taken the right number of bits. The video
 * stream payload is the one here whose length depends on its content.
 */
#include "psisi/descriptors/MpegStreamDescriptors.h"

int CVideoStreamDescriptor::ParsePayload(CByteReader& payload) {
    // The first byte holds five fields: 0x1A gives frame_rate_code 3 and
    // constrained_parameter_flag 1, with the other three 0.
    multiple_frame_rate_flag = static_cast<std::uint8_t>(payload.bits(1));
    frame_rate_code = static_cast<std::uint8_t>(payload.bits(4));
    MPEG_1_only_flag = static_cast<std::uint8_t>(payload.bits(1));
    constrained_parameter_flag = static_cast<std::uint8_t>(payload.bits(1));
    still_picture_flag = static_cast<std::uint8_t>(payload.bits(1));
    // With the flag set the payload ends after one byte, and the three fields below keep their 0.
    if (MPEG_1_only_flag == 0) {
        profile_and_level_indication = payload.u8();
        chroma_format = static_cast<std::uint8_t>(payload.bits(2));
        frame_rate_extension_flag = static_cast<std::uint8_t>(payload.bits(1));
        payload.bits(5);
    }
    return 0;
}

int CAudioStreamDescriptor::ParsePayload(CByteReader& payload) {
    free_format_flag = static_cast<std::uint8_t>(payload.bits(1));
    ID = static_cast<std::uint8_t>(payload.bits(1));
    layer = static_cast<std::uint8_t>(payload.bits(2));
    variable_rate_audio_indicator = static_cast<std::uint8_t>(payload.bits(1));
    payload.bits(3);
    return 0;
}

int CHierarchyDescriptor::ParsePayload(CByteReader& payload) {
    // Each of the four bytes starts with bits that are skipped, 4 in the first and 2 in the
    // others.
    payload.bits(4);
    hierarchy_type = static_cast<std::uint8_t>(payload.bits(4));
    payload.bits(2);
    hierarchy_layer_index = static_cast<std::uint8_t>(payload.bits(6));
    payload.bits(2);
    hierarchy_embedded_layer_index = static_cast<std::uint8_t>(payload.bits(6));
    payload.bits(2);
    hierarchy_channel = static_cast<std::uint8_t>(payload.bits(6));
    return 0;
}

int CDataStreamAlignmentDescriptor::ParsePayload(CByteReader& payload) {
    alignment_type = payload.u8();
    return 0;
}

int CTargetBackgroundGridDescriptor::ParsePayload(CByteReader& payload) {
    // The three fields fill 32 bits, 14 + 14 + 4, and cross byte borders: 0x0B402403 gives 720,
    // 576 and 3.
    horizontal_size = static_cast<std::uint16_t>(payload.bits(14));
    vertical_size = static_cast<std::uint16_t>(payload.bits(14));
    aspect_ratio_information = static_cast<std::uint8_t>(payload.bits(4));
    return 0;
}

int CVideoWindowDescriptor::ParsePayload(CByteReader& payload) {
    horizontal_offset = static_cast<std::uint16_t>(payload.bits(14));
    vertical_offset = static_cast<std::uint16_t>(payload.bits(14));
    window_priority = static_cast<std::uint8_t>(payload.bits(4));
    return 0;
}
