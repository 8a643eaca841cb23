/*
 * Holds the decoded elementary stream descriptors, one class per tag. Fields are named after the
 * bit fields they come from and keep the raw codes, so turning a code such as frame_rate_code into
 * a real value is left to the user of the class.
 */
#pragma once
// Elementary stream descriptors of ISO/IEC 13818-1 (2.6):
// video_stream (0x02), audio_stream (0x03), hierarchy (0x04),
// data_stream_alignment (0x06), target_background_grid (0x07), video_window (0x08).

#include <cstdint>

#include "psisi/DescriptorList.h"

// A 0 in the last three fields can be a value read from the stream or mean that they were absent;
// MPEG_1_only_flag tells which.
class CVideoStreamDescriptor : public CDescriptor {
public:
    CVideoStreamDescriptor() { szName = "video_stream_descriptor"; }
    std::uint8_t multiple_frame_rate_flag = 0;
    std::uint8_t frame_rate_code = 0;
    std::uint8_t MPEG_1_only_flag = 0;
    std::uint8_t constrained_parameter_flag = 0;
    std::uint8_t still_picture_flag = 0;
    // Only when MPEG_1_only_flag is 0.
    std::uint8_t profile_and_level_indication = 0;
    std::uint8_t chroma_format = 0;
    std::uint8_t frame_rate_extension_flag = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

// All fields come from a single byte. layer is the 2-bit code, 0 to 3, not converted to a layer
// number.
class CAudioStreamDescriptor : public CDescriptor {
public:
    CAudioStreamDescriptor() { szName = "audio_stream_descriptor"; }
    std::uint8_t free_format_flag = 0;
    std::uint8_t ID = 0;
    std::uint8_t layer = 0;
    std::uint8_t variable_rate_audio_indicator = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

// hierarchy_type is a 4-bit code, 0 to 15. The two layer indexes and the channel are 6-bit values,
// 0 to 63.
class CHierarchyDescriptor : public CDescriptor {
public:
    CHierarchyDescriptor() { szName = "hierarchy_descriptor"; }
    std::uint8_t hierarchy_type = 0;
    std::uint8_t hierarchy_layer_index = 0;
    std::uint8_t hierarchy_embedded_layer_index = 0;
    std::uint8_t hierarchy_channel = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CDataStreamAlignmentDescriptor : public CDescriptor {
public:
    CDataStreamAlignmentDescriptor() { szName = "data_stream_alignment_descriptor"; }
    std::uint8_t alignment_type = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

// Sizes are 14-bit, at most 16383, and need the 16-bit fields.
class CTargetBackgroundGridDescriptor : public CDescriptor {
public:
    CTargetBackgroundGridDescriptor() { szName = "target_background_grid_descriptor"; }
    std::uint16_t horizontal_size = 0;
    std::uint16_t vertical_size = 0;
    std::uint8_t aspect_ratio_information = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

// Has the same 14 + 14 + 4 bit layout as the background grid, with offsets in place of sizes and a
// priority of 0 to 15.
class CVideoWindowDescriptor : public CDescriptor {
public:
    CVideoWindowDescriptor() { szName = "video_window_descriptor"; }
    std::uint16_t horizontal_offset = 0;
    std::uint16_t vertical_offset = 0;
    std::uint8_t window_priority = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};
