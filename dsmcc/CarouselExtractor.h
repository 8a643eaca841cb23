#pragma once
// Writes the directories and files of an object carousel under a chosen
// folder: the whole carousel (its service gateway) into the folder itself,
// or one directory into <folder>/<directory name>/. Each module is rebuilt
// once, from its DDB sections read again from the analysed TS file, and all
// its wanted files are written from it in one pass.
//
// Names from the stream become path components only when they are safe
// (IsSafePathComponent); folders and files are opened relative to the
// target folder and never through a link, so nothing is written outside
// it. Every entry that is not written is reported with its reason.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CCarouselService;
class COcModule;
class CDdbSection;

struct CExtractedFile {
    std::string path;   // "/dir/name", relative to the target folder
    std::uint64_t size = 0;
};

struct CSkippedEntry {
    std::string path;   // as far as it is known, non-printable bytes as \xNN
    std::string reason;
};

struct CExtractReport {
    std::vector<CExtractedFile> files;
    std::vector<CSkippedEntry> skipped;
    std::uint64_t bytes = 0;
    int folders = 0;
    // Entries that should have been written and were not (folder, open,
    // write, missing module or block); hostile names are skipped, not failed.
    int failures = 0;
};

inline constexpr int EXTRACT_OK = 0;
inline constexpr int EXTRACT_NO_TS_FILE = -1;
inline constexpr int EXTRACT_NO_TARGET = -2;
inline constexpr int EXTRACT_NOT_FOUND = -3;
inline constexpr int EXTRACT_INCOMPLETE = -4;   // some entries failed; see the report

// Directories nested deeper than this are skipped.
inline constexpr int EXTRACT_MAX_DEPTH = 64;

// True when `name` (a binding's id bytes, one terminating zero byte
// allowed) can be a path component; else false with the reason.
bool IsSafePathComponent(std::span<const std::uint8_t> name, std::string& reason);
// The name for messages: control and non-ASCII-safe bytes as \xNN.
std::string PrintableName(std::span<const std::uint8_t> name);

// Re-reads DDB sections from the analysed TS file.
class CBlockReader {
public:
    explicit CBlockReader(const std::string& tsPath);
    ~CBlockReader();
    CBlockReader(const CBlockReader&) = delete;
    CBlockReader& operator=(const CBlockReader&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The blockData of the DDB, read from its packets; false (and why) when
    // the file no longer gives the same intact section.
    bool ReadBlock(const CDdbSection& ddb, std::vector<std::uint8_t>& blockData, std::string& error) const;

private:
    int m_fd = -1;
};

// A module's data as its files see it (inflated when compressed), rebuilt
// from the file. False (and why) when a block is missing or broken.
bool RebuildModule(const COcModule& module, const CBlockReader& reader, std::vector<std::uint8_t>& data,
                   std::string& error);

// How far an extraction has come, read by a progress display on another
// thread while the extraction writes it.
struct CExtractProgress {
    std::atomic<int> filesPlanned{0};
    std::atomic<int> filesHandled{0};   // written or skipped
};

class CCarouselExtractor {
public:
    CCarouselExtractor(const CCarouselService& service, std::string tsPath);
    // Counts files as they are handled (none by default; not owned).
    void SetProgress(CExtractProgress* progress) { m_pProgress = progress; }

    // The whole carousel into `folder` (made when missing).
    int ExtractCarousel(const std::string& folder, CExtractReport& report);
    // The directory object (module, key) into <folder>/<name>/.
    int ExtractDirectory(int moduleId, const std::string& keyText, std::span<const std::uint8_t> name,
                         const std::string& folder, CExtractReport& report);

private:
    const CCarouselService& m_service;
    std::string m_tsPath;
    CExtractProgress* m_pProgress = nullptr;
};
