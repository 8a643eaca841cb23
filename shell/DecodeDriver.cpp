// The program's side of A/V playback and of a capture from the device.
//
// Threads: StartDecode, StopDecode and StartCapture run on the GUI thread.
// A playback's monitor thread owns the playback record from decoderWork
// until finiDll has seen every thread of the library end; only then is the
// record freed. The GUI thread never reads the record: the monitor mirrors
// its status into the session's atomics, and a stop reaches the monitor
// through the session's condition. The blocking part of a capture start
// runs on a worker with the prompt box shown, and is joined.

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "player/DllVelin.h"
#include "shell/DecodeOptionDlg.h"
#include "shell/DeviceConnect.h"
#include "shell/FrameSink.h"
#include "shell/MainFrame.h"
#include "shell/PromptDlg.h"

inline constexpr int AC3_PID_FLAG = 0x2000;

namespace {

constexpr long kMonitorPeriodMs = 200;
constexpr long kLiveStartPollMs = 50;
// Longest wait for a capture to go idle at the end of a playback.
constexpr long kCaptureIdleLimitMs = 30000;
// finiDll waits a few seconds each time; a library that still runs after
// these keeps its record (it is never freed under a running thread).
constexpr int kFiniAttempts = 3;
const char* const kCaptureStarting = "正在启动录入,请稍候...";
const char* const kCaptureGaveUp = "录入未能启动,请检查设备.";

}  // namespace

struct CDecodeSession {
    std::unique_ptr<DECODE_PARAM_> record;
    std::string file;          // strFile points here
    int source = -1;
    std::int64_t fileSize = 0;
    std::thread monitor;
    std::atomic<bool> ended{false};
    std::atomic<std::int32_t> status{0};  // the record's status, as the monitor saw it last
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;  // under mutex

    void RequestStop() {
        {
            std::lock_guard lock(mutex);
            stopRequested = true;
        }
        wake.notify_all();
    }
    // Waits one monitor period; true when a stop was asked for.
    bool WaitPeriod(long ms) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested; });
    }
    bool StopRequested() {
        std::lock_guard lock(mutex);
        return stopRequested;
    }
};

bool CMainFrame::PlaybackRunning() const {
    const CDecodeSession* d = m_pDecode.get();
    return d && !d->ended.load() && m_engine.nDecodeSource.load() >= 0 &&
           (d->status.load() & DECODE_STATUS_RUNNING) != 0;
}

void CMainFrame::StartDecode(int source, int videoPid, int audioPid) {
    auto audio = static_cast<std::int16_t>(audioPid);
    auto video = static_cast<std::int16_t>(videoPid);
    std::uint8_t audioId = 0;
    if (audio > 0) {
        audioId = (audio & AC3_PID_FLAG) ? STREAM_ID_AC3 : STREAM_ID_MPEG_AUDIO;
        audio = static_cast<std::int16_t>(audio & ~AC3_PID_FLAG);
    }
    if (source < 0 || source > 1 || video >= 8191 || audio >= 8191)
        return;
    CTsAnalyzer& file = FileAnalyzer();
    CTsAnalyzer& analyzer = m_engine.Analyzer(source);
    if (file.bBusy.load() || (analyzer.pPlayoutRing && !analyzer.pPlayoutRing->bStop.load()))
        return;
    if (source == 0 && m_engine.Analyzer(0).nBitrate == 0)
        return;
    // A live playback needs a capture of its own.
    if (source == 0 && (m_bCaptureStarting.load() || m_engine.byCaptureState.load() != 0))
        return;
    // One playback at a time; the last one's monitor is joined before the next.
    if (m_engine.nDecodeSource.load() >= 0 || (m_pDecode && !m_pDecode->ended.load()))
        return;
    if (m_pDecode && m_pDecode->monitor.joinable())
        m_pDecode->monitor.join();
    m_pDecode.reset();

    m_engine.nDecodeSource = static_cast<std::int16_t>(source);
    initDll();
    auto session = std::make_shared<CDecodeSession>();
    session->source = source;
    session->record = std::make_unique<DECODE_PARAM_>();
    DECODE_PARAM_& record = *session->record;
    record.nSource = source == 0 ? DECODE_SOURCE_LIVE : DECODE_SOURCE_FILE;
    record.nInputType = 0;
    record.nVideoPid = video;
    record.nAudioPid = audio;
    record.byVideoStreamId = video > 0 ? STREAM_ID_VIDEO : 0;
    record.byAudioStreamId = audio > 0 ? audioId : 0;
    record.byAc3SubstreamId = AC3_SUBSTREAM_ID;
    record.nPlay = 1;
    if (source == 0) {
        session->file.clear();
        record.pRing = m_engine.pCaptureRing.get();
    } else {
        file.bBusy = 1;
        session->file = file.strFile;
        session->fileSize = file.nFileSize;
        record.pRing = nullptr;
    }
    record.strFile = session->file.c_str();
    g_pDecPar = &record;
    m_pDecode = session;
    if (source == 0)
        StartCapture(video, audio);
    session->monitor = std::thread([this, d = session.get()] { DecodeThreadProc(*d); });
}

void CMainFrame::StopDecode() {
    const int source = m_engine.nDecodeSource.load();
    if (source <= 0)
        StopCapture();
    // Also while a live capture is still starting: the monitor then ends it.
    if (source >= 0 && m_pDecode && !m_pDecode->ended.load())
        m_pDecode->RequestStop();
}

void CMainFrame::DecodeThreadProc(CDecodeSession& d) {
    DECODE_PARAM_& record = *d.record;
    m_sink->postState(STATE_SHOW_ONLY, STATE_DECODING);
    const bool live = d.source == 0;
    bool startIt = true;
    if (live) {
        // The capture ring is the input: wait for the capture start.
        while (m_bCaptureStarting.load() && !d.StopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(kLiveStartPollMs));
        startIt = !d.StopRequested() && m_nCaptureStartResult.load() == 0 && m_engine.byCaptureState.load() == 2;
    }
    if (startIt && decoderWork() == DECODE_WORK_STARTED) {
        RING_BUFFER_* ring = record.pRing.load();
        const std::int64_t slotSize = ring ? ring->nSlotSize : 0;
        const std::int64_t slotCount = ring ? ring->nSlotCount : 0;
        std::int64_t wraps = 0;
        std::int32_t previous = 0;
        bool stopAsked = false;
        for (;;) {
            stopAsked = d.WaitPeriod(kMonitorPeriodMs) || stopAsked;
            const std::int32_t status = record.nStatus.load();
            d.status = status;
            // A file ring is the library's: once it has cleared the pointer
            // the ring is gone and is never read again.
            ring = record.pRing.load();
            if (status & DECODE_STATUS_RUNNING) {
                if (!live && ring) {
                    const std::int32_t index = ring->nReadIndex.load();
                    if (index < previous)
                        ++wraps;
                    if (d.fileSize > 0) {
                        const std::int64_t played = (index + wraps * slotCount) * slotSize;
                        const auto percent = static_cast<std::int64_t>(static_cast<double>(played) * 100.0 /
                                                                       static_cast<double>(d.fileSize));
                        if (percent <= 100)
                            m_sink->postProgress(PROGRESS_DECODE_POS << 28, static_cast<std::intptr_t>(percent));
                    }
                    previous = index;
                } else if (live) {
                    m_sink->postProgress(PROGRESS_DECODE_FILL << 28,
                                       static_cast<std::intptr_t>(record.fFill.load() * 100.0f));
                }
            }
            if (status & DECODE_STATUS_INPUT_ALARM) {
                if (live)
                    StopCapture();
                else if (ring)
                    ring->bStop = 1;
                break;
            }
            if (stopAsked) {
                if (live)
                    StopCapture();
                else if (ring)
                    ring->bStop = 1;
                break;
            }
            if (!live && !ring)
                break;  // the end of the file: the library has let go of its ring
            if (ring && ring->bStop.load())
                break;
        }
    } else if (live) {
        // No playback came of it (a stop meanwhile, or the library refused
        // it): a capture that did start ends too.
        StopCapture();
    }

    // Teardown: the capture goes idle first, then the library's threads end.
    const auto idleDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCaptureIdleLimitMs);
    while (m_engine.byCaptureState.load() != 0 && std::chrono::steady_clock::now() < idleDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(kMonitorPeriodMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(kMonitorPeriodMs));
    bool ended = false;
    for (int attempt = 0; attempt < kFiniAttempts && !ended; ++attempt)
        ended = finiDll() == 0;
    d.status = record.nStatus.load();
    if (live)
        record.pRing = nullptr;  // the ring is the engine's
    g_pDecPar = nullptr;
    if (ended)
        d.record.reset();
    else
        (void)d.record.release();  // a thread of the library may still touch it: never free it under that thread
    if (d.source == 1)
        FileAnalyzer().bBusy = 0;
    m_engine.nDecodeSource = -1;
    m_sink->postProgress(ProgressWord(PROGRESS_DONE), 0);
    m_sink->postState(STATE_SHOW_SAVED, 0);
    d.ended = true;
}

void CMainFrame::EndDecodeSession() {
    JoinCaptureStarter();
    if (!m_pDecode)
        return;
    if (!m_pDecode->ended.load()) {
        if (m_pDecode->source == 0)
            StopCapture();
        m_pDecode->RequestStop();
    }
    if (m_pDecode->monitor.joinable())
        m_pDecode->monitor.join();
    m_pDecode.reset();
}

void CMainFrame::StartCapture(int videoPid, int audioPid) {
    if (m_bCaptureStarting.load())
        return;
    JoinCaptureStarter();
    const bool wasPaused = m_engine.nRunState.load() == RUN_STATE_PAUSED;
    m_nCaptureStartResult = 0;
    m_bCaptureStarting = true;
    Prompt(QString::fromUtf8(kCaptureStarting));
    const auto video = static_cast<std::int16_t>(videoPid);
    const auto audio = static_cast<std::int16_t>(audioPid);
    const CaptureSettings settings = m_nextCaptureSettings.value_or(CurrentCaptureSettings(m_engine));
    m_captureStarter = std::thread([this, video, audio, wasPaused, settings] {
        const int result = StartDeviceCapture(m_engine, video, audio, settings);
        m_nCaptureStartResult = result;
        m_bCaptureStarting = false;
        QMetaObject::invokeMethod(
            this, [this, result, wasPaused] { OnCaptureStartDone(result, wasPaused); }, Qt::QueuedConnection);
    });
}

void CMainFrame::OnCaptureStartDone(int result, bool wasPaused) {
    JoinCaptureStarter();
    if (std::function<void(const std::string&)> started = std::move(m_captureStarted)) {
        m_captureStarted = nullptr;
        if (result == 0)
            started(DeviceCaptureFileName());
    }
    if (m_bShutDown)
        return;
    // A file error posted by the writer replaced the prompt: leave it shown.
    if (m_pPrompt && m_pPrompt->Message() == QString::fromUtf8(kCaptureStarting))
        ClosePrompt();
    if (result == 0 || result == CAPTURE_REFUSED)
        return;
    // The attempt paused the engine and resumed it: as it was before.
    if (wasPaused && m_engine.nRunState.load() != RUN_STATE_PAUSED)
        m_engine.Pause();
    if (result != 1)
        ShowMessageBox(this, QString::fromUtf8(kCaptureGaveUp), QString::fromUtf8("提示"), MB_ICONEXCLAMATION);
}

void CMainFrame::JoinCaptureStarter() {
    if (!m_captureStarter.joinable())
        return;
    // The worker may be waiting on a call it sent to this thread.
    while (m_bCaptureStarting.load()) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The pumped calls may have joined it already (OnCaptureStartDone).
    if (m_captureStarter.joinable())
        m_captureStarter.join();
}

void CMainFrame::StopCapture() {
    // Only a capture being written can be stopped: a stop of an idle
    // capture would leave the state at "stop requested" for good.
    if (m_engine.byCaptureState.load() != 2)
        return;
    m_engine.byCaptureState = 1;
    if (m_engine.pCaptureStop)
        m_engine.pCaptureStop->Set();
}

QDialog* CMainFrame::ChooseDecodePids(const QStringList& video, const QStringList& audio,
                                      std::function<void(int videoIndex, int audioIndex)> chosen) {
    m_pDecodeOptionDlg = std::make_unique<CDecodeOptionDlg>(this, std::move(chosen));
    m_pDecodeOptionDlg->VideoList()->addItems(video);
    m_pDecodeOptionDlg->AudioList()->addItems(audio);
    m_pDecodeOptionDlg->VideoList()->setEnabled(!video.isEmpty());
    m_pDecodeOptionDlg->AudioList()->setEnabled(!audio.isEmpty());
    m_pDecodeOptionDlg->show();
    m_pDecodeOptionDlg->move(m_pDecodeOptionDlg->pos() + QPoint(200, 50));
    return m_pDecodeOptionDlg.get();
}
