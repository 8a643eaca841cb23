/*
 * Records the device's stream from the capture ring into a new .ts file, or sets the same ring up
 * for live decoding, where no file is written. Start prepares the ring, pauses the engine and
 * launches the threads: a writer that empties the ring (file captures), a finisher that waits for
 * the stop, and a short-lived one that sends the filter commands. They meet in the engine's
 * byCaptureState: 0 free, 2 capturing, 1 stopping. A stop comes from RequestStop, from the writer
 * at its limit or from a lost link, and the finisher then winds everything down in a fixed order.
 */
#include "core/CaptureWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "core/AnalyzerEngine.h"
#include "core/DeviceLink.h"
#include "core/TsAnalyzer.h"

namespace {

// Longest single wait on a semaphore or event, and so about how late a stop flag or a lost link is
// noticed.
constexpr long kSemaphoreSliceMs = 100;
// Shown when the capture file cannot be written (a full disk, a lost drive).
constexpr const char* kWriteFailed = "采集文件写入失败，采集已停止。";
// Unit of the progress count: 20480000 received bytes are reported as 20.
constexpr std::int64_t kMegabyte = 1024000;
// Used twice: as the smallest ring Start allocates, and as the slots kept in reserve when the
// writer decides whether a capture fits in the ring.
constexpr std::int32_t kRingModeLeadSlots = 8;
constexpr int kMaxNameSuffix = 100000;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The filter kind: the record mode for a capture to file, the PID pair for a live playback.
int FilterKind(const CaptureSettings& settings, std::int16_t decodeSource) {
    // A decode source below 0 means a capture to file; live playback uses kind 0, the PID pair,
    // whatever the record mode says.
    return decodeSource < 0 ? settings.recordMode : 0;
}

}  // namespace

// Puts the local month, day and time into the name. On 5 March at 14:07:09, "rec_DATE_TIME" gives
// "rec_0305_140709.ts", "rec.ts" gives "rec0305_140709.ts" and "rec" gives the same. Only the last
// DATE_TIME is replaced.
std::string CaptureFileName(const std::string& pattern, const std::tm& t) {
    char stamp[32];
    // The remainders keep each field at two digits, so the stamp has a fixed length of 11
    // characters and fits the buffer.
    std::snprintf(stamp, sizeof stamp, "%02d%02d_%02d%02d%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100,
                  t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
    static const std::string kToken = "DATE_TIME";
    const std::size_t at = pattern.rfind(kToken);
    if (at != std::string::npos) {
        std::string name = pattern.substr(0, at) + stamp + pattern.substr(at + kToken.size());
        if (name.size() < 3 || name.compare(name.size() - 3, 3, ".ts") != 0)
            name += ".ts";
        return name;
    }
    if (pattern.size() >= 3 && pattern.compare(pattern.size() - 3, 3, ".ts") == 0)
        return pattern.substr(0, pattern.size() - 3) + stamp + ".ts";
    return pattern + stamp + ".ts";
}

// Opens a file that did not exist before and stores its name in taken. When "a.ts" exists it tries
// "a_1.ts", then "a_2.ts" and so on. On failure it returns null with errno set and leaves taken as
// it was. The caller owns the file.
std::FILE* CreateNewFile(const std::string& name, std::string& taken) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    // A dot in a folder name, or one that starts the file name as in "/rec/.ts", does not count as
    // an extension; the suffix then goes at the very end.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    for (int suffix = 0; suffix < kMaxNameSuffix; ++suffix) {
        const std::string candidate = suffix == 0 ? name : stem + "_" + std::to_string(suffix) + extension;
        // O_EXCL makes the test for existence and the creation one step, so a file that another
        // process creates at the same moment is never overwritten.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        std::FILE* file = ::fdopen(fd, "wb");
        if (!file) {
            // close and unlink may change errno, so the reason of the fdopen failure is kept for
            // the caller.
            const int error = errno;
            ::close(fd);
            ::unlink(candidate.c_str());
            errno = error;
            return nullptr;
        }
        taken = candidate;
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

// Finds the first 0x47 that is repeated 188 or 204 bytes later and returns its offset, at most
// 203. Without a match it returns -1 with packetSize 188. A lone 0x47 in the payload is passed
// over because nothing repeats it at either distance.
int FindFirstPacketStart(const std::uint8_t* data, std::size_t size, int& packetSize) {
    packetSize = 188;
    for (std::size_t i = 0; i < 204 && i < size; ++i) {
        if (data[i] != 0x47)
            continue;
        const bool at188 = i + 188 < size && data[i + 188] == 0x47;
        const bool at204 = i + 204 < size && data[i + 204] == 0x47;
        if (at188 || at204) {
            // When both distances match, 204 wins.
            packetSize = at204 ? 204 : 188;
            return static_cast<int>(i);
        }
    }
    return -1;
}

CCapture::CCapture(CDeviceLink& link) : m_link(link), m_engine(link.Engine()) {}

CCapture::~CCapture() {
    // Without the stop, the join would wait for a finisher that nobody has told to end.
    if (m_running.load())
        RequestStop();
    JoinAll();
}

void CCapture::JoinAll() {
    for (std::thread* t : {&m_filter, &m_writer, &m_finisher})
        if (t->joinable())
            t->join();
}

void CCapture::WaitForEnd() { JoinAll(); }

std::string CCapture::FileName() const {
    std::lock_guard lock(m_mutex);
    return m_fileName;
}

void CCapture::RequestStop() {
    // State 1 comes first: the writer then stops storing slots but goes on taking them until the
    // finisher sets bStop.
    m_engine.byCaptureState = 1;
    m_engine.pCaptureStop->Set();
}

CaptureSettings CurrentCaptureSettings(const CAnalyzerEngine& engine) {
    return {engine.strCapturePath, engine.nCaptureLimit, engine.byRecordMode};
}

// Returns 0 once the capture runs, 1 when the writer could not open its file or found no usable
// ring, and -1 when the capture is refused or does not start. The call blocks for a second or
// more, up to about 4.5 seconds longer while the writer gets ready.
int CCapture::Start(std::int16_t videoPid, std::int16_t audioPid, std::int32_t slotCount,
                    const CaptureSettings* settings) {
    CAnalyzerEngine& e = m_engine;
    const bool live = e.nDecodeSource.load() >= 0;
    if (m_running.load() || (!live && e.nDataDirection.load() != 0) || e.byCaptureState.load() != 0)
        return -1;
    // Threads of an earlier capture may have ended without being joined, and assigning to a
    // std::thread that is still joinable ends the program.
    JoinAll();
    // The settings are copied before any thread starts, so later changes to the engine's fields do
    // not reach a running capture.
    m_settings = settings ? *settings : CurrentCaptureSettings(e);
    RING_BUFFER_* ring = e.pCaptureRing.get();
    if (!ring)
        return -1;
    if (slotCount <= 0)
        slotCount = live ? (videoPid > 0 ? LIVE_RING_SLOTS_AV : LIVE_RING_SLOTS_AUDIO) : CAPTURE_RING_SLOTS;
    // The data thread hands a slot over from its fourth on and holds n - 2
    // at most: fewer slots would leave writer and data thread waiting on each other.
    slotCount = std::max(slotCount, kRingModeLeadSlots);
    ring->nSlotSize = LIVE_SLOT_SIZE;
    if (!ring->Allocate(slotCount, live))
        return -1;
    ring->CreateSemaphores(0, slotCount - 2);
    ring->bStop = 0;
    ring->nReadIndex = 0;
    ring->nWriteIndex = 0;
    m_writerResult = 0;
    m_bytesWritten = 0;
    m_finished = false;
    m_running = true;

    e.Pause();
    m_link.Sleep(1000);
    if (live) {
        e.byCaptureState = 2;
    } else {
        {
            // Set before the thread exists; set afterwards, it could overwrite the false of a
            // writer that failed at once, and the finisher would wait forever.
            std::lock_guard lock(m_mutex);
            m_writerActive = true;
        }
        m_writer = std::thread([this] { WriteCaptureFile(); });
    }
    // The writer answers by moving the state to 2 or by leaving a result; 30 checks of 150 ms
    // bound the wait.
    for (int check = 0; check < 30 && e.byCaptureState.load() == 0 && m_writerResult.load() == 0; ++check)
        m_link.Sleep(150);
    if (e.byCaptureState.load() == 0) {
        if (m_writer.joinable())
            m_writer.join();
        ring->Free();
        e.Resume();
        m_running = false;
        return m_writerResult.load() == 1 ? 1 : -1;
    }
    m_finisher = std::thread([this] { FinishCapture(); });
    // Data is let in only now, when the writer is ready and the finisher is listening for the
    // stop.
    e.pDataStart->Set();
    m_filter = std::thread([this, videoPid, audioPid] { SetCaptureFilter(videoPid, audioPid); });
    return 0;
}

void CCapture::MarkWriterDone() {
    {
        // Changed under the mutex, so the finisher cannot miss the notice between testing the flag
        // and going to sleep.
        std::lock_guard lock(m_mutex);
        m_writerActive = false;
    }
    m_writerCv.notify_all();
}

int CCapture::WriteCaptureFile() {
    CAnalyzerEngine& e = m_engine;
    RING_BUFFER_* ring = e.pCaptureRing.get();
    const std::time_t now = m_nameClock ? m_nameClock() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string pattern = CaptureFileName(m_settings.path, local);
    std::string name = pattern;
    FilePtr file(CreateNewFile(pattern, name));
    {
        std::lock_guard lock(m_mutex);
        // The name really taken, which may carry a suffix, is published before state 2 lets Start
        // return.
        m_fileName = name;
    }
    if (!file || !ring || !ring->HasMemory() || !ring->pSemFilled) {
        EnginePostFileError(1, 1);
        m_writerResult = 1;
        MarkWriterDone();
        return 1;
    }
    // This releases the wait in Start.
    e.byCaptureState = 2;
    ring->nReadIndex = 0;
    const std::int32_t slots = ring->nSlotCount;
    const std::int64_t slotSize = ring->nSlotSize;
    const std::int64_t limit = m_settings.limit;
    // A capture kept in the ring gives no slot back (its slots are written
    // at the end), so the data thread fills each slot once and then waits.
    // It runs a few slots ahead of the count kept here (it signals from its
    // fourth slot on): the limit must be reached while free slots are left.
    const bool direct = limit > static_cast<std::int64_t>(slots - kRingModeLeadSlots) * slotSize;
    std::int64_t received = 0;
    std::int64_t written = 0;
    int packetSize = 188;
    bool started = false;
    bool writeFailed = false;
    bool firstSlot = true;

    for (;;) {
        bool got = false;
        while (!(got = ring->pSemFilled->Wait(kSemaphoreSliceMs)))
            if (ring->bStop.load())
                break;
        if (!got || ring->bStop.load())
            break;
        const std::uint8_t* slot = ring->Slot(ring->nReadIndex.load());
        if (direct && e.byCaptureState.load() == 2 && !writeFailed) {
            std::int64_t from = 0;
            // Only the first slot is searched for a packet start; the bytes before it are dropped.
            // If none is found, the slot is written whole and 188 is assumed.
            if (!started) {
                const int start = FindFirstPacketStart(slot, static_cast<std::size_t>(slotSize), packetSize);
                from = start < 0 ? 0 : start;
                started = true;
            }
            const std::size_t n = static_cast<std::size_t>(slotSize - from);
            if (std::fwrite(slot + from, 1, n, file.get()) != n)
                writeFailed = true;
            else
                written += static_cast<std::int64_t>(n);
            m_bytesWritten = written;
            if (m_slotWrittenHook)
                m_slotWrittenHook();
        }
        received += slotSize;
        // Despite the name, the value runs from 0 to 10000: half of the limit gives 5000. A limit
        // of 0 or less counts as reached with the first slot.
        const std::int64_t permille = limit > 0 ? std::min<std::int64_t>(received * 10000 / limit, 10000) : 10000;
        EnginePostProgress(ProgressWord(PROGRESS_CAPTURE, static_cast<std::uint32_t>(received / kMegabyte)),
                           static_cast<std::intptr_t>(permille));
        if (firstSlot) {
            EnginePostProgress(ProgressWord(PROGRESS_CAPTURE_START), 0);
            firstSlot = false;
        }
        // Testing for state 2 makes the writer signal the stop once. The loop does not end here;
        // it keeps draining slots until bStop is set.
        if ((received >= limit || writeFailed) && e.byCaptureState.load() == 2) {
            e.byCaptureState = 1;
            e.pCaptureStop->Set();
        }
        ring->nReadIndex = (ring->nReadIndex.load() + 1) % slots;
        if (direct)
            ring->pSemFree->Release(1);
    }

    // The data thread may still be receiving into the ring until it sees the stop.
    m_link.WaitDataSideIdle();
    if (!direct && !writeFailed) {
        // The last slot may reach past the limit, so the excess is left out.
        const std::int64_t total = std::min(limit, received);
        int start = 0;
        if (total > 0) {
            start = FindFirstPacketStart(ring->Slot(0), static_cast<std::size_t>(std::min(total, slotSize)), packetSize);
            if (start < 0) {
                start = 0;
                packetSize = 188;
            }
        }
        // Whole packets only: the capture ends on the last packet received whole.
        std::int64_t bytes = total - start;
        // Example: 1000 bytes with the first packet at 10 leave 990; with 188-byte packets 50 more
        // go, and 940 bytes, five packets, are written.
        bytes -= bytes > 0 ? bytes % packetSize : 0;
        if (bytes > 0) {
            const auto n = static_cast<std::size_t>(bytes);
            // One write covers all slots, which relies on their lying back to back in memory from
            // slot 0.
            if (std::fwrite(ring->Slot(0) + start, 1, n, file.get()) != n)
                writeFailed = true;
            else
                written = bytes;
        }
    }
    // The slots end anywhere in a packet (a slot is no whole number of
    // 204-byte packets): the part of the last packet goes, and no padding
    // makes up a packet the device never sent.
    if (!writeFailed && written % packetSize != 0) {
        written -= written % packetSize;
        // Buffered bytes must reach the file before the cut, or closing it would write them after
        // the new end.
        if (std::fflush(file.get()) != 0 || ::ftruncate(::fileno(file.get()), static_cast<off_t>(written)) != 0)
            writeFailed = true;
    }
    // release keeps the smart pointer from closing the file a second time. The result counts
    // because the last buffered bytes may fail only here.
    if (std::fclose(file.release()) != 0)
        writeFailed = true;
    m_bytesWritten = written;
    ring->FreeMemory();
    if (writeFailed)
        EngineShowMessage(kWriteFailed);
    m_writerResult = writeFailed ? 2 : 0;
    // Comes last, since the finisher destroys the semaphores once the writer is marked done.
    MarkWriterDone();
    return 0;
}

void CCapture::SetCaptureFilter(std::int16_t videoPid, std::int16_t audioPid) {
    CAnalyzerEngine& e = m_engine;
    const int kind = FilterKind(m_settings, e.nDecodeSource.load());
    // Each half carries its own PID (0xFFFF: none), so an audio-only pair keeps its audio PID.
    if (videoPid < 0 && audioPid < 0)
        e.dwPidPair = 0;
    else
        e.dwPidPair = static_cast<std::uint32_t>(audioPid < 0 ? 0xFFFF : audioPid) << 16 |
                      static_cast<std::uint32_t>(videoPid < 0 ? 0xFFFF : videoPid);
    const std::int16_t on = kind == 0 ? SUB_FILTER_PAIR_ON : (kind == 2 ? SUB_FILTER_LIST_ON : SUB_FILTER_RAW_ON);
    if (m_link.RunSubCommand(on) == 0)
        m_link.RunSubCommand(SUB_STREAM_CONTROL, 8);
    // Command words are built from the engine's fields, so a parameter left here would slip into a
    // later command.
    e.nSubParam = 0;
}

// Undoes SetCaptureFilter in reverse: stream control first, then the filter-off command that
// matches the kind switched on.
void CCapture::SendCaptureEnd(std::int16_t decodeSource) {
    CAnalyzerEngine& e = m_engine;
    const int kind = FilterKind(m_settings, decodeSource);
    m_link.RunSubCommand(SUB_STREAM_CONTROL, 7);
    e.nSubParam = 0;
    m_link.Sleep(200);
    const std::int16_t off = kind == 0 ? SUB_FILTER_PAIR_OFF : (kind == 2 ? SUB_FILTER_LIST_OFF : SUB_FILTER_RAW_OFF);
    m_link.RunSubCommand(off);
    m_link.Sleep(1500);
}

// Runs for file and live captures alike. The order matters: stop the device's filter, end the
// writer's loop, wait for both users of the ring, drop the semaphores, and only then free the
// state for the next capture.
void CCapture::FinishCapture() {
    CAnalyzerEngine& e = m_engine;
    // A link that ends meanwhile ends the capture as a stop would.
    while (!e.pCaptureStop->Wait(kSemaphoreSliceMs))
        if (!e.bConnected.load())
            break;
    e.Analyzer(0).bSkipPidPoll = 1;
    EnginePostState(STATE_SHOW_SAVED, 0);
    m_link.RunSubCommand(SUB_FILTER_FINISH);
    m_link.Sleep(220);
    RING_BUFFER_* ring = e.pCaptureRing.get();
    // This is what ends the writer's loop, even when no further slot arrives.
    if (ring)
        ring->bStop = 1;
    m_link.Sleep(1000);
    SendCaptureEnd(e.nDecodeSource.load());
    m_link.Sleep(500);
    // Neither the data thread nor the writer may still use the semaphores.
    m_link.WaitDataSideIdle();
    {
        std::unique_lock lock(m_mutex);
        // A live capture never sets the flag in Start, so it passes here at once.
        m_writerCv.wait(lock, [this] { return !m_writerActive; });
    }
    if (ring) {
        ring->pSemFilled.reset();
        ring->pSemFree.reset();
    }
    m_link.Sleep(2000);
    e.Resume();
    e.byCaptureState = 0;
    EnginePostProgress(ProgressWord(PROGRESS_DONE), 0);
    if (e.nInputKind.load() == 0 && e.bConnected.load())
        e.QueueCommand(CMD_START_INPUT);
    e.dwTsTriggerHits = 0;
    m_finished = true;
    // Cleared last: until then Start refuses a new capture, although the state is already back at
    // 0.
    m_running = false;
}
