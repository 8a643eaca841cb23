#pragma once
// The decoded fields of a carousel section (DSI, DII, DDB) or of every BIOP
// object of a module, as a tree of texts that the carousel syntax view shows
// in its field tree. Everything comes from the records the carousel model
// built; nothing is parsed again here. Texts from the stream are escaped
// (StreamText), so a hostile name cannot put control bytes on the screen.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CBiopIor;
class CBiopObject;
class CCarouselDescriptor;
class COcModule;
class CDsiSection;
class CDiiSection;
class CDdbSection;
class CDsmccSection;

// Images of the field tree (indexes into the view's image list).
enum CarouselFieldImage : int { FIELD_IMAGE_ROOT = 0, FIELD_IMAGE_STRUCT = 1, FIELD_IMAGE_FIELD = 2, FIELD_IMAGE_INNER = 3 };

struct CarouselFieldNode {
    std::string text;
    int image = FIELD_IMAGE_FIELD;
    std::vector<CarouselFieldNode> children;

    CarouselFieldNode& Add(std::string childText, int childImage);
    CarouselFieldNode& AddFront(std::string childText, int childImage);
    // Every text of the tree, depth first, indented by two spaces a level.
    void Flatten(std::vector<std::string>& out, int depth = 0) const;
};

// printf into a std::string.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Bytes from the stream as display text: up to the first zero byte, valid
// UTF-8 kept, every other byte below 0x20, 0x7F, '\\' and bytes that are not
// part of a valid UTF-8 sequence as \xNN.
std::string StreamText(std::span<const std::uint8_t> bytes);

// serviceKind: the carousel service's kind bits 0-3 (0 data, 1 object,
// other values undecided).
CarouselFieldNode FormatDsiFields(const CDsiSection& dsi, std::uint32_t serviceKind);
CarouselFieldNode FormatDiiFields(const CDiiSection& dii, std::uint32_t serviceKind);
CarouselFieldNode FormatDdbFields(const CDdbSection& ddb);
// Every object of the module: the service gateway, streams and stream
// events first, directories and files in module order behind them.
CarouselFieldNode FormatModuleFields(const COcModule& module);

void FormatDsmccHeader(const CDsmccSection& section, CarouselFieldNode& root);
void FormatIor(const CBiopIor& ior, CarouselFieldNode& parent);
void FormatCarouselDescriptor(const CCarouselDescriptor& descriptor, CarouselFieldNode& parent);
void FormatBiopObject(const CBiopObject& object, CarouselFieldNode& moduleRoot);
