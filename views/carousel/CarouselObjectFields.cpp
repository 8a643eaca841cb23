// The BIOP objects of a module in the field tree of the carousel syntax view.

#include <algorithm>

#include "dsmcc/BiopObject.h"
#include "dsmcc/CarouselModule.h"
#include "views/carousel/CarouselFieldRows.h"

namespace {

constexpr int F = FIELD_IMAGE_FIELD;

// Gives two lowercase hex digits a byte with nothing between them: {0x0A, 0xFF} becomes "0aff",
// and an empty span gives an empty string. The callers put the "0x" in front.
std::string HexRun(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t b : bytes)
        text += Fmt("%02x", b);
    return text;
}

// Both overloads return a view into the caller's storage, not a copy, so the vector or string must
// outlive the span. In this file each span is used up inside the expression that makes it.
std::span<const std::uint8_t> Bytes(const std::vector<std::uint8_t>& v) { return {v.data(), v.size()}; }
std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Adds the object's item to the module root with the header rows shared by all kinds, and returns
// it so that the caller can append the rest. Children are held by value in the root's vector, so
// finish one object before adding the next: a further insertion can move them and leave this
// reference dangling.
CarouselFieldNode& ObjectItem(const CBiopObject& o, const std::string& kind, CarouselFieldNode& moduleRoot) {
    const std::string text = "object:" + kind + "  objectkey:" + o.objectKeyText;
    const bool front = kind == "srg" || kind == "str" || kind == "ste";
    CarouselFieldNode& item = front ? moduleRoot.AddFront(text, FIELD_IMAGE_STRUCT) : moduleRoot.Add(text, FIELD_IMAGE_STRUCT);
    item.Add("magic:" + StreamText(std::span<const std::uint8_t>(o.magic.data(), o.magic.size())), F);
    // The upper byte is the major version and the lower byte the minor one: 0x0100 shows as 0x1
    // and 0x0. The 0 flag in %0x has no width beside it, so it adds no padding.
    item.Add(Fmt("biop_version.major:0x%0x", o.biop_version >> 8), F);
    item.Add(Fmt("biop_version.minor:0x%0x", o.biop_version & 0xFF), F);
    item.Add(Fmt("byte_order:0x%0x", o.byte_order), F);
    item.Add(Fmt("message_type:0x%0x", o.message_type), F);
    item.Add(Fmt("message_size:0x%0x(%d)", o.message_size, static_cast<int>(o.message_size)), F);
    item.Add(Fmt("objectKey_length:0x%0x(%d)", o.objectKey_length, o.objectKey_length), F);
    item.Add("objectKey_data_byte:" + o.objectKeyText, F);
    item.Add(Fmt("objectkind_length:0x%0x(%d)", o.objectKind_length, static_cast<int>(o.objectKind_length)), F);
    // The declared length may be above 4. The min keeps the span to at most four bytes of
    // objectKind, while the row before it still shows the length as declared.
    item.Add("objectkind_data_byte:" + StreamText(std::span<const std::uint8_t>(
                                           o.objectKind.data(), std::min<std::size_t>(o.objectKind_length, 4))),
             F);
    item.Add(Fmt("objectInfo_length:0x%0x(%d)", o.objectInfo_length, o.objectInfo_length), F);
    return item;
}

// Each of the four formatters calls this after its object info rows, so all kinds keep one row
// order: header, object info, context count, body length, then the body.
void ContextAndBody(const CBiopObject& o, CarouselFieldNode& item) {
    item.Add(Fmt("ServiceContentList_count:0x%0x(%d)", o.serviceContextList_count, o.serviceContextList_count), F);
    item.Add(Fmt("messageBody_length:0x%0x(%d)", o.messageBody_length, static_cast<int>(o.messageBody_length)), F);
}

// Serves both "srg" and "dir" objects; kind only changes the item's text and the end of the root
// it is put at. With an empty message body the rows stop at the body length and no bindings are
// listed.
void FormatBiopDirectory(const CBiopDirectory& d, const std::string& kind, CarouselFieldNode& moduleRoot) {
    CarouselFieldNode& item = ObjectItem(d, kind, moduleRoot);
    if (d.objectInfo_length != 0)
        item.Add("objectinfo_data_byte:0x" + HexRun(Bytes(d.objectInfoData)), F);
    ContextAndBody(d, item);
    if (d.messageBody_length == 0)
        return;
    item.Add(Fmt("bindings_count:0x%0x(%d)", d.bindings_count, d.bindings_count), F);
    int i = 1;
    for (const auto& b : d.bindings) {
        // A first binding with one name component of kind "fil" and id "a.txt" in module 2 reads
        // "Binding:1   (fil:a.txt   moduleId:0x2   objectkey:", then the key text and the closing
        // bracket.
        std::string text = Fmt("Binding:%d   ", i++) + "(";
        const std::string tail = Fmt("moduleId:0x%0x   ", static_cast<unsigned>(b->GetModuleId())) + "objectkey:" +
                                 b->GetObjectKeyText() + ")";
        for (const auto& nc : b->nameComponents)
            text += StreamText(Bytes(nc->kind)) + ":" + StreamText(Bytes(nc->id)) + "   " + tail;
        CarouselFieldNode& binding = item.Add(text, F);
        constexpr int I = FIELD_IMAGE_INNER;
        binding.Add(Fmt("nameComponent_counts:0x%0x(%d)", static_cast<unsigned>(b->nameComponents.size()),
                        static_cast<int>(b->nameComponents.size())),
                    I);
        int j = 1;
        for (const auto& nc : b->nameComponents) {
            CarouselFieldNode& n = binding.Add(Fmt("NameComponent %d", j++), I);
            n.Add(Fmt("id_length:0x%0x(%d)", nc->id_length, nc->id_length), I);
            n.Add("id_data_byte:" + StreamText(Bytes(nc->id)), I);
            n.Add(Fmt("kind_length:0x%0x(%d)", nc->kind_length, nc->kind_length), I);
            n.Add("kind_data_byte:" + StreamText(Bytes(nc->kind)), I);
        }
        binding.Add(Fmt("bindingType:0x%0x", b->bindingType), I);
        // The ior can be absent; the object info rows then follow the binding type directly.
        if (b->ior)
            FormatIor(*b->ior, binding);
        binding.Add(Fmt("objectinfo_length:0x%0x(%d)", b->objectInfo_length, b->objectInfo_length), I);
        if (b->objectInfo_length != 0)
            binding.Add("objectinfo_data_byte:0x" + HexRun(Bytes(b->objectInfo)), I);
    }
}

// The kind is fixed here because FormatBiopObject picks this function by the object's class, not
// by its kind text. The bytes of the stream's own kind still show in the objectkind_data_byte row.
void FormatBiopFile(const CBiopFile& f, CarouselFieldNode& moduleRoot) {
    CarouselFieldNode& item = ObjectItem(f, "fil", moduleRoot);
    if (f.objectInfo_length != 0) {
        std::uint8_t size[8];
        // Each word of ContentSize gives four bytes, highest first. Shifting makes the result
        // independent of the machine's byte order: i = 5 takes word 1 shifted right by 24 - 8 * 1
        // = 16. The words {0, 0x1234} print as 0000000000001234.
        for (int i = 0; i < 8; ++i)
            size[i] = static_cast<std::uint8_t>(f.ContentSize[static_cast<std::size_t>(i / 4)] >> (24 - 8 * (i % 4)));
        // Shows no more bytes than the object info length covers: a length of 4 prints the first
        // word alone, 8 or more prints both.
        const std::size_t shown = std::min<std::size_t>(f.objectInfo_length, 8);
        item.Add("DSM::File::ContentSize:0x" + HexRun(std::span<const std::uint8_t>(size, shown)), F);
        if (f.objectInfo_length > 8)
            item.Add("objectInfo_data_byte:0x" + HexRun(Bytes(f.objectInfoData)), F);
    }
    ContextAndBody(f, item);
    item.Add(Fmt("content_length:0x%0x(%d)", f.content_length, static_cast<int>(f.content_length)), F);
}

// A null info is allowed and leaves the heading without rows below it.
void StreamInfo(const CStreamInfo* info, CarouselFieldNode& item) {
    CarouselFieldNode& s = item.Add("DSM::Stream::Info_T", F);
    if (!info)
        return;
    s.Add(Fmt("aDescription_length:0x%0x(%d)", info->aDescription_length, info->aDescription_length), F);
    // StreamText stops at the first zero byte, so the raw bytes are added to show what lies behind
    // it: {0x41, 0x00, 0x42} gives the text "A" and the hex run 410042.
    if (info->aDescription_length != 0)
        s.Add("aDescription_Bytes:" + StreamText(Bytes(info->aDescription)) + " 原始数据:0x" +
                  HexRun(Bytes(info->aDescription)),
              F);
    s.Add(Fmt("duration_aSeconds:0x%0x(%d)", info->aSeconds, static_cast<int>(info->aSeconds)), F);
    s.Add(Fmt("duration_aMicroSeconds:0x%0x(%d)", info->aMicroSeconds, static_cast<int>(info->aMicroSeconds)), F);
    s.Add(Fmt("audio:0x%0x", info->audio), F);
    s.Add(Fmt("video:0x%0x", info->video), F);
    s.Add(Fmt("data:0x%0x", info->data), F);
}

// The names begin with two spaces because they are glued behind the number, as in "use:0xd(13)
// STR_EVENT_USE". For a value not listed the row simply ends after the number.
const char* StreamUseName(std::uint16_t use) {
    switch (use) {
    case 0x0B: return "  STR_NPT_USE";
    case 0x0C: return "  STR_STATUS_ADN_EVENT_USE";
    case 0x0D: return "  STR_EVENT_USE";
    case 0x0E: return "  STR_STATUS_USE";
    case 0x18: return "  BIOP_ES_USE";
    case 0x19: return "  BIOP_PROGRAM_USE";
    default: return "";
    }
}

// The count row shows the count passed in, while the Tap rows follow the vector; nothing here ties
// the two together. The vector must not hold null pointers.
void StreamTaps(std::uint8_t count, const std::vector<std::unique_ptr<CBiopTap>>& taps, CarouselFieldNode& item) {
    item.Add(Fmt("taps_count:0x%0x(%d)", count, count), F);
    int i = 1;
    for (const auto& tap : taps) {
        CarouselFieldNode& t = item.Add(Fmt("Tap %d", i++), F);
        t.Add(Fmt("id:0x%0x(%d)", tap->id, tap->id), F);
        t.Add(Fmt("use:0x%0x(%d)", tap->use, tap->use) + StreamUseName(tap->use), F);
        t.Add(Fmt("association_tag:0x%0x(%d)", tap->association_tag, tap->association_tag), F);
        t.Add(Fmt("selector_length:0x%0x(%d)", tap->selector_length, tap->selector_length), F);
    }
}

void FormatBiopStream(const CBiopStream& s, CarouselFieldNode& moduleRoot) {
    CarouselFieldNode& item = ObjectItem(s, "str", moduleRoot);
    StreamInfo(s.streamInfo.get(), item);
    if (!s.objectInfoData.empty())
        item.Add("objectinfo_data_byte:0x" + HexRun(Bytes(s.objectInfoData)), F);
    ContextAndBody(s, item);
    // The taps are part of the message body, so an empty body leaves out even their count row.
    if (s.messageBody_length != 0)
        StreamTaps(s.taps_count, s.taps, item);
}

void FormatBiopStreamEvent(const CBiopStreamEvent& e, CarouselFieldNode& moduleRoot) {
    CarouselFieldNode& item = ObjectItem(e, "ste", moduleRoot);
    StreamInfo(e.streamInfo.get(), item);
    // This reference points into item's children, so the list is filled completely before item
    // gets its next row; adding to item in between could move it.
    CarouselFieldNode& list = item.Add("DSM::Event::EventList_T", F);
    // Without event names the count row still appears, with 0.
    const unsigned count = e.eventNames ? e.eventNames->count : 0;
    list.Add(Fmt("eventNames_count:0x%0x(%d)", count, static_cast<int>(count)), F);
    if (e.eventNames) {
        int i = 1;
        for (const CStreamEventName& name : e.eventNames->names) {
            CarouselFieldNode& n = list.Add(Fmt("EventName %d", i++), F);
            n.Add(Fmt("eventName_length:0x%0x(%d)", name.eventName_length, name.eventName_length), F);
            n.Add("eventName_data_byte:" + StreamText(Bytes(name.eventName)), F);
        }
    }
    if (!e.objectInfoData.empty())
        item.Add("objectinfo_data_byte:0x" + HexRun(Bytes(e.objectInfoData)), F);
    ContextAndBody(e, item);
    if (e.messageBody_length == 0)
        return;
    StreamTaps(e.taps_count, e.taps, item);
    item.Add(Fmt("eventIds_count:0x%0x(%d)", e.eventIds_count, e.eventIds_count), F);
    int i = 1;
    // The ids are flat rows of the item, numbered from 1: a first id of 7 gives
    // "eventId_1:0x7(7)".
    for (std::uint16_t id : e.eventIds) {
        item.Add(Fmt("eventId_%d:0x%0x(%d)", i, id, id), F);
        ++i;
    }
}

}  // namespace

// Directories are chosen by kind text first, because the service gateway and plain directories
// share one class and only the text tells them apart; the cast then confirms the class. The other
// kinds go by class alone. An object that fits no branch adds no item.
void FormatBiopObject(const CBiopObject& object, CarouselFieldNode& moduleRoot) {
    const std::string kind = object.KindText();
    if (kind == "srg" || kind == "dir") {
        if (const auto* d = dynamic_cast<const CBiopDirectory*>(&object))
            FormatBiopDirectory(*d, kind, moduleRoot);
    } else if (const auto* f = dynamic_cast<const CBiopFile*>(&object)) {
        FormatBiopFile(*f, moduleRoot);
    } else if (const auto* s = dynamic_cast<const CBiopStream*>(&object)) {
        FormatBiopStream(*s, moduleRoot);
    } else if (const auto* e = dynamic_cast<const CBiopStreamEvent*>(&object)) {
        FormatBiopStreamEvent(*e, moduleRoot);
    }
}

CarouselFieldNode FormatModuleFields(const COcModule& module) {
    const auto& objects = module.Objects();
    // The number in the root's text counts the objects held, so it includes those for which
    // FormatBiopObject adds no item.
    CarouselFieldNode root{Fmt("ModuleID  0x%0x(%d)  ObjectNumber  %d", module.moduleId, module.moduleId,
                               static_cast<int>(objects.size())),
                           FIELD_IMAGE_ROOT,
                           {}};
    for (const auto& object : objects)
        FormatBiopObject(*object, root);
    return root;
}
