#pragma once
// The frame's one road to the device link: connecting and ending it, kept
// behind these functions so that the rest of the shell does not depend on
// how the link is built.

#include <cstdint>
#include <functional>
#include <string>

#include "core/CaptureWriter.h"
#include "core/DeviceLink.h"

class CAnalyzerEngine;

// The link's timing for the next connection (tests shorten the protocol's sleeps).
void SetDeviceLinkTiming(const DeviceLinkTiming& timing);

// 0 when connected, a negative code of the link otherwise. The handshake
// and its pauses run off the GUI thread, which goes on painting.
int ConnectDeviceLink(CAnalyzerEngine& engine, bool bindLocalPort, std::uint32_t address);
// Ends the link (if any) and waits for its threads. `pump` runs the calls
// that the link's threads are waiting on meanwhile (they send to the GUI
// thread synchronously), so that the wait cannot deadlock; without one the
// GUI thread's event loop answers them and the window goes on painting
// (not while the frame is being taken down: it passes a pump).
void CloseDeviceLink(CAnalyzerEngine& engine, const std::function<void()>& pump);
bool DeviceLinkRunning();

// The playout of the file analyser's playout ring through the link. Both
// block for the protocol's pauses (seconds): call them off the GUI thread.
// Start: 0 when the device plays out, 1 when the file cannot be opened, -1
// without a link or with a playout running.
int StartDevicePlayout();
void StopDevicePlayout();
// A capture from the connected device (blocks for the protocol's pauses:
// call it off the GUI thread). The results of CCapture::Start, and
// CAPTURE_REFUSED when it was refused before anything changed.
inline constexpr int CAPTURE_REFUSED = -2;
// `settings` are what a capture to file records (see CaptureSettings).
int StartDeviceCapture(CAnalyzerEngine& engine, std::int16_t videoPid, std::int16_t audioPid,
                       const CaptureSettings& settings);
// The file the last capture started writes (empty before any).
std::string DeviceCaptureFileName();
