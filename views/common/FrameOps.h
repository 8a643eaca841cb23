#pragma once
// What the views ask of the main frame (playback, recording, clearing the
// errors, the time-out settings). The frame implements it; views keep a
// pointer to it, taken in their initial update.

#include <QStringList>
#include <functional>

class QDialog;

class IFrameOps {
public:
    virtual ~IFrameOps() = default;
    virtual void OnClearAllErrors() = 0;
    virtual void StartRecording() = 0;
    virtual void OnSectionTimeoutSettings() = 0;
    // Plays one programme: source 0 live, 1 the analysed file; the audio PID
    // carries AC3_PID_FLAG (0x2000) for AC-3. Refused requests do nothing.
    virtual void StartDecode(int source, int videoPid, int audioPid) = 0;
    virtual void StopDecode() = 0;
    // The choice of the played PIDs among several (the frame's decode option
    // dialog, which the frame owns); `chosen` runs on its OK with the
    // positions picked in the two lists (-1 none). The dialog shown.
    virtual QDialog* ChooseDecodePids(const QStringList& video, const QStringList& audio,
                                      std::function<void(int videoIndex, int audioIndex)> chosen) = 0;
};
