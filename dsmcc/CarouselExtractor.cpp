/*
 * Writes the directories and files of an object carousel into a folder on disk. CPlanner first
 * walks the bindings and lists what to create; RunPlan then makes the folders, rebuilds each
 * needed module from the transport stream file and cuts the files out of its data. Blocks are read
 * again from the file at the packet offsets noted earlier, so that file must still be there and
 * unchanged. Whatever is left out goes into the shared report with its reason, and only entries
 * marked as failures make the result incomplete. Entry 0 of the planned folders stands for the
 * root and must exist before the walk starts.
 */
#include "dsmcc/CarouselExtractor.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dsmcc/CarouselService.h"
#include "psisi/Crc32.h"

namespace {

constexpr int kPacketSize = 188;

// An owned file descriptor.
class CFd {
public:
    CFd() = default;
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() { Reset(); }
    // The source is left with -1, so that just one owner closes the descriptor.
    CFd(CFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CFd& operator=(CFd&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    // Closes, reporting a failed close.
    bool Close() {
        // The descriptor is given up before the close, so the destructor does not close the same
        // number again even when this close fails. An empty CFd counts as closed without error.
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    void Reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// Reads errno, so it has to be called before another system call can change it.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string Hex16(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value & 0xFFFF);
    return text;
}

// A name from the stream without its terminating zero byte.
std::span<const std::uint8_t> WithoutTerminator(std::span<const std::uint8_t> name) {
    // Drops one zero byte at most: "ab" with two zeros keeps one of them, and IsSafePathComponent
    // then refuses the name.
    if (!name.empty() && name.back() == 0)
        return name.first(name.size() - 1);
    return name;
}

// A child folder of `parent`, made when asked; never through a link.
CFd OpenFolder(int parent, const std::string& name, bool create, std::string& error) {
    // A folder that is already there is fine, which lets a second extraction reuse it. If the name
    // belongs to a plain file or a link instead, the openat below fails.
    if (create && ::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
        error = Errno("cannot create folder");
        return CFd();
    }
    CFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid())
        error = Errno("cannot open folder");
    return fd;
}

// write may take only part of the data, so the loop goes on from where it stopped, and it tries
// again after a signal. On false, errno still holds the cause for the caller.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// `path` serves only the report; folders are opened through `components`. RunPlan sets `failed`,
// and the files of such a folder are then skipped.
struct PlannedDir {
    std::vector<std::string> components;   // from the target folder
    std::string path;
    bool failed = false;
};

// `dir` is an index into the planner's folder list and not a pointer, because that list grows
// during the walk.
struct PlannedFile {
    std::size_t dir = 0;
    std::string name;
    std::string path;
    int moduleId = 0;
    std::string keyText;
};

// The tree walk: what to create and what to write, with every entry that
// is left out and why.
class CPlanner {
public:
    CPlanner(const COcCarousel& carousel, CExtractReport& report) : m_carousel(carousel), m_report(report) {}

    // Goes depth first and knows a directory by its module id and object key together. The caller
    // must have put the entry `dirIndex` into `dirs`. That entry is looked up afresh for each
    // binding, since the recursion through AddDirectory can move the vector's contents.
    void Walk(const CBiopDirectory& directory, int moduleId, std::size_t dirIndex, int depth) {
        const std::pair<int, std::string> self(moduleId, directory.objectKeyText);
        m_visited.insert(self);
        m_ancestors.push_back(self);
        std::set<std::string> names;
        for (const auto& binding : directory.bindings) {
            const auto raw = binding->GetNameBytes();
            const std::string shown = dirs[dirIndex].path + "/" + PrintableName(WithoutTerminator(raw));
            std::string reason;
            // The raw bytes are tested and not the text form, which would hide anything behind an
            // inner zero byte.
            if (!IsSafePathComponent(raw, reason)) {
                Skip(shown, "unsafe name: " + reason, false);
                continue;
            }
            const auto bytes = WithoutTerminator(raw);
            const std::string name(bytes.begin(), bytes.end());
            // The first binding of a name wins, whatever its kind: a file "x" behind a stream "x"
            // is left out. The comparison is by exact bytes without the terminator, so "a" and "A"
            // are two names.
            if (!names.insert(name).second) {
                Skip(shown, "duplicate name in its directory", false);
                continue;
            }
            if (binding->IsFile()) {
                // Whether the file object exists is not asked here; RunPlan finds that out once
                // the module is rebuilt.
                files.push_back({dirIndex, name, shown, binding->GetModuleId(), binding->GetObjectKeyText()});
            } else if (binding->IsDirectory()) {
                AddDirectory(*binding, name, shown, dirIndex, depth);
            } else {
                const std::string kind = binding->GetKindText();
                const std::span<const std::uint8_t> kindBytes(reinterpret_cast<const std::uint8_t*>(kind.data()),
                                                              kind.size());
                Skip(shown, "binding of kind \"" + PrintableName(kindBytes) + "\" is not a file or directory", false);
            }
        }
        m_ancestors.pop_back();
    }

    // An empty result means the module exists, is not abandoned and is complete; RunPlan relies on
    // this before it uses the module pointer. The fault is tested before completeness so that it
    // is reported instead of a block count.
    std::string MissingModuleReason(int moduleId) const {
        const COcModule* module = m_carousel.FindModule(static_cast<std::uint16_t>(moduleId));
        if (!module)
            return "module " + Hex16(moduleId) + " not announced";
        if (module->IsAbandoned())
            return "module " + Hex16(moduleId) + " unusable: " + module->Fault();
        if (!module->IsComplete())
            return "module " + Hex16(moduleId) + " incomplete (" + std::to_string(module->blocksAnalysed) + " of " +
                   std::to_string(module->BlockCount()) + " blocks)";
        return {};
    }

    // `failure` separates entries left out by rule, such as unsafe or duplicate names, from
    // content that should have been written. Only the latter turns the result into
    // EXTRACT_INCOMPLETE.
    void Skip(const std::string& path, const std::string& reason, bool failure) {
        m_report.skipped.push_back({path, reason});
        if (failure)
            ++m_report.failures;
    }

    // The directories above the walk's root (from the service gateway), so
    // that a binding back to one of them is cut like any loop.
    void SeedAncestors(int moduleId, const std::string& keyText) {
        const CBiopDirectory* gateway = m_carousel.ServiceGateway();
        if (!gateway)
            return;
        std::set<std::pair<int, std::string>> seen;
        std::vector<std::pair<int, std::string>> chain;
        // The directory itself is left out of the seeds because Walk adds it. For a chain G, A, B
        // and an extraction of B, G and A are seeded, so a binding in B that leads back to A is
        // cut instead of copying A below B.
        if (FindChain(*gateway, {m_carousel.gatewayModuleId, m_carousel.gatewayKeyText}, {moduleId, keyText}, seen,
                      chain))
            for (const auto& link : chain)
                if (link != std::make_pair(moduleId, keyText))
                    m_ancestors.push_back(link);
    }

    std::vector<PlannedDir> dirs;
    std::vector<PlannedFile> files;

private:
    // Depth-first search from the gateway. On success `chain` holds the path including the wanted
    // directory; on failure it is as it was before the call. `seen` lets each directory be entered
    // once, which ends the search in a carousel with loops.
    bool FindChain(const CBiopDirectory& directory, const std::pair<int, std::string>& self,
                   const std::pair<int, std::string>& wanted, std::set<std::pair<int, std::string>>& seen,
                   std::vector<std::pair<int, std::string>>& chain) {
        if (!seen.insert(self).second || chain.size() >= EXTRACT_MAX_DEPTH)
            return false;
        chain.push_back(self);
        if (self == wanted)
            return true;
        for (const auto& binding : directory.bindings) {
            if (!binding->IsDirectory())
                continue;
            const std::pair<int, std::string> target(binding->GetModuleId(), binding->GetObjectKeyText());
            // The cast gives null both for an object that is not found and for one that is no
            // directory, so either is passed over.
            const auto* child = dynamic_cast<const CBiopDirectory*>(m_carousel.FindObject(target.first, target.second));
            if (child && FindChain(*child, target, wanted, seen, chain))
                return true;
        }
        chain.pop_back();
        return false;
    }

    void AddDirectory(const CBiopBinding& binding, const std::string& name, const std::string& shown,
                      std::size_t parent, int depth) {
        const std::pair<int, std::string> target(binding.GetModuleId(), binding.GetObjectKeyText());
        // Tested before m_visited, because the ancestors met in this walk are in both and would
        // otherwise get the less exact reason.
        if (std::find(m_ancestors.begin(), m_ancestors.end(), target) != m_ancestors.end()) {
            Skip(shown, "directory refers to itself or to an ancestor", false);
            return;
        }
        // A directory bound under two names is written once only, under the name the walk meets
        // first.
        if (m_visited.count(target)) {
            Skip(shown, "directory already extracted under another name", false);
            return;
        }
        // The root of the walk has depth 0, so folders down to level EXTRACT_MAX_DEPTH itself are
        // still made.
        if (depth + 1 > EXTRACT_MAX_DEPTH) {
            Skip(shown, "directories nested too deep", true);
            return;
        }
        const auto* child = dynamic_cast<const CBiopDirectory*>(m_carousel.FindObject(target.first, target.second));
        if (!child) {
            // A usable module gives an empty reason, which leaves the object itself as the thing
            // missing.
            std::string reason = MissingModuleReason(target.first);
            Skip(shown, reason.empty() ? "directory object not found" : reason, true);
            return;
        }
        PlannedDir dir;
        dir.components = dirs[parent].components;
        dir.components.push_back(name);
        dir.path = shown;
        // Added before the recursion, so a parent stands ahead of its children in `dirs`. The
        // folder loop of RunPlan needs that order.
        dirs.push_back(std::move(dir));
        Walk(*child, target.first, dirs.size() - 1, depth + 1);
    }

    const COcCarousel& m_carousel;
    CExtractReport& m_report;
    std::set<std::pair<int, std::string>> m_visited;
    std::vector<std::pair<int, std::string>> m_ancestors;
};

// Opens a planned folder from the target folder, component by component.
CFd OpenPlannedFolder(int root, const PlannedDir& dir, std::string& error) {
    // A duplicate, because `current` closes its descriptor when it moves on, and the caller's root
    // must stay open. Going one component at a time applies O_NOFOLLOW to every level; a single
    // open of the joined path would check only the last.
    CFd current(::dup(root));
    if (!current.Valid()) {
        error = Errno("cannot open folder");
        return CFd();
    }
    for (const std::string& component : dir.components) {
        CFd next = OpenFolder(current.Get(), component, false, error);
        if (!next.Valid())
            return CFd();
        current = std::move(next);
    }
    return current;
}

int RunPlan(const COcCarousel& carousel, CPlanner& plan, int root, const std::string& tsPath, CExtractReport& report,
            CExtractProgress* progress) {
    if (progress)
        progress->filesPlanned = static_cast<int>(plan.files.size());
    // Folders first, parents before children, so that empty ones exist too.
    for (std::size_t i = 1; i < plan.dirs.size(); ++i) {
        // Starts behind entry 0, whose folder is already open as `root`. Each later entry came
        // from AddDirectory and has at least one component, so taking the last one off is valid.
        PlannedDir& dir = plan.dirs[i];
        std::string error;
        PlannedDir parent;
        parent.components.assign(dir.components.begin(), dir.components.end() - 1);
        CFd parentFd = OpenPlannedFolder(root, parent, error);
        CFd made = parentFd.Valid() ? OpenFolder(parentFd.Get(), dir.components.back(), true, error) : CFd();
        if (!made.Valid()) {
            dir.failed = true;
            plan.Skip(dir.path, error, true);
            continue;
        }
        // Counts folders that already existed as well as new ones.
        ++report.folders;
    }

    // Files by module, each module rebuilt once.
    std::vector<int> moduleOrder;
    // Files in modules 7, 3 and 7 give the order 7, 3, and module 7 is rebuilt once for its files
    // 0 and 2. `data` is reused, so it holds one module at a time.
    std::map<int, std::vector<std::size_t>> byModule;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        auto& list = byModule[plan.files[i].moduleId];
        if (list.empty())
            moduleOrder.push_back(plan.files[i].moduleId);
        list.push_back(i);
    }
    const CBlockReader reader(tsPath);
    std::vector<std::uint8_t> data;
    for (int moduleId : moduleOrder) {
        const std::vector<std::size_t>& wanted = byModule[moduleId];
        // One reason serves all files of the module: when the module cannot be had, each of them
        // is skipped with the same text.
        std::string reason = plan.MissingModuleReason(moduleId);
        const COcModule* module = carousel.FindModule(static_cast<std::uint16_t>(moduleId));
        if (reason.empty() && !reader.IsOpen())
            reason = "the transport stream file cannot be read again";
        // Reached only with an empty reason, which means FindModule has found the module.
        if (reason.empty() && !RebuildModule(*module, reader, data, reason))
            reason = "module " + Hex16(moduleId) + ": " + reason;
        for (std::size_t index : wanted) {
            if (progress)
                ++progress->filesHandled;
            const PlannedFile& file = plan.files[index];
            if (!reason.empty()) {
                plan.Skip(file.path, reason, true);
                continue;
            }
            if (plan.dirs[file.dir].failed) {
                plan.Skip(file.path, "its folder could not be made", true);
                continue;
            }
            const auto* object = dynamic_cast<const CBiopFile*>(module->FindObject(file.keyText));
            if (!object) {
                plan.Skip(file.path, "file object not found in module " + Hex16(moduleId), true);
                continue;
            }
            // Both offsets count in the module's data after inflation: a message at 1000 with its
            // content at 44 starts at 1044.
            const std::uint64_t start = object->nModuleOffset + object->nContentOffset;
            // The first test makes the subtraction valid, and subtracting avoids a sum that could
            // wrap. With 1500 bytes of data and a start of 1044, up to 456 bytes are accepted.
            if (start > data.size() || object->content_length > data.size() - start) {
                plan.Skip(file.path, "file content lies outside its module", true);
                continue;
            }
            std::string error;
            // Opened for each file and closed again at the end of the pass, so the number of open
            // descriptors does not grow with the tree.
            CFd folder = OpenPlannedFolder(root, plan.dirs[file.dir], error);
            if (!folder.Valid()) {
                plan.Skip(file.path, error, true);
                continue;
            }
            // Made afresh: a second extraction gives the same files.
            CFd out(::openat(folder.Get(), file.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                             0644));
            if (!out.Valid()) {
                plan.Skip(file.path, Errno("cannot create file"), true);
                continue;
            }
            std::string writeError;
            if (!WriteAll(out.Get(), data.data() + start, object->content_length))
                writeError = Errno("cannot write file");
            // Closes in either case, since Close stands first in the condition. A failed close
            // counts as a failed write, because some file systems report a write error only then;
            // an earlier write error keeps its own text.
            if (!out.Close() && writeError.empty())
                writeError = Errno("cannot write file");
            // The partial file is removed, so that it is not taken for an extracted one.
            if (!writeError.empty()) {
                plan.Skip(file.path, writeError, true);
                ::unlinkat(folder.Get(), file.name.c_str(), 0);
                continue;
            }
            report.files.push_back({file.path, object->content_length});
            report.bytes += object->content_length;
        }
    }
    // The failures of the walk are in the same report and count too. Nothing here resets the
    // report, so the caller should pass a fresh one.
    return report.failures > 0 ? EXTRACT_INCOMPLETE : EXTRACT_OK;
}

CFd OpenTarget(const std::string& folder, std::string& error) {
    // The error code is not looked at, because the open below decides whether the folder can be
    // used. The target itself may be a link, unlike the folders made beneath it.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    CFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid())
        error = Errno("cannot open the target folder");
    return fd;
}

}  // namespace

// `reason` is set only when the result is false. One terminating zero is allowed, so "a" followed
// by a zero passes while a zero between two letters does not. Bytes from 0x80 up pass, which
// leaves names in UTF-8 usable.
bool IsSafePathComponent(std::span<const std::uint8_t> name, std::string& reason) {
    const auto bytes = WithoutTerminator(name);
    if (bytes.empty()) {
        reason = "empty name";
        return false;
    }
    if (bytes.size() > 255) {
        reason = "name longer than 255 bytes";
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text == "." || text == "..") {
        reason = "name \"" + std::string(text) + "\"";
        return false;
    }
    for (std::uint8_t byte : bytes) {
        if (byte == '/' || byte == '\\') {
            reason = "name contains a path separator";
            return false;
        }
        // Tested ahead of the control characters, which would otherwise catch it under a less
        // exact reason.
        if (byte == 0) {
            reason = "name contains a zero byte";
            return false;
        }
        if (byte < 0x20 || byte == 0x7F) {
            reason = "name contains a control character";
            return false;
        }
    }
    return true;
}

// The backslash is escaped too, so an escape cannot be confused with the same characters in a
// name: a line feed shows as \x0a and a backslash as \x5c.
std::string PrintableName(std::span<const std::uint8_t> name) {
    std::string text;
    for (std::uint8_t byte : name) {
        if (byte < 0x20 || byte == 0x7F || byte == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        } else {
            text.push_back(static_cast<char>(byte));
        }
    }
    return text;
}

// --- CBlockReader ---

CBlockReader::CBlockReader(const std::string& tsPath) { m_fd = ::open(tsPath.c_str(), O_RDONLY | O_CLOEXEC); }

CBlockReader::~CBlockReader() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CBlockReader::ReadBlock(const CDdbSection& ddb, std::vector<std::uint8_t>& blockData, std::string& error) const {
    // The 12-bit length field can ask for up to 4095 + 3 = 4098 bytes, two more than fit here,
    // hence the size test further down.
    std::array<std::uint8_t, 4096> section{};
    // Three bytes are enough to read the section length; after that `need` becomes the whole
    // section.
    std::size_t have = 0, need = 3;
    for (std::size_t i = 0; i < ddb.aPacketOffsets.size() && have < need; ++i) {
        std::uint8_t packet[kPacketSize];
        const std::int64_t offset = ddb.aPacketOffsets[i];
        // pread leaves the file position alone, so the order of reads does not matter. A short
        // read at the end of the file is refused as well.
        if (::pread(m_fd, packet, kPacketSize, static_cast<off_t>(offset)) != kPacketSize) {
            error = "packet at offset " + std::to_string(offset) + " cannot be read";
            return false;
        }
        // Sync byte and PID are checked again because the file may have changed since the offsets
        // were noted.
        if (packet[0] != 0x47 || (((packet[1] & 0x1F) << 8) | packet[2]) != ddb.nPid) {
            error = "packet at offset " + std::to_string(offset) + " is not of the carousel's PID";
            return false;
        }
        int pos = ddb.nSectionStart;
        if (i > 0) {
            // With an adaptation field the payload begins behind it: a field length of 10 gives 5
            // + 10 = 15, without one it is 4. A packet that has no payload is passed over.
            const int afc = (packet[3] >> 4) & 3;
            pos = (afc & 2) ? 5 + packet[4] : 4;
            if ((packet[1] & 0x40) != 0)
                ++pos;   // the pointer_field; the section's tail follows it
            if ((afc & 1) == 0)
                continue;
        }
        // Can run twice in one packet: first for what is missing of the three length bytes, then
        // for the rest once `need` has grown. Those three bytes may also be split between two
        // packets.
        while (pos < kPacketSize && have < need) {
            const std::size_t take = std::min<std::size_t>(need - have, static_cast<std::size_t>(kPacketSize - pos));
            std::memcpy(section.data() + have, packet + pos, take);
            have += take;
            pos += static_cast<int>(take);
            if (need == 3 && have == 3) {
                // A length field of 0x3FD is 1021, which makes a section of 1024 bytes.
                need = static_cast<std::size_t>((section[1] & 0x0F) << 8 | section[2]) + 3;
                if (need > section.size()) {
                    error = "section too long";
                    return false;
                }
            }
        }
    }
    // Twelve bytes are the least a section of this form can have: 8 of header and 4 of CRC_32.
    if (have < need || need < 12) {
        error = "section cut short in the file";
        return false;
    }
    const std::span<const std::uint8_t> bytes(section.data(), need);
    if (CheckSectionCrc(bytes, static_cast<int>(need) - 3) != 0) {
        error = "block " + std::to_string(ddb.blockNumber) + " fails its CRC_32 in the file";
        return false;
    }
    // A good CRC does not show that this is the block wanted, so module, version and block number
    // are compared too.
    CDdbSection again(ddb.nPid);
    if (again.Parse(bytes) != 0 || again.moduleId != ddb.moduleId || again.moduleVersion != ddb.moduleVersion ||
        again.blockNumber != ddb.blockNumber) {
        error = "the file no longer holds block " + std::to_string(ddb.blockNumber);
        return false;
    }
    const auto data = again.BlockData(bytes);
    blockData.assign(data.begin(), data.end());
    return true;
}

// Joins the blocks in the order of ddbSections, so that list must be complete and sorted by block
// number. `error` says why when the result is false.
bool RebuildModule(const COcModule& module, const CBlockReader& reader, std::vector<std::uint8_t>& data,
                   std::string& error) {
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> block;
    for (const auto& ddb : module.ddbSections) {
        if (!reader.ReadBlock(*ddb, block, error))
            return false;
        // Cuts padding behind the last block: with a moduleSize of 10000 and blocks of 4066 bytes,
        // two blocks give 8132 and the third adds 1868.
        const std::size_t room = module.moduleSize > raw.size() ? module.moduleSize - raw.size() : 0;
        raw.insert(raw.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(std::min(room, block.size())));
    }
    if (raw.size() != module.moduleSize) {
        error = "blocks give " + std::to_string(raw.size()) + " of " + std::to_string(module.moduleSize) + " bytes";
        return false;
    }
    // moduleSize is the size as sent, so the check above comes before inflation; original_size is
    // the size expected after it.
    if (const CCompressedModuleDescriptor* compressed = module.Compression())
        return InflateModule(raw, compressed->original_size, data, error);
    data = std::move(raw);
    return true;
}

// --- CCarouselExtractor ---

CCarouselExtractor::CCarouselExtractor(const CCarouselService& service, std::string tsPath)
    : m_service(service), m_tsPath(std::move(tsPath)) {}

int CCarouselExtractor::ExtractCarousel(const std::string& folder, CExtractReport& report) {
    const COcCarousel* carousel = m_service.pObjectCarousel.get();
    const CBiopDirectory* gateway = carousel ? carousel->ServiceGateway() : nullptr;
    if (!gateway)
        return EXTRACT_NOT_FOUND;
    // Opened only as a test, before the target is made, so that a missing stream file leaves no
    // empty folder behind. RunPlan opens its own reader.
    if (!CBlockReader(m_tsPath).IsOpen())
        return EXTRACT_NO_TS_FILE;
    std::string error;
    CFd root = OpenTarget(folder, error);
    if (!root.Valid()) {
        report.skipped.push_back({"/", error});
        ++report.failures;
        return EXTRACT_NO_TARGET;
    }
    CPlanner plan(*carousel, report);
    // Entry 0 has no components and an empty path, so the names directly below the gateway are
    // shown as "/name".
    plan.dirs.push_back({});
    plan.Walk(*gateway, carousel->gatewayModuleId, 0, 0);
    return RunPlan(*carousel, plan, root.Get(), m_tsPath, report, m_pProgress);
}

int CCarouselExtractor::ExtractDirectory(int moduleId, const std::string& keyText, std::span<const std::uint8_t> name,
                                         const std::string& folder, CExtractReport& report) {
    const COcCarousel* carousel = m_service.pObjectCarousel.get();
    // Null also when the key belongs to an object that is no directory.
    const auto* directory =
        carousel ? dynamic_cast<const CBiopDirectory*>(carousel->FindObject(moduleId, keyText)) : nullptr;
    if (!directory)
        return EXTRACT_NOT_FOUND;
    std::string reason;
    if (!IsSafePathComponent(name, reason)) {
        report.skipped.push_back({"/" + PrintableName(WithoutTerminator(name)), "unsafe name: " + reason});
        return EXTRACT_NO_TARGET;
    }
    if (!CBlockReader(m_tsPath).IsOpen())
        return EXTRACT_NO_TS_FILE;
    std::string error;
    CFd chosen = OpenTarget(folder, error);
    const auto bytes = WithoutTerminator(name);
    const std::string component(bytes.begin(), bytes.end());
    // The named folder becomes the root of the plan, so the planned components start below it and
    // only the shown paths carry its name.
    CFd root = chosen.Valid() ? OpenFolder(chosen.Get(), component, true, error) : CFd();
    if (!root.Valid()) {
        report.skipped.push_back({"/" + component, error});
        ++report.failures;
        return EXTRACT_NO_TARGET;
    }
    // Counted here because RunPlan leaves out entry 0.
    ++report.folders;
    CPlanner plan(*carousel, report);
    PlannedDir top;
    top.path = "/" + component;
    plan.dirs.push_back(std::move(top));
    // Must come before Walk, which tests every directory binding against these ancestors.
    plan.SeedAncestors(moduleId, keyText);
    plan.Walk(*directory, moduleId, 0, 0);
    return RunPlan(*carousel, plan, root.Get(), m_tsPath, report, m_pProgress);
}
