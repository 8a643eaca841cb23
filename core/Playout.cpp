/*
 * Feeds a recorded transport stream file to the device through the file analyser's playout ring.
 * StartPlayout creates the semaphores, starts the reader thread, lets the ring fill up and only
 * then starts the device; ReadPlayoutFile runs on that thread, taking a free slot, filling it and
 * passing it on. StopPlayout works in the order device, reader, semaphores. The ring's bStop ends
 * the reader, and m_readerDone with m_readerResult tells StartPlayout how it fared.
 */
#include "core/Playout.h"

#include <cstdio>
#include <memory>

#include "core/AnalyzerEngine.h"
#include "core/DeviceLink.h"
#include "core/TsAnalyzer.h"

namespace {

// The longest the reader waits before it looks at bStop again, so a stop is noticed even when no
// slot comes free.
constexpr long kSemaphoreSliceMs = 100;
constexpr std::int64_t kSeekStep = 2048000000;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool SeekTo(std::FILE* f, std::int64_t offset) {
    // Large offsets in two steps, as a 32-bit seek needs; harmless with 64-bit offsets.
    if (offset >= kSeekStep)
        return fseeko(f, kSeekStep, SEEK_SET) == 0 && fseeko(f, offset - kSeekStep, SEEK_CUR) == 0;
    return fseeko(f, offset, SEEK_SET) == 0;
}

}  // namespace

int ReadPlayoutFile(CTsAnalyzer& a, bool loop) {
    if (a.bBusy.load())
        return -1;
    CAnalyzerEngine& e = a.Engine();
    RING_BUFFER_* ring = a.pPlayoutRing.get();
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(a.strFile.c_str(), "rb"));
    if (!file || !ring || !ring->HasMemory() || !ring->pSemFilled || !ring->pSemFree) {
        EnginePostFileError(1, 1);
        return 1;
    }
    std::int64_t size = 0;
    if (fseeko(file.get(), 0, SEEK_END) == 0)
        size = ftello(file.get());
    a.nBytesDone = 0;
    a.nFileSize = size;
    g_nFilePosition = 0;
    a.bBusy = 1;
    const std::int64_t start = e.nPlayoutStart;
    // Only playout mode loops back to the chosen start offset; in other modes the first pass
    // begins there and later passes at byte 0.
    const std::int64_t loopStart = e.nMode.load() == MODE_PLAYOUT ? start : 0;
    SeekTo(file.get(), start);
    const std::int32_t slots = ring->nSlotCount;
    const std::size_t slotSize = static_cast<std::size_t>(ring->nSlotSize);
    bool first = true;
    for (;;) {
        bool got = false;
        while (!(got = ring->pSemFilled->Wait(kSemaphoreSliceMs)))
            if (ring->bStop.load())
                break;
        if (!got || ring->bStop.load())
            break;
        std::uint8_t* slot = ring->Slot(ring->nWriteIndex.load());
        std::size_t filled = std::fread(slot, 1, slotSize, file.get());
        bool ended = false;
        // A short read goes on from the loop point inside the same slot, so the seam leaves no
        // gap: with 1000-byte slots and 400 bytes left, 600 more come from the loop point.
        while (filled < slotSize) {
            // A file with nothing to read from the loop point would spin for ever.
            if (!loop || !SeekTo(file.get(), loopStart)) {
                ended = true;
                break;
            }
            const std::size_t more = std::fread(slot + filled, 1, slotSize - filled, file.get());
            if (more == 0) {
                ended = true;
                break;
            }
            filled += more;
        }
        a.nBytesDone += static_cast<std::int64_t>(filled);
        if (ended && filled == 0)
            break;
        ring->nWriteIndex = (ring->nWriteIndex.load() + 1) % slots;
        // The first slot is filled without a release, so the filled count stays one behind and the
        // sender cannot catch up with the newest slot.
        if (!first)
            ring->pSemFree->Release(1);
        first = false;
        if (ended)
            break;
    }
    a.bBusy = 0;
    return 0;
}

CPlayout::CPlayout(CDeviceLink& link) : m_link(link) {}

CPlayout::~CPlayout() {
    if (m_running.load())
        StopPlayout();
    if (m_reader.joinable()) {
        CTsAnalyzer& file = m_link.Engine().Analyzer(1);
        if (file.pPlayoutRing)
            file.pPlayoutRing->bStop = 1;
        m_reader.join();
    }
}

int CPlayout::SendPlayoutStart() { return m_link.RunSubCommand(SUB_PLAYOUT_START); }
int CPlayout::SendPlayoutStop() { return m_link.RunSubCommand(SUB_PLAYOUT_STOP); }

int CPlayout::StartPlayout() {
    CAnalyzerEngine& e = m_link.Engine();
    CTsAnalyzer& file = e.Analyzer(1);
    RING_BUFFER_* ring = file.pPlayoutRing.get();
    if (m_running.load() || !ring || !ring->HasMemory() || ring->nSlotCount < 2)
        return -1;
    if (m_reader.joinable())
        m_reader.join();
    const std::int32_t slots = ring->nSlotCount;
    // With 400 slots the reader can fill 399 and then waits, so nWriteIndex cannot come round to
    // nReadIndex before the sender frees a slot.
    ring->CreateSemaphores(slots - 1, 0);
    e.Pause();
    ring->bStop = 0;
    ring->nWriteIndex = 0;
    ring->nReadIndex = 0;
    EnginePostState(STATE_SHOW_ONLY, STATE_PLAYOUT);
    m_readerDone = false;
    m_readerResult = 0;
    m_reader = std::thread([this, &file] {
        // The result is stored before the done flag, so a thread that sees m_readerDone set also
        // sees the final result.
        m_readerResult = ReadPlayoutFile(file, true);
        m_readerDone = true;
    });
    // With 400 slots prefill is 390, and the wait ends at a count of 389 because the first slot
    // was never released. It lasts at most 20 steps of 200 ms, about 4 seconds.
    const std::int32_t prefill = slots > 10 ? slots - 10 : slots - 1;
    for (int step = 0; step < 20; ++step) {
        if (m_readerDone.load() && m_readerResult.load() != 0)
            break;
        if (ring->pSemFree->Count() >= prefill - 1 || (m_readerDone.load() && ring->pSemFree->Count() > 0))
            break;
        m_link.Sleep(200);
    }
    if (m_readerDone.load() && m_readerResult.load() != 0) {
        // No file, no playout: nothing of an empty ring goes to the device.
        ring->bStop = 1;
        m_reader.join();
        ring->pSemFilled.reset();
        ring->pSemFree.reset();
        e.Resume();
        EnginePostState(STATE_SHOW_SAVED, 0);
        EnginePostProgress(ProgressWord(PROGRESS_DONE), 0);
        return m_readerResult.load() == 1 ? 1 : -1;
    }
    m_running = true;
    m_link.RunSubCommand(SUB_STREAM_CONTROL, 0);
    e.nSubParam = 0;
    if (e.nDataDirection.load() == 0)
        e.nDataDirection = 1;
    e.pDataStart->Set();
    m_link.Sleep(2800);
    SendPlayoutStart();
    return 0;
}

void CPlayout::StopPlayout() {
    CAnalyzerEngine& e = m_link.Engine();
    CTsAnalyzer& file = e.Analyzer(1);
    RING_BUFFER_* ring = file.pPlayoutRing.get();
    SendPlayoutStop();
    m_link.Sleep(1100);
    if (ring)
        ring->bStop = 1;
    for (int step = 0; step < 30 && file.bBusy.load(); ++step)
        m_link.Sleep(200);
    if (m_reader.joinable())
        m_reader.join();
    m_link.Sleep(1000);
    // The semaphores may go only once the data side is idle, since its thread may still be using
    // them.
    m_link.WaitDataSideIdle();
    if (ring) {
        ring->pSemFilled.reset();
        ring->pSemFree.reset();
    }
    m_running = false;
    EnginePostState(STATE_SHOW_SAVED, 0);
    EnginePostProgress(ProgressWord(PROGRESS_DONE), 0);
}
