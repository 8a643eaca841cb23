/*
 * Turns one complete BIOP message into an object of the class its kind asks for. CreateBiopObject
 * peeks at the kind, makes the object and runs Parse, which reads the fields common to all kinds
 * and hands the object info and the body to the overrides of the class. Those overrides return
 * nothing: they leave a failure in the shared reader, where Parse finds it. A refused message
 * yields no object, so half-filled fields do not reach the caller of CreateBiopObject.
 */
#include "dsmcc/BiopObject.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kMagic[4] = {'B', 'I', 'O', 'P'};

std::unique_ptr<CStreamInfo> ParseStreamInfo(CByteReader& info) {
    auto stream = std::make_unique<CStreamInfo>();
    stream->aDescription_length = info.u8();
    auto description = info.bytes(stream->aDescription_length);
    stream->aDescription.assign(description.begin(), description.end());
    stream->aSeconds = info.u32();
    stream->aMicroSeconds = info.u32();
    stream->audio = info.u8();
    stream->video = info.u8();
    stream->data = info.u8();
    return stream;
}

// Hands back a binding even when the body ended too early, so the caller must test body.error()
// before keeping it. The ior may be null, which the accessors below allow for.
std::unique_ptr<CBiopBinding> ParseBinding(CByteReader& body) {
    auto binding = std::make_unique<CBiopBinding>();
    const std::uint8_t names = body.u8();
    for (int i = 0; i < names && !body.error(); ++i) {
        auto component = std::make_unique<CBiopNameComponent>();
        component->id_length = body.u8();
        auto id = body.bytes(component->id_length);
        component->id.assign(id.begin(), id.end());
        component->kind_length = body.u8();
        auto kind = body.bytes(component->kind_length);
        component->kind.assign(kind.begin(), kind.end());
        binding->nameComponents.push_back(std::move(component));
    }
    binding->bindingType = body.u8();
    binding->ior = ParseBiopIor(body);
    binding->objectInfo_length = body.u16();
    auto info = body.bytes(binding->objectInfo_length);
    binding->objectInfo.assign(info.begin(), info.end());
    return binding;
}

}  // namespace

std::string CBiopBinding::GetNameText() const {
    if (nameComponents.empty())
        return {};
    const auto& id = nameComponents.front()->id;
    return BytesToString(id.data(), id.size());
}

// The span points into the binding and must not outlive it. Unlike the text form it keeps zero
// bytes, so a check sees what the text would cut off.
std::span<const std::uint8_t> CBiopBinding::GetNameBytes() const {
    if (nameComponents.empty())
        return {};
    return nameComponents.front()->id;
}

std::string CBiopBinding::GetKindText() const {
    if (nameComponents.empty())
        return {};
    const auto& kind = nameComponents.front()->kind;
    return BytesToString(kind.data(), kind.size());
}

int CBiopBinding::GetModuleId() const {
    const CBiopObjectLocation* location = ior ? ior->FirstLocation() : nullptr;
    return location ? location->moduleId : 0;
}

std::string CBiopBinding::GetObjectKeyText() const {
    const CBiopObjectLocation* location = ior ? ior->FirstLocation() : nullptr;
    return location ? location->objectKeyText : std::string();
}

// Either sign is enough here: a context binding counts whatever its kind, and so does any binding
// of kind "dir". IsFile needs both signs, so no binding is both.
bool CBiopBinding::IsDirectory() const { return bindingType == BINDING_TYPE_CONTEXT || GetKindText() == "dir"; }

bool CBiopBinding::IsFile() const { return bindingType == BINDING_TYPE_OBJECT && GetKindText() == "fil"; }

// messageLength stays 0 unless the result is Ok. A message_size of 100 gives 112, and 0xFFFFFFFF
// gives 4294967307 because the sum is made in 64 bits.
BiopFrame CheckBiopHeader(std::span<const std::uint8_t> header, std::uint64_t& messageLength) {
    messageLength = 0;
    if (header.size() < 12)
        return BiopFrame::TooShort;
    if (std::memcmp(header.data(), kMagic, 4) != 0)
        return BiopFrame::NoMagic;
    CByteReader reader(header.subspan(8, 4));
    messageLength = std::uint64_t{reader.u32()} + 12;
    return BiopFrame::Ok;
}

std::string PeekBiopKind(std::span<const std::uint8_t> message) {
    CByteReader reader(message);
    reader.skip(12);
    reader.skip(reader.u8());
    const std::uint32_t kindLength = reader.u32();
    auto kind = reader.bytes(std::min<std::uint32_t>(kindLength, 4));
    if (reader.error())
        return {};
    return BytesToString(kind.data(), kind.size());
}

// Each length that opens a limit is first compared with the bytes that remain, and the limits
// nest: object info and body both lie within message_size. After a refusal the fields read so far
// stay set.
int CBiopObject::Parse(std::span<const std::uint8_t> message, const std::string& gatewayKeyText) {
    CByteReader reader(message);
    auto magicBytes = reader.bytes(4);
    if (reader.error() || std::memcmp(magicBytes.data(), kMagic, 4) != 0)
        return 1;
    std::copy(magicBytes.begin(), magicBytes.end(), magic.begin());
    const std::uint8_t major = reader.u8();
    const std::uint8_t minor = reader.u8();
    biop_version = static_cast<std::uint16_t>(major << 8 | minor);
    byte_order = reader.u8();
    message_type = reader.u8();
    message_size = reader.u32();
    if (reader.error() || message_size > reader.remaining())
        return 1;
    CByteReader::Limit wholeMessage(reader, message_size);
    objectKey_length = reader.u8();
    auto key = reader.bytes(objectKey_length);
    objectKey.assign(key.begin(), key.end());
    objectKeyText = FormatHexBytes(key.data(), key.size());
    objectKind_length = reader.u32();
    auto kind = reader.bytes(objectKind_length);
    // objectKind starts as zeros, so a three-byte "fil" still ends in a zero byte; a longer kind
    // is cut to four.
    std::copy_n(kind.begin(), std::min<std::size_t>(4, kind.size()), objectKind.begin());
    // The gateway is known by its key, whatever kind the message states; the key must come in the
    // form FormatHexBytes gives. Only the kind text changes, as the class was chosen before Parse
    // ran.
    if (!gatewayKeyText.empty() && objectKeyText == gatewayKeyText)
        objectKind = {'s', 'r', 'g', 0};
    objectInfo_length = reader.u16();
    if (reader.error() || objectInfo_length > reader.remaining())
        return 1;
    {
        CByteReader::Limit info(reader, objectInfo_length);
        ParseObjectInfo(reader);
    }
    serviceContextList_count = reader.u8();
    for (int i = 0; i < serviceContextList_count && !reader.error(); ++i) {
        reader.u32();   // context_id
        reader.skip(reader.u16());
    }
    messageBody_length = reader.u32();
    if (reader.error() || messageBody_length > reader.remaining())
        return 1;
    {
        CByteReader::Limit body(reader, messageBody_length);
        ParseBody(reader);
    }
    return reader.error() ? 1 : 0;
}

void CBiopObject::ParseObjectInfo(CByteReader& info) {
    auto rest = info.bytes(info.remaining());
    objectInfoData.assign(rest.begin(), rest.end());
}

// An empty body is accepted as a directory without bindings. A binding cut short is dropped and
// the error stays, so Parse refuses the whole message. The two counters go by kind text alone, so
// a context binding of another kind raises neither.
void CBiopDirectory::ParseBody(CByteReader& body) {
    if (body.atEnd())
        return;
    bindings_count = body.u16();
    for (int i = 0; i < bindings_count && !body.error(); ++i) {
        auto binding = ParseBinding(body);
        if (body.error())
            break;
        const std::string kind = binding->GetKindText();
        if (kind == "dir")
            ++nDirCount;
        else if (kind == "fil")
            ++nFileCount;
        bindings.push_back(std::move(binding));
    }
}

// Empty info leaves the size 0. A size of 5000000000 arrives as 1 and 705032704.
void CBiopFile::ParseObjectInfo(CByteReader& info) {
    if (info.atEnd())
        return;
    ContentSize[0] = info.u32();
    ContentSize[1] = info.u32();
    CBiopObject::ParseObjectInfo(info);
}

// With a 4-byte key, a 4-byte kind, 8 bytes of object info and no contexts, the content starts at
// 12 + 5 + 8 + 10 + 1 + 4 + 4 = 44.
void CBiopFile::ParseBody(CByteReader& body) {
    content_length = body.u32();
    nContentOffset = static_cast<std::uint32_t>(body.position());
    if (content_length > body.remaining())
        body.setError();
}

void CBiopStream::ParseObjectInfo(CByteReader& info) {
    streamInfo = ParseStreamInfo(info);
    CBiopObject::ParseObjectInfo(info);
}

void CBiopStream::ParseBody(CByteReader& body) {
    if (!body.atEnd())
        ParseBiopTaps(body, taps_count, taps);
}

void CBiopStreamEvent::ParseObjectInfo(CByteReader& info) {
    streamInfo = ParseStreamInfo(info);
    eventNames = std::make_unique<CStreamEventNameArray>();
    eventNames->count = info.u16();
    int total = 0;
    for (int i = 0; i < eventNames->count && !info.error(); ++i) {
        CStreamEventName name;
        name.eventName_length = info.u8();
        auto text = info.bytes(name.eventName_length);
        if (info.error())
            break;
        name.eventName = BytesToString(text.data(), text.size());
        total += name.eventName_length;
        eventNames->names.push_back(std::move(name));
    }
    // The sum can pass what an int16 holds: 200 names of 200 bytes make 40000, stored as 32767.
    nEventNamesLength = static_cast<std::int16_t>(std::min(total, 0x7FFF));
    CBiopObject::ParseObjectInfo(info);
}

// eventIds_count is not compared with the number of event names, so code that pairs the two lists
// must check both sizes.
void CBiopStreamEvent::ParseBody(CByteReader& body) {
    if (body.atEnd())
        return;
    ParseBiopTaps(body, taps_count, taps);
    eventIds_count = body.u8();
    for (int i = 0; i < eventIds_count && !body.error(); ++i)
        eventIds.push_back(body.u16());
}

std::unique_ptr<CBiopObject> CreateBiopObjectOfKind(const std::string& kind) {
    if (kind == "dir")
        return std::make_unique<CBiopDirectory>();
    if (kind == "srg")
        return std::make_unique<CBiopServiceGateway>();
    if (kind == "fil")
        return std::make_unique<CBiopFile>();
    if (kind == "str")
        return std::make_unique<CBiopStream>();
    if (kind == "ste")
        return std::make_unique<CBiopStreamEvent>();
    return nullptr;
}

std::unique_ptr<CBiopObject> CreateBiopObject(std::span<const std::uint8_t> message, const std::string& gatewayKeyText) {
    auto object = CreateBiopObjectOfKind(PeekBiopKind(message));
    if (!object || object->Parse(message, gatewayKeyText) != 0)
        return nullptr;
    return object;
}
