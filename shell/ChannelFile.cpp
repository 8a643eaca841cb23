/*
 * Reads and writes the channel table as text lines of the form "#Key:value", with names in GBK in
 * the file and in UTF-8 in memory. ParseChannelFile gathers values in one running entry and adds a
 * copy of it to the table at a "#--" line; FormatChannelFile writes the same keys back.
 * ReadChannelFile and WriteChannelFile add the file access around these two. CutGbkBytes holds
 * names to their byte limit in both directions.
 */
#include "shell/ChannelFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "common/ByteReader.h"
#include "core/GbkText.h"

namespace {

constexpr const char* kHeader =
    "//Ostrel Channel file,Freq=(int)KHz,Symb=(int)KSps\n//Modu=16/32/64/128/256---(0/1/2/3/4)\n\n";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A decimal number as "%d" reads it: blanks, a sign, digits; what follows
// is ignored. Empty when there are no digits; a value beyond 32 bits reads
// as out of every range.
std::optional<std::int64_t> ReadNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        // Digits stop counting once value exceeds 2 to the 40th, so it stays well inside 64 bits
        // yet beyond any 32-bit range: a run of twenty nines ends as thirteen.
        if (value <= INT64_C(1) << 40)
            value = value * 10 + (text[i] - '0');
    }
    if (!digits)
        return std::nullopt;
    return negative ? -value : value;
}

// The first word, as "%s" reads it.
std::string ReadWord(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    std::size_t end = i;
    while (end < text.size() && !IsBlank(text[end]))
        ++end;
    return text.substr(i, end - i);
}

// A number from low to high is stored and one outside gives the fallback. For the key "Fr", "abc"
// changes nothing while "-5" gives 730000.
void Take(const std::string& value, std::int32_t& field, std::int32_t low, std::int32_t high, std::int32_t fallback) {
    const auto number = ReadNumber(value);
    if (!number)
        return;   // no number: the field keeps its value
    field = *number >= low && *number <= high ? static_cast<std::int32_t>(*number) : fallback;
}

// GB2312/GBK bytes cut at a character boundary.
std::string CutGbkBytes(const std::string& gbk, std::size_t maxBytes) {
    std::size_t at = 0;
    while (at < gbk.size()) {
        // A byte from 0x81 up leads a two-byte character. With maxBytes 5 and three such
        // characters, at goes to 2 and then 4, and the third is left out whole instead of being
        // split.
        const std::size_t width = static_cast<unsigned char>(gbk[at]) >= 0x81 && at + 1 < gbk.size() ? 2 : 1;
        if (at + width > maxBytes)
            break;
        at += width;
    }
    return gbk.substr(0, at);
}

}  // namespace

// The limit counts GBK bytes, not UTF-8 bytes, hence the conversion there and back.
std::string CutChannelName(const std::string& utf8, std::size_t maxBytes) {
    return GbkToUtf8(CutGbkBytes(Utf8ToGbk(utf8), maxBytes));
}

ChannelFileResult ParseChannelFile(std::span<const std::uint8_t> bytes) {
    ChannelFileResult result;
    ChannelTable& table = result.table;
    ChannelEntry current;   // carries its values from one entry to the next
    int lastIndex = -1;
    CByteReader reader(bytes);
    for (int lineNumber = 1; !reader.atEnd(); ++lineNumber) {
        std::string line;
        while (!reader.atEnd()) {
            const char c = static_cast<char>(reader.u8());
            if (c == '\n')
                break;
            // The rest of an overlong line is still consumed, so it is dropped and not taken for a
            // line of its own.
            if (line.size() < kChannelLineMaxChars)
                line.push_back(c);
        }
        // A line is text: it ends at a NUL byte as at its line end.
        if (const std::size_t nul = line.find('\0'); nul != std::string::npos)
            line.resize(nul);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 3 || line[0] != '#')
            continue;
        const std::string key = line.substr(1, 2);
        if (key == "--") {
            // current is not reset, so an entry that leaves out a line takes the value of the one
            // before. Entries past kChannelTableSize are dropped.
            if (static_cast<int>(table.entries.size()) < kChannelTableSize)
                table.entries.push_back(current);
            continue;
        }
        if (key != "Na" && key != "Fr" && key != "Sy" && key != "Mo" && key != "Le" && key != "Fc" && key != "La")
            continue;
        const std::size_t colon = line.find(':');
        // A known key without a colon rejects the whole file: entries already read are discarded
        // and the line is reported, counted from 1.
        if (colon == std::string::npos) {
            result.ok = false;
            result.errorLine = lineNumber;
            result.table = ChannelTable();
            return result;
        }
        const std::string value = line.substr(colon + 1);
        if (key == "Na") {
            // GBK trail bytes start at 0x40, above all the blanks, so splitting by bytes cannot
            // cut a character in two.
            const std::string word = ReadWord(value);
            if (!word.empty())
                current.name = GbkToUtf8(CutGbkBytes(word, kChannelNameMaxBytes));
        } else if (key == "Fr") {
            Take(value, current.frequencyKHz, 0, kChannelFrequencyMaxKHz, 730000);
        } else if (key == "Sy") {
            Take(value, current.symbolRate, 0, kChannelSymbolRateMax, 6875);
        } else if (key == "Mo") {
            Take(value, current.modulation, 0, kChannelModulationMax, 2);
        } else if (key == "Le") {
            Take(value, current.level, 0, kChannelLevelMax, 0);
        } else if (key == "Fc") {
            Take(value, current.accuracy, 0, kChannelAccuracyMax, 0);
        } else {
            // Checked here only against the largest table, because the real number of entries is
            // known only after the last line.
            Take(value, lastIndex, 0, kChannelTableSize - 1, -1);
        }
    }
    // A last index past the table names no channel.
    table.lastIndex = lastIndex < static_cast<int>(table.entries.size()) ? lastIndex : -1;
    return result;
}

std::string FormatChannelFile(const ChannelTable& table) {
    std::string out = kHeader;
    char line[96];
    for (const ChannelEntry& e : table.entries) {
        out += "#Name:" + CutGbkBytes(Utf8ToGbk(e.name), kChannelNameMaxBytes) + "\n";
        std::snprintf(line, sizeof line, "#Freq:%d\n#Symb:%d\n#Modu:%d\n#Level:%d\n#Fcorr:%d\n#--\n\n",
                      static_cast<int>(e.frequencyKHz), static_cast<int>(e.symbolRate),
                      static_cast<int>(e.modulation), static_cast<int>(e.level), static_cast<int>(e.accuracy));
        out += line;
    }
    std::snprintf(line, sizeof line, "#LastIndex:%d\n", table.lastIndex);
    out += line;
    return out;
}

ChannelFileResult ReadChannelFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ParseChannelFile(bytes);
}

int WriteChannelFile(const std::filesystem::path& path, const ChannelTable& table) {
    const std::string bytes = FormatChannelFile(table);
    // The full content is written beside the old file and then takes its place, so a failed write
    // leaves the old file as it was. The suffix is appended to the whole name: list.txt gives
    // list.txt.new.
    std::filesystem::path temporary = path;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return -1;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing brings out a write error, such as a full disk, while it can still be reported;
        // the stream's destructor would swallow it.
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return -1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return -1;
    }
    return 0;
}
