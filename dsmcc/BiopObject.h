#pragma once
// BIOP messages of ISO/IEC 13818-6 (11.3) as profiled by TR 101 202: the
// directory, service gateway, file, stream and stream event objects, and
// the bindings of a directory. Objects are parsed once from a complete
// message; a file keeps where its content lies, not the content.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/ByteReader.h"
#include "dsmcc/BiopIor.h"

struct CBiopNameComponent {
    virtual ~CBiopNameComponent() = default;
    std::uint8_t id_length = 0;
    std::vector<std::uint8_t> id;
    std::uint8_t kind_length = 0;
    std::vector<std::uint8_t> kind;
};

inline constexpr std::uint8_t BINDING_TYPE_OBJECT = 1;   // nobject
inline constexpr std::uint8_t BINDING_TYPE_CONTEXT = 2;  // ncontext

struct CBiopBinding {
    virtual ~CBiopBinding() = default;
    std::vector<std::unique_ptr<CBiopNameComponent>> nameComponents;
    std::uint8_t bindingType = 0;
    std::unique_ptr<CBiopIor> ior;
    std::uint16_t objectInfo_length = 0;
    std::vector<std::uint8_t> objectInfo;

    // The first name component's id as text, "" without one.
    std::string GetNameText() const;
    // The raw id bytes of the first name component (for name checks).
    std::span<const std::uint8_t> GetNameBytes() const;
    // The first name component's kind as text ("dir", "fil", ...).
    std::string GetKindText() const;
    // From the object location of the IOR's first BIOP profile; 0 and ""
    // without one.
    int GetModuleId() const;
    std::string GetObjectKeyText() const;
    // A subdirectory (context binding or kind "dir") or a file (object
    // binding of kind "fil").
    bool IsDirectory() const;
    bool IsFile() const;
};

struct CStreamInfo {
    virtual ~CStreamInfo() = default;
    std::uint8_t aDescription_length = 0;
    std::vector<std::uint8_t> aDescription;
    std::uint32_t aSeconds = 0;
    std::uint32_t aMicroSeconds = 0;
    std::uint8_t audio = 0;
    std::uint8_t video = 0;
    std::uint8_t data = 0;
};

struct CStreamEventName {
    std::uint16_t eventName_length = 0;
    std::string eventName;
};
struct CStreamEventNameArray {
    virtual ~CStreamEventNameArray() = default;
    std::uint16_t count = 0;
    std::vector<CStreamEventName> names;
};

// Result of the message framing check that reassembly makes before a
// message is parsed.
enum class BiopFrame { Ok, NoMagic, TooShort };

class CBiopObject {
public:
    virtual ~CBiopObject() = default;
    // Reads a complete message (12 + message_size bytes). 0 accepted, 1
    // refused (no "BIOP" magic, or a field runs past the message).
    int Parse(std::span<const std::uint8_t> message, const std::string& gatewayKeyText);

    std::string KindText() const { return BytesToString(objectKind.data(), objectKind.size()); }

    std::array<std::uint8_t, 4> magic{};
    std::uint16_t biop_version = 0;
    std::uint8_t byte_order = 0;
    std::uint8_t message_type = 0;
    std::uint32_t message_size = 0;
    std::uint8_t objectKey_length = 0;
    std::vector<std::uint8_t> objectKey;   // at its real length
    std::string objectKeyText;
    std::uint32_t objectKind_length = 0;
    std::array<std::uint8_t, 4> objectKind{};
    std::uint16_t objectInfo_length = 0;
    std::vector<std::uint8_t> objectInfoData;
    std::uint8_t serviceContextList_count = 0;
    std::uint32_t messageBody_length = 0;
    // Where the message starts in its module's (inflated) data.
    std::uint64_t nModuleOffset = 0;

protected:
    virtual void ParseObjectInfo(CByteReader& info);
    virtual void ParseBody(CByteReader& body) = 0;
};

class CBiopDirectory : public CBiopObject {
public:
    std::uint16_t bindings_count = 0;
    std::vector<std::unique_ptr<CBiopBinding>> bindings;
    std::uint32_t nDirCount = 0;
    std::uint32_t nFileCount = 0;

protected:
    void ParseBody(CByteReader& body) override;
};

class CBiopServiceGateway : public CBiopDirectory {};

class CBiopFile : public CBiopObject {
public:
    std::array<std::uint32_t, 2> ContentSize{};   // high and low halves
    std::uint32_t content_length = 0;
    // Offset of the content in the message.
    std::uint32_t nContentOffset = 0;

protected:
    void ParseObjectInfo(CByteReader& info) override;
    void ParseBody(CByteReader& body) override;
};

class CBiopStream : public CBiopObject {
public:
    std::unique_ptr<CStreamInfo> streamInfo;
    std::uint8_t taps_count = 0;
    std::vector<std::unique_ptr<CBiopTap>> taps;

protected:
    void ParseObjectInfo(CByteReader& info) override;
    void ParseBody(CByteReader& body) override;
};

class CBiopStreamEvent : public CBiopObject {
public:
    std::unique_ptr<CStreamInfo> streamInfo;
    std::unique_ptr<CStreamEventNameArray> eventNames;
    std::int16_t nEventNamesLength = 0;
    std::uint8_t taps_count = 0;
    std::vector<std::unique_ptr<CBiopTap>> taps;
    std::uint8_t eventIds_count = 0;
    std::vector<std::uint16_t> eventIds;

protected:
    void ParseObjectInfo(CByteReader& info) override;
    void ParseBody(CByteReader& body) override;
};

// Checks the 12-byte message header: the "BIOP" magic and the length of
// the whole message (12 + message_size, in 64 bits) into `messageLength`.
BiopFrame CheckBiopHeader(std::span<const std::uint8_t> header, std::uint64_t& messageLength);

// The kind of a complete message (the objectKind text, "" when the message
// is too short to hold it).
std::string PeekBiopKind(std::span<const std::uint8_t> message);

// The kind factory: "dir", "fil", "srg", "str", "ste"; none for any other.
std::unique_ptr<CBiopObject> CreateBiopObjectOfKind(const std::string& kind);

// Factory and parse of one complete message; none for an unknown kind or a
// refused message.
std::unique_ptr<CBiopObject> CreateBiopObject(std::span<const std::uint8_t> message, const std::string& gatewayKeyText);
