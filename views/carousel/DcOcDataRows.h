#pragma once
// What the carousel contents view shows, built without Qt: the tree of data
// carousels (groups) and object carousels (directories under the service
// gateway, files bound to it), the property rows of a carousel, group and
// module, and the file rows of a directory.
//
// Items keep what identifies them (service index, module id, key bytes,
// binding name bytes); nothing is read back from their display text. A
// directory that a hostile stream binds under itself or an ancestor, or
// more than once, is shown once and not followed again; nesting stops at
// EXTRACT_MAX_DEPTH.

#include <cstdint>
#include <string>
#include <vector>

class CBiopDirectory;
class CCarouselService;
class CDcGroup;
class CDcModule;
class CTsAnalyzer;

enum DcOcDataItemKind : int {
    DATA_ITEM_NONE = 0,
    DATA_ITEM_DATA_CAROUSEL = 1,
    DATA_ITEM_GROUP = 2,
    DATA_ITEM_DIRECTORY = 3,
    DATA_ITEM_FILE = 4,
    DATA_ITEM_OBJECT_CAROUSEL = 5,
};

// Images of the tree and the lists.
enum DcOcDataImage : int {
    DATA_IMAGE_CAROUSEL = 0,
    DATA_IMAGE_SUPERGROUP = 1,
    DATA_IMAGE_GROUP = 2,
    DATA_IMAGE_DIRECTORY = 4,
    DATA_IMAGE_FILE = 5,
    DATA_IMAGE_PROPERTY = 6,
    DATA_IMAGE_HEADING = 7,
};

struct DcOcDataNode {
    std::string text;
    int image = 0;
    int kind = DATA_ITEM_NONE;
    int serviceIndex = -1;
    int groupIndex = -1;        // groups
    int moduleId = -1;          // directories and the object carousel (its gateway)
    std::vector<std::uint8_t> key;   // object key of the directory, file or gateway
    std::vector<std::uint8_t> name;  // binding name bytes (directories and files)
    std::vector<DcOcDataNode> children;
};

std::vector<DcOcDataNode> BuildCarouselContentTree(const CTsAnalyzer& analyzer);

struct PropertyRow {
    std::string name;
    std::string value;
    int image = DATA_IMAGE_PROPERTY;
};

std::vector<PropertyRow> DataCarouselRows(const CTsAnalyzer& analyzer, const CCarouselService& service);
std::vector<PropertyRow> GroupRows(const CDcGroup& group);
std::vector<PropertyRow> ModuleRows(const CDcModule& module);

struct FileRow {
    std::string name;   // escaped
    std::string key;
    std::string size;   // "%d (bytes)", empty when the file object is not found
};

// The directory (or gateway) object of an item, or none.
const CBiopDirectory* FindDirectoryObject(const CCarouselService& service, int moduleId,
                                          const std::vector<std::uint8_t>& key);
std::vector<FileRow> DirectoryFileRows(const CCarouselService& service, const CBiopDirectory& directory);

// The service at that index of the analyser, or none.
const CCarouselService* CarouselAt(const CTsAnalyzer& analyzer, int serviceIndex);
