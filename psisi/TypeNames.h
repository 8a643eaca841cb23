#pragma once
// Names of the stream_type codes of ISO/IEC 13818-1 (Table 2-34) and the
// service_type codes of EN 300 468 (Table 89) that were assigned after the
// first name tables of the analyser were drawn up. Every table of type
// names keeps its own texts for the codes it has always named and asks here
// before it falls back to "reserved".

#include <cstdint>
#include <string>

enum class StreamClass : std::uint8_t { Other, Video, Audio };

struct AssignedStreamType {
    std::uint8_t stream_type;
    const char* name;
    StreamClass streamClass;
    bool carriesPes;   // the stream is a sequence of PES packets
};

// The assigned stream type 0x0F to 0x7F, or null when the code is reserved.
const AssignedStreamType* FindAssignedStreamType(std::uint8_t streamType);
// 0x80 to 0xFF: user private (0x81 is AC-3 by the ATSC convention).
inline bool IsUserPrivateStreamType(std::uint8_t streamType) { return streamType >= 0x80; }

// The text of a stream type in the program structure of the basic
// information view and the report page: ",MPEG2视频", ",AC3音频", ",保留" ...
std::string ProgramStreamTypeText(std::uint8_t streamType);

// The name of an assigned service type that the first table called
// reserved (0x0D to 0x20), or null.
const char* AssignedServiceTypeName(std::uint8_t serviceType);
