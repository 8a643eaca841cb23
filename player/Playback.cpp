/*
 * Plays one transport stream, from a file or from a ring that the caller fills, and keeps a single
 * process-wide playback behind the C functions at the end. In file mode a reader thread fills ring
 * slots; in both modes a decoder thread walks the packets in them, and the demultiplexer calls
 * back into CPlayback with video and audio bytes. A further thread plays the sound when there is
 * any. The end of the packet loop is signalled before the reader frees the ring, and the last of
 * the counted threads to finish signals the end of the playback.
 */
#include "player/Playback.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "player/AudioDecode.h"
#include "player/AudioOut.h"
#include "player/VideoDecode.h"
#include "player/VideoOut.h"

namespace {

constexpr long kSlotWaitMs = 100;

// The box blocks the calling thread until it is dismissed. With the environment variable set,
// whatever its value, the text goes to stderr alone.
void ShowPlayerMessage(const char* text) {
    std::fprintf(stderr, "Velin Player: %s\n", text);
    if (!std::getenv("VELIN_NO_MESSAGE_BOX"))
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Velin Player", text, nullptr);
}

}  // namespace

// The record must not be null and has to outlive the threads, which read and write it while they
// run. A null file name becomes an empty string.
CPlayback::CPlayback(DECODE_PARAM_* param)
    : m_pParam(param), m_bFileMode(param->nSource == DECODE_SOURCE_FILE), m_strFile(param->strFile ? param->strFile : "") {
    m_state.bUnpaced = std::getenv("VELIN_UNPACED") != nullptr;
}

// Joins before the members go away; destroying a std::thread that is still joinable would
// terminate the program.
CPlayback::~CPlayback() { Abort(); }

int CPlayback::Start() {
    if (m_bFileMode) {
        m_state.g_nFileSize = 0;
        // Opened here to report a missing file to the caller and to measure it; the reader thread
        // opens the file again for itself. A failed seek leaves the size at 0.
        std::FILE* file = std::fopen(m_strFile.c_str(), "rb");
        if (!file) {
            ShowPlayerMessage("无法打开文件!");
            return DECODE_WORK_FAILED;
        }
        if (std::fseek(file, 0, SEEK_END) == 0) {
            long long size = ftello(file);
            m_state.g_nFileSize = size > 0 ? size : 0;
        }
        std::fclose(file);
        if (startFileDecoding() != 0)
            return DECODE_WORK_FAILED;
    } else if (startLiveDecoding() != 0) {
        return DECODE_WORK_FAILED;
    }
    m_pParam->fFill = 0.5f;
    return DECODE_WORK_STARTED;
}

int CPlayback::startFileDecoding() {
    auto ring = std::make_unique<RING_BUFFER_>(FILE_RING_SLOTS, FILE_SLOT_SIZE);
    if (!ring->Allocate(FILE_RING_SLOTS, true))
        return 1;
    ring->CreateSemaphores(0, 2);
    m_slotLength.assign(FILE_RING_SLOTS, 0);
    m_slotLast.assign(FILE_RING_SLOTS, 0);
    m_pFileRing = std::move(ring);
    m_pRing = m_pFileRing.get();
    m_pParam->pRing = m_pRing;
    m_state.pRingStop = &m_pRing->bStop;
    // Set before the threads start, because a thread that fails at once already counts itself
    // down.
    m_nThreadsRunning = 2;
    m_reader = std::thread(&CPlayback::fileReaderThread, this);
    m_decoder = std::thread(&CPlayback::decoderThread, this);
    return 0;
}

int CPlayback::startLiveDecoding() {
    m_pRing = m_pParam->pRing;
    // The live ring belongs to the caller, so its memory, semaphores and sizes have to be in place
    // before the decoder thread starts.
    if (!m_pRing || !m_pRing->HasMemory() || !m_pRing->pSemFilled || !m_pRing->pSemFree || m_pRing->nSlotSize <= 0 ||
        m_pRing->nSlotCount <= 0)
        return 1;
    m_state.pRingStop = &m_pRing->bStop;
    m_nThreadsRunning = 1;
    m_decoder = std::thread(&CPlayback::decoderThread, this);
    return 0;
}

void CPlayback::ThreadEnded() {
    if (--m_nThreadsRunning == 0)
        m_allEnded.Set();
}

bool CPlayback::WaitEnded(long timeoutMs) {
    // A count of zero answers without looking at the event, so repeated calls work whatever state
    // the event is in.
    if (m_nThreadsRunning == 0)
        return true;
    return m_allEnded.Wait(timeoutMs);
}

void CPlayback::Join() {
    if (m_reader.joinable())
        m_reader.join();
    if (m_decoder.joinable())
        m_decoder.join();
}

// Joining the reader first does not deadlock: it waits for m_loopDone, which the decoder thread
// sets both after its loop and after a failed set-up.
void CPlayback::Abort() {
    m_state.bAbort = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_decoder.joinable())
        m_decoder.join();
}

// Waits in steps of 100 ms so that a stop is noticed even when nobody releases the semaphore.
// False means a stop, not a timeout.
bool CPlayback::WaitForSlot(CSemaphore* semaphore) {
    while (!m_state.bAbort && !m_pRing->bStop) {
        if (semaphore->Wait(kSlotWaitMs))
            return true;
    }
    return false;
}

void CPlayback::fileReaderThread() {
    RING_BUFFER_& ring = *m_pRing;
    std::FILE* file = std::fopen(m_strFile.c_str(), "rb");
    if (!file) {
        ShowPlayerMessage("无法打开文件!");
        ring.bStop = 1;
    } else {
        std::int32_t slot = 0;
        ring.nWriteIndex = 0;
        m_state.g_nFileConsumed = 0;
        for (;;) {
            // The wait can succeed just because stopExit released the semaphore to wake this
            // thread, so the flag is looked at again before a slot is written.
            if (!WaitForSlot(ring.pSemFree.get()) || ring.bStop)
                break;
            std::uint8_t* data = ring.Slot(slot);
            std::size_t got = 0;
            // fread may return less than asked, so the slot is filled until a read gives nothing.
            // A file whose size is an exact multiple of the slot size ends with one more slot of
            // length 0, marked last.
            while (got < static_cast<std::size_t>(ring.nSlotSize)) {
                std::size_t n = std::fread(data + got, 1, static_cast<std::size_t>(ring.nSlotSize) - got, file);
                if (n == 0)
                    break;
                got += n;
            }
            // The last piece of the file goes on with its real length.
            const bool last = got < static_cast<std::size_t>(ring.nSlotSize);
            // Length and end mark have to be stored before pSemFilled is released, since the
            // decoder thread reads them as soon as it gets the slot.
            m_slotLength[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(got);
            m_slotLast[static_cast<std::size_t>(slot)] = last ? 1 : 0;
            if (++slot >= ring.nSlotCount)
                slot = 0;
            ring.nWriteIndex = slot;
            ring.pSemFilled->Release();
            if (last)
                break;
        }
        std::fclose(file);
    }
    // The ring is freed only once the input loop has let go of it.
    while (!m_loopDone.Wait(kSlotWaitMs)) {
    }
    ring.bStop = 1;
    // The program stops reading the ring once it sees the pointer cleared;
    // the ring's own record stays until the next playback, so a read that
    // raced with the clear finds its fields still there.
    m_pParam->pRing = nullptr;
    ring.Free();
    ThreadEnded();
}

void CPlayback::OnVideoBytes(const std::uint8_t* from, const std::uint8_t* to) {
    if (m_pVideo)
        m_pVideo->decodeVideo(from, to);
}

// Runs on the decoder thread, called back during the packet walk. With audio disabled the bytes
// are dropped here, so nothing queues up without an output thread to play it.
void CPlayback::OnAudioBytes(const std::uint8_t* from, const std::uint8_t* to) {
    if (!m_pAudio || !m_state.g_bAudioEnabled)
        return;
    if (m_state.g_nAudioMode == AUDIO_MODE_AC3)
        m_pAudio->decodeAc3(from, to);
    else if (m_state.g_nAudioMode == AUDIO_MODE_MPEG)
        m_pAudio->decodeMpegAudio(from, to);
}

void CPlayback::OnVideoPts(std::uint32_t pts) {
    if (m_pVideo)
        m_pVideo->TagPicture(pts);
}

void CPlayback::decoderThread() {
    DECODE_PARAM_& param = *m_pParam;
    PlayerState& s = m_state;
    // Any stream id other than 0 and the AC3 one is taken as MPEG audio. The mode is settled here,
    // before the demultiplexer is built with it.
    s.g_nAudioMode = param.byAudioStreamId == STREAM_ID_AC3 ? AUDIO_MODE_AC3
                     : param.byAudioStreamId != 0          ? AUDIO_MODE_MPEG
                                                           : AUDIO_MODE_NONE;
    s.g_bAudioSetupPending = true;
    s.g_bAudioEnabled = param.nPlay != 0;
    param.nStatus = 0;
    s.g_fInputFill = 0.5f;
    s.g_nLastDrawTick = 0;
    s.g_fFillHigh = 0.76f;
    s.g_fFillLow = 0.24f;
    s.bHasVideo = param.byVideoStreamId != 0;

    // A failed set-up ends the thread silently; in file mode it also stops
    // the reader, which then frees the ring.
    auto setupFailed = [&] {
        // The reader waits for m_loopDone even after a stop, so both the flag and the event are
        // needed to let it finish.
        if (m_bFileMode)
            m_pRing->bStop = 1;
        m_loopDone.Set();
        ThreadEnded();
    };

    std::unique_ptr<VoInstance> videoOut;
    if (param.byVideoStreamId != 0) {
        videoOut = voDrivers()[0].open();
        if (!videoOut)
            return setupFailed();
    }
    std::unique_ptr<AoInstance> audioOut;
    if (param.byAudioStreamId != 0) {
        audioOut = aoDrivers()[0].open();
        if (!audioOut)
            return setupFailed();
    }
    // Created even without a video stream, in which case it gets a null output.
    auto video = std::make_unique<CVideoDecoder>(s, videoOut.get());
    if (!video->Ok())
        return setupFailed();
    std::unique_ptr<CAudioDecoder> audio;
    if (s.g_nAudioMode != AUDIO_MODE_NONE) {
        audio = std::make_unique<CAudioDecoder>(s, audioOut.get());
        if (!audio->Ok())
            return setupFailed();
    }
    s.g_nPcmInFlight = 0;
    s.g_nFramePeriod = 0;

    // The output thread runs only when there is audio to play.
    std::thread audioThread;
    // A negative audio pid switches audio off although the decoder object exists. When nPlay is 0
    // neither branch runs and the flag stays false from above.
    if (param.nAudioPid < 0 || !audio)
        s.g_bAudioEnabled = false;
    else if (s.g_bAudioEnabled)
        audioThread = std::thread(&CAudioDecoder::audioOutThread, audio.get());

    m_pVideo = video.get();
    m_pAudio = audio.get();
    // Pacing by audio needs a running output thread, so the pointer stays unset when there is
    // none.
    if (audioThread.joinable())
        s.pAudioPacing = audio.get();
    tsPacketLoop();
    s.pAudioPacing = nullptr;
    s.pRingStop = nullptr;  // the ring may go away from now on
    m_pVideo = nullptr;
    m_pAudio = nullptr;
    // In file mode this allows the reader to free the ring, so it comes after the loop has
    // returned and pRingStop has been cleared.
    m_loopDone.Set();

    // Teardown: the output thread is told to end and joined before anything
    // it uses goes away.
    s.g_bAudioEnabled = false;
    if (audio)
        audio->WakeOutput();
    if (audioThread.joinable())
        audioThread.join();
    param.nStatus.fetch_and(~DECODE_STATUS_RUNNING);
    // The record is not touched after this.
    video.reset();
    if (videoOut)
        videoOut->Close();
    videoOut.reset();
    // The decoders were given raw pointers to their outputs, so each decoder is destroyed before
    // its output is closed and deleted.
    audio.reset();
    if (audioOut)
        audioOut->Close();
    audioOut.reset();
    ThreadEnded();
}

int CPlayback::tsPacketLoop() {
    RING_BUFFER_& ring = *m_pRing;
    DECODE_PARAM_& param = *m_pParam;
    PlayerState& s = m_state;
    CPesDemux demux(s.g_nAudioMode, param.byVideoStreamId, *this);
    CTsPacketWalker walker(param.nVideoPid, param.nAudioPid, demux);

    s.g_nFileConsumed = 0;
    const std::uint8_t* pos = ring.pSlots;
    // The read index counts from 1: value 1 means slot 0, and a value above nSlotCount means the
    // last slot has been done.
    ring.nReadIndex = 1;
    // Room in front of slot 0 for the unfinished packet of the last slot.
    const std::ptrdiff_t spare = ring.pBase && ring.pBase.get() <= ring.pSlots ? ring.pSlots - ring.pBase.get() : 0;

    auto stopExit = [&] {
        // Released on both sides of the flag: a producer woken by the first release may test bStop
        // too early and wait again, and the second one wakes it with the flag already set.
        if (ring.pSemFree)
            ring.pSemFree->Release();
        ring.bStop = 1;
        if (ring.pSemFree)
            ring.pSemFree->Release();
        return 0;
    };

    // Live input takes the filled semaphore once, to wait for the first data; after that the loop
    // follows the producer by its write index.
    if (!m_bFileMode && !WaitForSlot(ring.pSemFilled.get()))
        return stopExit();

    for (;;) {
        const std::int32_t slot = ring.nReadIndex - 1;
        if (m_bFileMode) {
            if (!WaitForSlot(ring.pSemFilled.get()))
                return stopExit();
        } else {
            // Never read the slot that the producer is still filling.
            while (ring.nWriteIndex.load() == slot) {
                if (s.StopRequested())
                    return stopExit();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        param.nStatus.fetch_or(DECODE_STATUS_RUNNING);
        if (s.StopRequested())
            return stopExit();

        const std::int32_t length =
            m_bFileMode ? m_slotLength[static_cast<std::size_t>(slot)] : ring.nSlotSize;
        const bool last = m_bFileMode && m_slotLast[static_cast<std::size_t>(slot)];
        const std::uint8_t* slotEnd = ring.Slot(slot) + length;
        // pos is not reset to the start of the slot. It may still point at the unfinished packet
        // of the previous one, which the walk then reads on across the boundary.
        if (pos > slotEnd)
            pos = slotEnd;
        pos = walker.Walk(pos, slotEnd, &ring.bStop);
        s.stats.nPacketsSeen = walker.PacketsSeen();
        s.stats.nSyncLosses = walker.SyncLosses();
        if (s.StopRequested())
            return stopExit();
        ++s.stats.nSlotsProcessed;
        s.stats.nBytesProcessed += static_cast<std::uint64_t>(length);

        ring.nReadIndex += 1;
        if (!m_bFileMode) {
            std::int32_t d = ring.nWriteIndex - ring.nReadIndex;
            if (d < 0)
                d += ring.nSlotCount;
            const float fill = static_cast<float>(d) / static_cast<float>(ring.nSlotCount);
            param.fFill = fill;
            const bool videoOnly = param.nAudioPid < 0;
            if (fill < 0.2f) {
                // A longer frame period uses up input more slowly. The cast truncates, so a fill
                // of 0.05 adds 3 and 0.15 adds 2, until the period is 20 or more above nominal.
                if (videoOnly && s.g_nFramePeriod < s.g_nNominalPeriod + 20)
                    s.g_nFramePeriod += 3 - static_cast<unsigned>(10 * fill);
                if (fill < 0.1f)
                    param.nStatus.fetch_or(DECODE_STATUS_INPUT_ALARM);
            } else if (fill > 0.8f) {
                // The mirror case: a fill of 0.95 takes off 3 and 0.85 takes off 2. Stopping at 6
                // keeps the unsigned period from passing zero, as the lowest result is 7 - 3 = 4.
                if (videoOnly && s.g_nFramePeriod > s.g_nNominalPeriod - 20 && s.g_nFramePeriod > 6)
                    s.g_nFramePeriod -= 3 - static_cast<unsigned>(10 * (1 - fill));
                if (fill > 0.94f)
                    param.nStatus.fetch_or(DECODE_STATUS_INPUT_ALARM);
            }
            s.g_fInputFill = fill;
        }
        if (ring.nReadIndex > ring.nSlotCount) {
            // The last slot is done: its unfinished packet continues in front of slot 0.
            const std::ptrdiff_t tail = slotEnd - pos;
            // With a tail of 100 bytes, pos becomes pSlots - 100 and the next walk sees the packet
            // in one piece. A tail larger than the spare room is dropped and reading restarts at
            // slot 0.
            if (tail > 0 && tail <= spare) {
                std::memmove(ring.pSlots - tail, pos, static_cast<std::size_t>(tail));
                pos = ring.pSlots - tail;
            } else {
                pos = ring.pSlots;
            }
            ring.nReadIndex = 1;
        }
        if (m_bFileMode) {
            s.g_nFileConsumed += length;
            if (last) {
                // No later packet will complete the last picture, so the video decoder is flushed
                // before the wait for the queued sound.
                if (m_pVideo)
                    m_pVideo->Flush();
                // The playback ends once what is queued has been heard; a
                // stop by the user does not wait.
                if (m_pAudio)
                    m_pAudio->PlayOut([&s] { return s.StopRequested(); });
                ring.bStop = 1;
                ring.pSemFree->Release();
                return 0;
            }
        }
        // Given back after the tail has been copied, so that in file mode the reader cannot
        // overwrite those bytes first.
        ring.pSemFree->Release();
    }
}

// ---- process-wide player ----

namespace {
std::mutex g_playerMutex;
std::unique_ptr<CPlayback> g_pPlayback;
}  // namespace

// The pointer leads into the current playback and is valid until decoderWork replaces it; the lock
// covers just the lookup.
const PlayerStats* LastPlaybackStats() {
    std::lock_guard lock(g_playerMutex);
    return g_pPlayback ? &g_pPlayback->State().stats : nullptr;
}

// The mutex is held during the wait, so decoderWork and finiDll on other threads are held up for
// as long. Without a playback the answer is true.
bool LastPlaybackEnded(long timeoutMs) {
    std::lock_guard lock(g_playerMutex);
    return !g_pPlayback || g_pPlayback->WaitEnded(timeoutMs);
}

extern "C" {

DECODE_PARAM_* g_pDecPar = nullptr;

int initDll() { return 0; }

int finiDll() {
    // The program frees the record after this: make sure no thread of the
    // library can still touch it. 1 when they have not ended in time.
    std::lock_guard lock(g_playerMutex);
    if (!g_pPlayback)
        return 0;
    if (!g_pPlayback->WaitEnded(PREVIOUS_PLAYBACK_WAIT_MS))
        return 1;
    // Joined but not deleted, so LastPlaybackStats still works afterwards.
    g_pPlayback->Join();
    return 0;
}

int decoderWork() {
    std::lock_guard lock(g_playerMutex);
    if (g_pPlayback) {
        // A new playback waits (bounded) for the previous one's threads.
        if (!g_pPlayback->WaitEnded(PREVIOUS_PLAYBACK_WAIT_MS))
            return DECODE_WORK_FAILED;
        // The destructor joins the old threads, so none of them runs beside the new playback. It
        // is gone even if the new start then fails.
        g_pPlayback.reset();
    }
    DECODE_PARAM_* param = g_pDecPar;
    if (!param)
        return DECODE_WORK_FAILED;
    auto playback = std::make_unique<CPlayback>(param);
    int result = playback->Start();
    // Stored whatever Start returned, so the statistics then belong to this attempt and not to the
    // one before.
    g_pPlayback = std::move(playback);
    return result;
}

}  // extern "C"
