#pragma once
// The reference listings of extracted carousels ("FILE /path size md5"
// lines) and the same of a folder written by an extraction, for comparing
// the two.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestData.h"
#include "dsmcc/CarouselFixtures.h"
#include "dsmcc/Md5.h"

struct ListedFile {
    std::uint64_t size = 0;
    std::string md5;
    bool operator==(const ListedFile&) const = default;
};

// The "FILE /path size md5" lines of a reference listing of the test data.
inline std::map<std::string, ListedFile> ReadListing(const std::string& name) {
    std::map<std::string, ListedFile> files;
    std::ifstream in(TestDataFile(name));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("FILE ", 0) != 0)
            continue;
        std::istringstream fields(line.substr(5));
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;)
            tokens.push_back(token);
        if (tokens.size() < 3)
            continue;
        std::string path = tokens[0];
        for (std::size_t i = 1; i + 2 < tokens.size(); ++i)
            path += " " + tokens[i];
        files[path] = {std::stoull(tokens[tokens.size() - 2]), tokens.back()};
    }
    return files;
}

// Every file under `root` by its path from there ("/dir/name").
inline std::map<std::string, ListedFile> ReadFolder(const std::filesystem::path& root) {
    std::map<std::string, ListedFile> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        if (!item.is_regular_file())
            continue;
        const Bytes content = ReadWholeFile(item.path());
        files["/" + std::filesystem::relative(item.path(), root).generic_string()] = {content.size(), Md5Hex(content)};
    }
    return files;
}
