#pragma once
// A capture from the device: the ring sized for a recording or a live
// playback, the capture writer that stores the ring's slots in a file
// (size limit, file naming, whole packets), and the two threads
// that switch the device's capture filter on and, at the end, off again.
//
// Threads: Start and RequestStop run on the caller's thread (the shell).
// The writer, filter and stop threads are owned and joined here. They meet
// the device data thread only through the ring's semaphores and stop byte,
// and the device only through the command queue (CDeviceLink::RunSubCommand).
// The writer frees the ring memory, and the stop thread deletes the ring's
// semaphores, only after the data thread has left its capture side.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CAnalyzerEngine;
class CDeviceLink;

// The capture file name: the pattern's "DATE_TIME" token replaced by the
// local time as "%02d%02d_%02d%02d%02d" (month, day, hour, minute, second);
// without the token the time goes before a final ".ts", or at the end with
// ".ts" appended. "D:\inp_DATE_TIME.ts" on 17 December at 11:58:04 gives
// "D:\inp_1217_115804.ts"; "E:\cap" gives "E:\cap1217_115804.ts".
std::string CaptureFileName(const std::string& pattern, const std::tm& localTime);

// Creates `name` anew for writing; when a file of that name exists, the
// first free name with "_1", "_2", ... before its extension. An existing
// file is never opened, so two captures named in the same second (two
// devices, a quick restart) cannot write into one file. The open file, or
// null (errno set); `taken` gets the name created.
std::FILE* CreateNewFile(const std::string& name, std::string& taken);

// The first packet start within the first 204 bytes (a 0x47 with another
// 188 or 204 bytes later) and its packet size; -1 when there is none.
int FindFirstPacketStart(const std::uint8_t* data, std::size_t size, int& packetSize);

// What a capture to file records: the user's record options, or a trigger
// capture's own. Taken when the capture is asked for, so that settings
// changed afterwards (a trigger puts the user's back at once) cannot reach
// a capture that is still starting.
struct CaptureSettings {
    std::string path;               // file pattern with the "DATE_TIME" token
    std::int64_t limit = 0;         // bytes
    std::uint8_t recordMode = 1;    // 0 synchronised, 1 raw, 2 PID list
};
CaptureSettings CurrentCaptureSettings(const CAnalyzerEngine& engine);

class CCapture {
public:
    explicit CCapture(CDeviceLink& link);
    ~CCapture();
    CCapture(const CCapture&) = delete;
    CCapture& operator=(const CCapture&) = delete;

    // The shell's capture start: negative PIDs for a capture to file, the
    // playback's PIDs for a live playback (engine.nDecodeSource >= 0).
    // slotCount 0 takes the designed ring size. Returns 0 when the capture
    // runs, -1 when refused, 1 when the file cannot be created.
    // `settings`: what a capture to file records; the engine's current
    // record options when none are given.
    int Start(std::int16_t videoPid, std::int16_t audioPid, std::int32_t slotCount = 0,
              const CaptureSettings* settings = nullptr);
    // The shell's stop: capture state 1 and the stop event.
    void RequestStop();
    // Waits until every capture thread has ended.
    void WaitForEnd();
    // True from Start until the stop sequence has finished.
    bool Running() const { return m_running.load(); }

    // Thread bodies (public for the shell, which may run them itself).
    int WriteCaptureFile();
    void SetCaptureFilter(std::int16_t videoPid, std::int16_t audioPid);
    void FinishCapture();
    void SendCaptureEnd(std::int16_t decodeSource);

    // Test seam: called by the writer after each slot it wrote to the file
    // (a slow disk can be played by sleeping there). Set before Start.
    void SetSlotWrittenHook(std::function<void()> hook) { m_slotWrittenHook = std::move(hook); }
    // Test seam: the clock that names the file (the current time when unset).
    void SetNameClock(std::function<std::time_t()> clock) { m_nameClock = std::move(clock); }

    std::string FileName() const;
    std::int64_t BytesWritten() const { return m_bytesWritten.load(); }
    // 0 while running or after a clean end; 1 file error, 2 write error.
    int WriterResult() const { return m_writerResult.load(); }

private:
    void JoinAll();
    void MarkWriterDone();

    CDeviceLink& m_link;
    CAnalyzerEngine& m_engine;
    std::thread m_writer, m_filter, m_finisher;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_writerResult{0};
    std::atomic<std::int64_t> m_bytesWritten{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_writerCv;
    bool m_writerActive = false;
    std::string m_fileName;
    CaptureSettings m_settings;   // set by Start before the capture's threads run
    std::function<void()> m_slotWrittenHook;
    std::function<std::time_t()> m_nameClock;
};
