#include <chrono>

#include "core/AnalyzerEngine.h"
#include "core/DeviceLink.h"
#include "core/TsAnalyzer.h"

namespace {

// Shown when the data connection fails during a capture or a playout.
constexpr const char* kCaptureBroken = "设备数据连接中断，采集已停止。";
constexpr const char* kPlayoutBroken = "设备数据连接中断，播出已停止。";

constexpr long kDataStartSliceMs = 300;
constexpr long kSemaphoreSliceMs = 100;

}  // namespace

void CDeviceLink::WaitDataSideIdle() {
    std::unique_lock lock(m_dataSideMutex);
    m_dataSideCv.wait(lock, [this] { return !m_dataSideBusy.load() || !m_dataRunning.load(); });
}

bool CDeviceLink::ConnectDataSocket(CSocket& socket, std::uint32_t address) {
    while (LinkUp()) {
        if (!socket.Open())
            return false;
        if (!socket.BindLocal(0)) {
            socket.Close();
            return false;
        }
        if (socket.Connect(address, DEVICE_DATA_PORT, m_timing.connectTimeoutMs))
            return true;
        socket.Close();
        Sleep(100);
    }
    return false;
}

void CDeviceLink::DataThreadProc(std::uint32_t address) {
    CSocket socket;
    bool connected = ConnectDataSocket(socket, address);
    while (connected && LinkUp()) {
        if (!m_engine.pDataStart->Wait(kDataStartSliceMs)) {
            // Nothing is expected between transfers: bytes left over from the
            // last capture would shift the next one.
            if (!socket.DiscardPending()) {
                socket.Close();
                connected = ConnectDataSocket(socket, address);
            }
            continue;
        }
        {
            std::lock_guard lock(m_dataSideMutex);
            m_dataSideBusy = true;
        }
        if (m_engine.nDataDirection.load() != 0)
            PlayoutSide(socket);
        else
            CaptureSide(socket);
        const bool broken = m_captureFailed.load();
        {
            std::lock_guard lock(m_dataSideMutex);
            m_dataSideBusy = false;
        }
        m_dataSideCv.notify_all();
        if (broken) {
            socket.Close();
            connected = ConnectDataSocket(socket, address);
        }
    }
    socket.Shutdown();
    socket.Close();
    {
        std::lock_guard lock(m_dataSideMutex);
        m_dataRunning = false;
        m_dataSideBusy = false;
    }
    m_dataSideCv.notify_all();
}

void CDeviceLink::CaptureSide(CSocket& socket) {
    CAnalyzerEngine& e = m_engine;
    m_captureFailed = false;
    RING_BUFFER_* ring = e.pCaptureRing.get();
    if (!ring || !ring->HasMemory() || !ring->pSemFilled || !ring->pSemFree)
        return;
    const std::int32_t slots = ring->nSlotCount;
    const bool live = e.nDecodeSource.load() >= 0;
    ring->nWriteIndex = 0;
    std::int64_t received = 0;
    auto cancel = [&] { return ring->bStop.load() != 0 || !LinkUp(); };
    // A slot is filled only once its consumer (the capture writer or the
    // player) has given it back. While none is free the socket is not read,
    // so TCP holds the device back instead of a slot being overwritten that
    // was not yet written to the file or played.
    bool holdingSlot = false;
    for (;;) {
        if (!holdingSlot) {
            bool got = false;
            while (!(got = ring->pSemFree->Wait(kSemaphoreSliceMs)))
                if (cancel())
                    break;
            if (!got)
                break;
            holdingSlot = true;
        }
        std::uint8_t* slot = ring->Slot(ring->nWriteIndex.load());
        bool stop = false;
        for (int block = 0; block < LIVE_SLOT_SIZE / DEVICE_DATA_PIECE && !stop; ++block) {
            const long rc = socket.RecvAll(slot + static_cast<std::size_t>(block) * DEVICE_DATA_PIECE,
                                           DEVICE_DATA_PIECE, -1, cancel);
            if (rc == SOCKET_CANCELLED) {
                stop = true;
            } else if (rc != DEVICE_DATA_PIECE) {
                m_captureFailed = true;
                stop = true;
            } else {
                m_bytesReceived += DEVICE_DATA_PIECE;
                stop = ring->bStop.load() != 0;
            }
        }
        if (stop)
            break;
        // Outside the writing state the same held slot takes the next data:
        // nothing new is handed to the consumer then.
        const bool handedOver = e.byCaptureState.load() == 2;
        if (handedOver) {
            ring->nWriteIndex = (ring->nWriteIndex.load() + 1) % slots;
            holdingSlot = false;
        }
        ++received;
        if (live && received <= slots / 2)
            EnginePostProgress(ProgressWord(PROGRESS_PREBUFFER),
                               static_cast<std::intptr_t>(received * 2 * 100 / slots));
        if (handedOver && (live ? received >= slots / 2 : received >= 4))
            ring->pSemFilled->Release(1);
    }
    if (m_captureFailed.load()) {
        // The data is gone: end the capture instead of writing stale slots.
        ring->bStop = 1;
        e.pCaptureStop->Set();
        EngineShowMessage(kCaptureBroken);
    }
    ring->pSemFilled->Release(1);
}

void CDeviceLink::PlayoutSide(CSocket& socket) {
    CAnalyzerEngine& e = m_engine;
    m_captureFailed = false;
    CTsAnalyzer& file = e.Analyzer(1);
    RING_BUFFER_* ring = file.pPlayoutRing.get();
    // In the playout ring pSemFree counts filled slots and pSemFilled free ones.
    if (!ring || !ring->HasMemory() || !ring->pSemFilled || !ring->pSemFree)
        return;
    const std::int32_t slots = ring->nSlotCount;
    ring->nReadIndex = 0;
    const std::int64_t start = e.nPlayoutStart;
    const std::int64_t fileSize = file.nFileSize;
    std::int64_t position = start;
    bool failed = false;
    for (;;) {
        bool got = false;
        while (!(got = ring->pSemFree->Wait(kSemaphoreSliceMs)))
            if (ring->bStop.load() || !LinkUp())
                break;
        if (!got)
            break;
        const std::uint8_t* slot = ring->Slot(ring->nReadIndex.load());
        bool stopped = false;
        for (int block = 0; block < LIVE_SLOT_SIZE / DEVICE_DATA_PIECE; ++block) {
            if (socket.SendAll(slot + static_cast<std::size_t>(block) * DEVICE_DATA_PIECE, DEVICE_DATA_PIECE,
                               m_timing.sendTimeoutMs) != DEVICE_DATA_PIECE) {
                failed = true;
                break;
            }
            m_bytesSent += DEVICE_DATA_PIECE;
            position += DEVICE_DATA_PIECE;
            if (fileSize > 0 && position > fileSize) {
                position -= fileSize;
                if (position < start)
                    position = start;
            }
            if (ring->bStop.load()) {
                ring->pSemFilled->Release(1);
                position = 0;
                stopped = true;
                break;
            }
        }
        if (failed)
            break;
        EnginePostProgress(ProgressWord(PROGRESS_PLAYOUT),
                           static_cast<std::intptr_t>(fileSize > 0 ? position * 10000 / fileSize : 0));
        if (stopped)
            break;
        ring->nReadIndex = (ring->nReadIndex.load() + 1) % slots;
        ring->pSemFilled->Release(1);
    }
    if (failed) {
        m_captureFailed = true;  // the connection is made anew
        ring->bStop = 1;
        ring->pSemFilled->Release(1);  // wakes the reader so it sees the stop
        EngineShowMessage(kPlayoutBroken);
    }
}
