/*
 * Maps stream_type and service_type codes to the Chinese names shown to the user, from constant
 * tables. A stream type's text is sought first in a short array for the low codes, then as one
 * special code, then in the assigned table, and last as a generic private or reserved text.
 * Service types use one array offset by its first code. Nothing here changes at run time.
 */
#include "psisi/TypeNames.h"

#include <array>
#include <iterator>

namespace {

using enum StreamClass;

// Searched by value, so gaps such as 0x36 to 0x7E need no rows and the order is free; if a code
// were entered twice, the first row would win. Codes below 0x0F are named in ProgramStreamTypeText
// instead.
constexpr AssignedStreamType kStreamTypes[] = {
    {0x0F, "AAC 音频", Audio, true},
    {0x10, "MPEG4 视频", Video, true},
    {0x11, "AAC LATM 音频", Audio, true},
    {0x12, "MPEG4 SL/FlexMux PES", Other, true},
    {0x13, "MPEG4 SL/FlexMux 分段", Other, false},
    {0x14, "13818-6 同步下载", Other, false},
    {0x15, "元数据 PES", Other, true},
    {0x16, "元数据分段", Other, false},
    {0x17, "元数据 数据轮播", Other, false},
    {0x18, "元数据 对象轮播", Other, false},
    {0x19, "元数据 同步下载", Other, false},
    {0x1A, "MPEG2 IPMP", Other, false},
    {0x1B, "H.264 视频", Video, true},
    {0x1C, "MPEG4 音频", Audio, true},
    {0x1D, "MPEG4 文本", Other, true},
    {0x1E, "MPEG4 辅助视频", Video, true},
    {0x1F, "H.264 SVC 视频", Video, true},
    {0x20, "H.264 MVC 视频", Video, true},
    {0x21, "JPEG 2000 视频", Video, true},
    {0x22, "MPEG2 3D 附加视图", Video, true},
    {0x23, "H.264 3D 附加视图", Video, true},
    {0x24, "HEVC 视频", Video, true},
    {0x25, "HEVC 时域子集视频", Video, true},
    {0x26, "H.264 MVCD 视频", Video, true},
    {0x27, "TEMI 时间线", Other, true},
    {0x28, "HEVC 增强子分区", Video, true},
    {0x29, "HEVC 时域增强子分区", Video, true},
    {0x2A, "HEVC 增强子分区(H)", Video, true},
    {0x2B, "HEVC 时域增强子分区(H)", Video, true},
    {0x2C, "绿色元数据", Other, true},
    {0x2D, "MPEG-H 3D 音频", Audio, true},
    {0x2E, "MPEG-H 3D 辅助音频", Audio, true},
    {0x2F, "质量访问单元", Other, true},
    {0x30, "媒体编排访问单元", Other, true},
    {0x31, "HEVC 图块子流", Video, true},
    {0x32, "JPEG XS 视频", Video, true},
    {0x33, "VVC 视频", Video, true},
    {0x34, "VVC 时域子集视频", Video, true},
    {0x35, "EVC 视频", Video, true},
    {0x7F, "IPMP 流", Other, false},
};

constexpr std::uint8_t kFirstServiceType = 0x0D;
// The position is the code minus 0x0D, so a removed or inserted row shifts every later name.
// Unnamed codes need their nullptr, and a new last code needs a larger bound than 0x21.
constexpr std::array<const char*, 0x21 - kFirstServiceType> kServiceTypes = {
    "保留给CI用",                        // 0x0D
    "RCS Map",                           // 0x0E
    "RCS FLS",                           // 0x0F
    "DVB MHP业务",                       // 0x10
    "MPEG2 HD数字电视业务",              // 0x11
    nullptr, nullptr, nullptr, nullptr,  // 0x12 to 0x15
    "H.264 SD数字电视业务",              // 0x16
    "H.264 SD NVOD时移节目",             // 0x17
    "H.264 SD NVOD参考节目",             // 0x18
    "H.264 HD数字电视业务",              // 0x19
    "H.264 HD NVOD时移节目",             // 0x1A
    "H.264 HD NVOD参考节目",             // 0x1B
    "H.264 HD立体数字电视业务",          // 0x1C
    "H.264 HD立体NVOD时移节目",          // 0x1D
    "H.264 HD立体NVOD参考节目",          // 0x1E
    "HEVC数字电视业务",                  // 0x1F
    "HEVC UHD数字电视业务",              // 0x20
};

}  // namespace

// The result points into the constant table, so it stays valid and must not be freed. Null also
// comes back for codes that ProgramStreamTypeText names itself, such as 0x02 and 0x81.
const AssignedStreamType* FindAssignedStreamType(std::uint8_t streamType) {
    for (const AssignedStreamType& t : kStreamTypes)
        if (t.stream_type == streamType)
            return &t;
    return nullptr;
}

std::string ProgramStreamTypeText(std::uint8_t streamType) {
    // Indexed directly by stream_type, 0x00 to 0x0E; kStreamTypes continues at 0x0F. These texts
    // carry their leading comma, while the names in kStreamTypes get theirs when the text is
    // built.
    static constexpr const char* kFirst[] = {
        ",保留",          ",MPEG1视频",    ",MPEG2视频",    ",MPEG1音频",    ",MPEG2音频",    ",私用分段",
        ",私用PES",       ",MHEG",         ",13818-1 DSMCC", ",MPEG SYS",     ",13818-6类型A", ",13818-6类型B",
        ",13818-6类型C", ",13818-6类型D", ",13818-1辅助"};
    if (streamType < std::size(kFirst))
        return kFirst[streamType];
    // 0x81 has no row in kStreamTypes, so without this test it would get one of the generic texts
    // at the end.
    if (streamType == 0x81)
        return ",AC3音频";
    if (const AssignedStreamType* assigned = FindAssignedStreamType(streamType))
        return std::string(",") + assigned->name;
    return IsUserPrivateStreamType(streamType) ? ",用户私用" : ",保留";
}

const char* AssignedServiceTypeName(std::uint8_t serviceType) {
    // The first test keeps the difference from going negative; the subtraction is done in int,
    // hence the cast of the size.
    if (serviceType < kFirstServiceType || serviceType - kFirstServiceType >= static_cast<int>(kServiceTypes.size()))
        return nullptr;
    // Can be null inside the range too: 0x12 is index 5, an unnamed code, while 0x16 is index 9,
    // the first H.264 name. Callers must test the result.
    return kServiceTypes[static_cast<std::size_t>(serviceType - kFirstServiceType)];
}
