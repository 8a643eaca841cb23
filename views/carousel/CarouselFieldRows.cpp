#include "views/carousel/CarouselFieldRows.h"

#include <cstdarg>
#include <cstdio>

#include "dsmcc/BiopObject.h"
#include "dsmcc/CarouselModule.h"
#include "dsmcc/DsmccSection.h"

CarouselFieldNode& CarouselFieldNode::Add(std::string childText, int childImage) {
    children.push_back({std::move(childText), childImage, {}});
    return children.back();
}

CarouselFieldNode& CarouselFieldNode::AddFront(std::string childText, int childImage) {
    children.insert(children.begin(), {std::move(childText), childImage, {}});
    return children.front();
}

void CarouselFieldNode::Flatten(std::vector<std::string>& out, int depth) const {
    out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + text);
    for (const CarouselFieldNode& child : children)
        child.Flatten(out, depth + 1);
}

std::string Fmt(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

namespace {

// Length of the valid UTF-8 sequence at `at` (multi-byte only), 0 if none.
std::size_t Utf8Sequence(std::span<const std::uint8_t> b, std::size_t at) {
    const std::uint8_t lead = b[at];
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > b.size())
        return 0;
    std::uint32_t cp = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((b[at + i] & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (b[at + i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

std::string HexRun(std::span<const std::uint8_t> bytes, const char* format) {
    std::string text;
    for (std::uint8_t b : bytes)
        text += Fmt(format, b);
    return text;
}

template <std::size_t N>
std::span<const std::uint8_t> Span(const std::array<std::uint8_t, N>& a, std::size_t length) {
    return std::span<const std::uint8_t>(a.data(), std::min(N, length));
}

std::span<const std::uint8_t> Span(const std::vector<std::uint8_t>& v) { return {v.data(), v.size()}; }

}  // namespace

std::string StreamText(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t b = bytes[i];
        if (b == 0)
            break;
        if (b >= 0x80) {
            if (const std::size_t n = Utf8Sequence(bytes, i)) {
                text.append(reinterpret_cast<const char*>(bytes.data() + i), n);
                i += n;
                continue;
            }
        }
        if (b < 0x20 || b == 0x7F || b == '\\' || b >= 0x80)
            text += Fmt("\\x%02x", b);
        else
            text.push_back(static_cast<char>(b));
        ++i;
    }
    return text;
}

// --- section header and descriptors ---

void FormatDsmccHeader(const CDsmccSection& s, CarouselFieldNode& root) {
    root.Add(Fmt("Table_id    0x%0x", s.table_id), FIELD_IMAGE_FIELD);
    root.Add(Fmt("Table id_extension    0x%0x", static_cast<unsigned>(s.table_id_extension) & 0xFFFF), FIELD_IMAGE_FIELD);
    root.Add(Fmt("section_number    0x%0x(%d)", s.section_number, s.section_number), FIELD_IMAGE_FIELD);
    root.Add(Fmt("last_section_number    0x%0x(%d)", s.last_section_number, s.last_section_number), FIELD_IMAGE_FIELD);
    CarouselFieldNode& header = root.Add("DsmccMessageHeader", FIELD_IMAGE_STRUCT);
    header.Add(Fmt("DsmccType    0x%0x", s.dsmccType), FIELD_IMAGE_FIELD);
    header.Add(Fmt("MessageId    0x%0x", s.messageId), FIELD_IMAGE_FIELD);
    header.Add(Fmt(s.byKind == DSMCC_KIND_DDB ? "DownloadId    0x%0x" : "TransactionId    0x%0x", s.transactionId),
               FIELD_IMAGE_FIELD);
    header.Add(Fmt("AdaptionLen    0x%0x(%d)", s.adaptationLength, s.adaptationLength), FIELD_IMAGE_FIELD);
    header.Add(Fmt("messageLen    0x%0x(%d)", s.messageLength, s.messageLength), FIELD_IMAGE_FIELD);
}

void FormatCarouselDescriptor(const CCarouselDescriptor& d, CarouselFieldNode& parent) {
    CarouselFieldNode& item = parent.Add(d.szName, FIELD_IMAGE_INNER);
    item.Add(Fmt("descriptor tag:0x%0x", d.tag), FIELD_IMAGE_INNER);
    item.Add(Fmt("descriptor length:0x%0x(%d)", d.length, d.length), FIELD_IMAGE_INNER);
    auto textLine = [&](const std::vector<std::uint8_t>& text) {
        item.Add("text_char: " + StreamText(Span(text)) + " 原始数据:0x" + HexRun(Span(text), "%02x "), FIELD_IMAGE_INNER);
    };
    switch (d.tag) {
    case 0x01: textLine(static_cast<const CTypeDescriptor&>(d).text); break;
    case 0x02: textLine(static_cast<const CNameDescriptor&>(d).text); break;
    case 0x03: {
        const auto& info = static_cast<const CInfoDescriptor&>(d);
        const std::span<const std::uint8_t> code(reinterpret_cast<const std::uint8_t*>(info.ISO_639_language_code.data()), 3);
        item.Add("ISO_639_language_code: " + StreamText(code), FIELD_IMAGE_INNER);
        textLine(info.text);
        break;
    }
    case 0x04: {
        const auto& link = static_cast<const CModuleLinkDescriptor&>(d);
        item.Add(Fmt("Postion:0x%0x(%d)", link.position, link.position), FIELD_IMAGE_INNER);
        item.Add(Fmt("module_id:0x%0x", link.module_id), FIELD_IMAGE_INNER);
        break;
    }
    case 0x05: item.Add(Fmt("CRC_32:0x%0x", static_cast<const CCrc32Descriptor&>(d).CRC_32), FIELD_IMAGE_INNER); break;
    case 0x06:
        item.Add(Fmt("location_tag:0x%02x", static_cast<const CLocationDescriptor&>(d).location_tag), FIELD_IMAGE_INNER);
        break;
    case 0x07: {
        const std::uint32_t t = static_cast<const CEstDownloadTimeDescriptor&>(d).est_download_time;
        item.Add(Fmt("est_download_time:0x%0x(%d)", t, static_cast<int>(t)), FIELD_IMAGE_INNER);
        break;
    }
    case 0x08: {
        const auto& link = static_cast<const CGroupLinkDescriptor&>(d);
        item.Add(Fmt("Postion:0x%0x(%d)", link.position, link.position), FIELD_IMAGE_INNER);
        item.Add(Fmt("group_id:0x%0x", link.group_id), FIELD_IMAGE_INNER);
        break;
    }
    case COMPRESSED_MODULE_TAG: {
        const auto& c = static_cast<const CCompressedModuleDescriptor&>(d);
        item.Add(Fmt("compression_method:0x%0x", c.compression_method), FIELD_IMAGE_INNER);
        item.Add(Fmt("original_size:0x%0x(%d)", c.original_size, static_cast<int>(c.original_size)), FIELD_IMAGE_INNER);
        break;
    }
    default:
        if (d.tag >= 0x80)
            item.Add("text_char:0x" + HexRun(Span(static_cast<const CPrivateDescriptor&>(d).data), "%02x "),
                     FIELD_IMAGE_INNER);
        break;
    }
}

// --- IOR ---

void FormatIor(const CBiopIor& ior, CarouselFieldNode& parent) {
    constexpr int I = FIELD_IMAGE_INNER;
    CarouselFieldNode& item = parent.Add("IOP::IOR", I);
    item.Add(Fmt("type_id_length:0x%0x(%d)", ior.type_id_length, static_cast<int>(ior.type_id_length)), I);
    item.Add("type_id_byte:" + StreamText(Span(ior.type_id, ior.type_id_length)), I);
    item.Add(Fmt("taggedProfiles_Count:0x%0x(%d)", ior.taggedProfiles_count, static_cast<int>(ior.taggedProfiles_count)),
             I);
    CarouselFieldNode& body = item.Add("ProfileBody", I);
    for (const auto& profile : ior.biopProfiles) {
        CarouselFieldNode& p = body.Add("BIOPProfile", I);
        p.Add(Fmt("profileid_tag:0x%0x(TAG_BIOP)", profile->profileId_tag), I);
        p.Add(Fmt("profile_data_length:0x%0x(%d)", profile->profile_data_length,
                  static_cast<int>(profile->profile_data_length)),
              I);
        p.Add(Fmt("profile_data_byte_order:0x%0x", profile->profile_data_byte_order), I);
        p.Add(Fmt("LiteComponent_count:0x%0x(%d)", profile->liteComponents_count, profile->liteComponents_count), I);
        if (const CBiopObjectLocation* loc = profile->objectLocation.get()) {
            CarouselFieldNode& l = p.Add("BIOP::ObjectLocation", I);
            l.Add(Fmt("componentid_tag:0x%0x(TAG_Objectlocation)", loc->componentId_tag), I);
            l.Add(Fmt("componentid_data_length:0x%0x(%d)", loc->component_data_length, loc->component_data_length), I);
            l.Add(Fmt("carouselId:0x%0x", loc->carouselId), I);
            l.Add(Fmt("moduleId:0x%0x(%d)", loc->moduleId, loc->moduleId), I);
            l.Add(Fmt("version.major:0x%0x", loc->version >> 8), I);
            l.Add(Fmt("version.minor:0x%0x", loc->version & 0xFF), I);
            l.Add(Fmt("objectkey_length:0x%0x(%d)", loc->objectKey_length, loc->objectKey_length), I);
            l.Add("objectKey_data_byte:" + loc->objectKeyText, I);
        }
        if (const CBiopConnBinder* binder = profile->connBinder.get()) {
            CarouselFieldNode& c = p.Add("BIOP::ConnBinder", I);
            c.Add(Fmt("componentId_tag:0x%0x(TAG_ConnBinder)", binder->componentId_tag), I);
            c.Add(Fmt("component_data_length:0x%0x(%d)", binder->component_data_length, binder->component_data_length), I);
            c.Add(Fmt("taps_count:0x%0x(%d)", binder->taps_count, binder->taps_count), I);
            CarouselFieldNode& taps = c.Add("BIOP::TAP", I);
            for (std::size_t i = 0; i < binder->taps.size(); ++i) {
                const CBiopTap& tap = *binder->taps[i];
                taps.Add(Fmt("id:0x%0x", tap.id), I);
                taps.Add(Fmt("use:0x%0x(BIOP_DELIVERY_PARA_USE)", tap.use), I);
                taps.Add(Fmt("association_tag:0x%0x", tap.association_tag), I);
                taps.Add(Fmt("selector_length:0x%0x(%d)", tap.selector_length, tap.selector_length), I);
                if (i == 0) {
                    taps.Add(Fmt("selector_type:0x%0x", tap.selector_type), I);
                    taps.Add(Fmt("transactionId:0x%0x", tap.transactionId), I);
                    taps.Add(Fmt("timeout:0x%0x(%d)", tap.timeout, static_cast<int>(tap.timeout)), I);
                }
            }
        }
    }
    for (const auto& lite : ior.liteOptionsProfiles) {
        body.Add("LiteOpProfile", I);
        body.Add(Fmt("profileid_tag:0x%0x(TAG_LITE_OPTION)", lite->profileId_tag), I);
        body.Add(Fmt("profile_data_length:0x%0x(%d)", lite->profile_data_length, static_cast<int>(lite->profile_data_length)),
                 I);
        body.Add(Fmt("profile_data_byte_order:0x%0x", lite->byteOrder), I);
        body.Add(Fmt("component_count:0x%0x(%d)", lite->componentCount, lite->componentCount), I);
    }
}

// --- DSI, DII, DDB ---

namespace {

void FormatGroupInfo(const CGroupInfoIndication& info, CarouselFieldNode& data) {
    constexpr int I = FIELD_IMAGE_INNER;
    CarouselFieldNode& item = data.Add("GroupInfoIndication", FIELD_IMAGE_FIELD);
    item.Add(Fmt("NumberofGroup 0x%0x(%d)", info.NumberOfGroups, info.NumberOfGroups), I);
    int i = 1;
    for (const auto& group : info.groups) {
        CarouselFieldNode& g = item.Add(Fmt("Group %d", i++), I);
        g.Add(Fmt("GroupId 0x%0x", group->GroupId), I);
        g.Add(Fmt("GroupSize 0x%0x", group->GroupSize), I);
        g.Add(Fmt("Compatibility Descriptor length 0x%0x(%d)", group->GroupCompatibilityLength,
                  group->GroupCompatibilityLength),
              I);
        if (group->GroupCompatibilityLength != 0)
            g.Add(Fmt("Compatibility Descriptor count 0x%0x(%d)", group->compatibilityDescriptorCount,
                      group->compatibilityDescriptorCount),
                  I);
        g.Add(Fmt("GroupInfoLen 0x%0x(%d)", group->GroupInfoLength, group->GroupInfoLength), I);
        if (group->GroupInfoLength != 0) {
            CarouselFieldNode& d = g.Add("GroupInfo描述子", I);
            for (const auto& descriptor : group->descriptors)
                FormatCarouselDescriptor(*descriptor, d);
        }
    }
}

void FormatGatewayInfo(const CServiceGatewayInfo& info, CarouselFieldNode& data) {
    constexpr int I = FIELD_IMAGE_INNER;
    CarouselFieldNode& item = data.Add("ServiceGateWayInfo", FIELD_IMAGE_FIELD);
    if (info.ior)
        FormatIor(*info.ior, item);
    item.Add(Fmt("DownloadTaps_Count:0x%0x(%d)", info.downloadTaps_count, info.downloadTaps_count), I);
    int i = 1;
    for (const auto& tap : info.taps) {
        CarouselFieldNode& t = item.Add(Fmt("Tap %d", i++), I);
        t.Add(Fmt("id:0x%0x(%d)", tap->id, tap->id), I);
        const char* use = tap->use == 0x16   ? "use:0x%0x(%d)  BIOP_DELIVERY_PARA_USE"
                          : tap->use == 0x17 ? "use:0x%0x(%d)  BIOP_OBJECT_USE"
                                             : "use:0x%0x(%d)";
        t.Add(Fmt(use, tap->use, tap->use), I);
        t.Add(Fmt("association_tag:0x%0x(%d)", tap->association_tag, tap->association_tag), I);
        t.Add(Fmt("selector_length:0x%0x(%d)", tap->selector_length, tap->selector_length), I);
        if (tap->selector_length != 0)
            t.Add("selector_data_byte:" + HexRun(Span(tap->selector), "%02x "), I);
    }
    item.Add(Fmt("ServiceContentList_count  0x%0x(%d)", info.serviceContextList_count, info.serviceContextList_count), I);
    item.Add(Fmt("userInfoLength  0x%0x(%d)", info.userInfoLength, info.userInfoLength), I);
}

}  // namespace

CarouselFieldNode FormatDsiFields(const CDsiSection& dsi, std::uint32_t serviceKind) {
    CarouselFieldNode root{"DownloadServerInitiate", FIELD_IMAGE_ROOT, {}};
    FormatDsmccHeader(dsi, root);
    CarouselFieldNode& data = root.Add("DsmccMessageData", FIELD_IMAGE_STRUCT);
    data.Add("ServerID  0x" + HexRun(Span(dsi.serverId, dsi.serverId.size()), "%0x"), FIELD_IMAGE_FIELD);
    data.Add(Fmt("Compatibility Descriptor length  0x%0x(%d)", dsi.compatibilityDescriptorLength,
                 dsi.compatibilityDescriptorLength),
             FIELD_IMAGE_FIELD);
    if (dsi.compatibilityDescriptorLength != 0)
        data.Add(Fmt("Compatilibility Descriptor count  0x%0x(%d)", dsi.compatibilityDescriptorCount,
                     dsi.compatibilityDescriptorCount),
                 FIELD_IMAGE_FIELD);
    data.Add(Fmt("PrivateDataLen  0x%0x(%d)", dsi.privateDataLength, dsi.privateDataLength), FIELD_IMAGE_FIELD);
    if (serviceKind == 0 && dsi.groupInfo)
        FormatGroupInfo(*dsi.groupInfo, data);
    else if (serviceKind == 1 && dsi.gatewayInfo)
        FormatGatewayInfo(*dsi.gatewayInfo, data);
    return root;
}

CarouselFieldNode FormatDiiFields(const CDiiSection& dii, std::uint32_t serviceKind) {
    constexpr int F = FIELD_IMAGE_FIELD;
    constexpr int I = FIELD_IMAGE_INNER;
    CarouselFieldNode root{"DownloadInfoIndication", FIELD_IMAGE_ROOT, {}};
    FormatDsmccHeader(dii, root);
    CarouselFieldNode& data = root.Add("DsmccMessageData", FIELD_IMAGE_STRUCT);
    data.Add(Fmt("DownloadId  0x%0x", dii.downloadId), F);
    data.Add(Fmt("blocksize  0x%0x(%d)", dii.blockSize, dii.blockSize), F);
    data.Add(Fmt("WindowSize  0x%0x(%d)", dii.windowSize, dii.windowSize), F);
    data.Add(Fmt("AckPeriod  0x%0x(%d)", dii.ackPeriod, dii.ackPeriod), F);
    data.Add(Fmt("tcDownloadWindow  0x%0x", dii.tCDownloadWindow), F);
    data.Add(Fmt("tcDownloadScenario  0x%0x", dii.tCDownloadScenario), F);
    data.Add(Fmt("Compatibility Descriptor length 0x%0x(%d)", dii.compatibilityDescriptorLength,
                 dii.compatibilityDescriptorLength),
             F);
    if (dii.compatibilityDescriptorLength != 0)
        data.Add(Fmt("Compatibility Descriptor count 0x%0x(%d)", dii.compatibilityDescriptorCount,
                     dii.compatibilityDescriptorCount),
                 F);
    data.Add(Fmt("numberofModules 0x%0x(%d)", dii.numberOfModules, dii.numberOfModules), F);
    CarouselFieldNode& modules = data.Add("ModuleInfo", F);
    int i = 1;
    for (const auto& m : dii.modules) {
        CarouselFieldNode& item = modules.Add(Fmt("Module %d", i++), I);
        item.Add(Fmt("ModuleID  0x%0x(%d)", m->moduleId, m->moduleId), I);
        item.Add(Fmt("ModuleSize  0x%0x(%d)", m->moduleSize, static_cast<int>(m->moduleSize)), I);
        item.Add(Fmt("ModuleVersion  0x%0x", m->moduleVersion), I);
        item.Add(Fmt("ModuleInfoLen  0x%0x(%d)", m->moduleInfoLength, m->moduleInfoLength), I);
        if (serviceKind == 1 && m->biopModuleInfo) {
            const CBiopModuleInfo& info = *m->biopModuleInfo;
            CarouselFieldNode& msg = item.Add("ModuleInfoMessage", I);
            msg.Add(Fmt("ModuleTimeOut  0x%0x(%d)", info.moduleTimeOut, static_cast<int>(info.moduleTimeOut)), I);
            msg.Add(Fmt("BlockTimeOut  0x%0x(%d)", info.blockTimeOut, static_cast<int>(info.blockTimeOut)), I);
            msg.Add(Fmt("MinBlockTime  0x%0x(%d)", info.minBlockTime, static_cast<int>(info.minBlockTime)), I);
            msg.Add(Fmt("taps_count  0x%0x(%d)", info.taps_count, info.taps_count), I);
            int j = 1;
            for (const auto& tap : info.taps) {
                CarouselFieldNode& t = msg.Add(Fmt("Tap %d", j++), I);
                t.Add(Fmt("id  0x%0x", tap->id), I);
                t.Add(Fmt("use  0x%0x(BIOP_OBJECT_USE)", tap->use), I);
                t.Add(Fmt("association_tag  0x%0x", tap->association_tag), I);
                t.Add(Fmt("selector_length  0x%0x(%d)", tap->selector_length, tap->selector_length), I);
            }
            msg.Add(Fmt("userInfoLength  0x%0x(%d)", info.userInfoLength, info.userInfoLength), I);
        } else if (serviceKind == 0 && m->moduleInfoLength != 0) {
            CarouselFieldNode& d = item.Add("ModuleInfo描述子", I);
            for (const auto& descriptor : m->descriptors)
                FormatCarouselDescriptor(*descriptor, d);
        }
    }
    modules.Add(Fmt("PrivateDataLength  0x%0x(%d)", dii.privateDataLength, dii.privateDataLength), I);
    return root;
}

CarouselFieldNode FormatDdbFields(const CDdbSection& ddb) {
    CarouselFieldNode root{"DownloadDataBlock", FIELD_IMAGE_ROOT, {}};
    FormatDsmccHeader(ddb, root);
    CarouselFieldNode& data = root.Add("DsmccMessageData", FIELD_IMAGE_STRUCT);
    data.Add(Fmt("moduleID  0x%0x(%d)", ddb.moduleId, ddb.moduleId), FIELD_IMAGE_FIELD);
    data.Add(Fmt("moduleVersion  0x%0x", ddb.moduleVersion), FIELD_IMAGE_FIELD);
    data.Add(Fmt("blockNumber  0x%0x(%d)", ddb.blockNumber, ddb.blockNumber), FIELD_IMAGE_FIELD);
    return root;
}
