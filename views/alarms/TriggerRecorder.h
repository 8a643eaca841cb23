#pragma once
// What the alarm view asks of the frame for a TS trigger capture: a
// recording with settings of its own. The user's capture settings (path,
// size, record mode) are not the trigger's to change.

#include <cstdint>
#include <functional>
#include <string>

struct TriggerRecording {
    std::string pattern;        // file pattern with the recorder's "DATE_TIME" token
    std::int64_t sizeLimit = 0; // bytes
    std::uint8_t recordMode = 1;   // whole stream
};

class ITriggerRecorder {
public:
    virtual ~ITriggerRecorder() = default;
    // Asks for the recording; false when none can start now. A capture
    // start takes a while: `started` is called later, on the GUI thread,
    // with the file the recorder writes, and only if the recording started.
    virtual bool StartTriggerRecording(const TriggerRecording& recording,
                                       std::function<void(const std::string& file)> started) = 0;
};
