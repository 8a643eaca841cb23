#pragma once
// What the alarm view asks of the frame for a TS trigger capture: a
// recording with settings of its own. The user's capture settings (path,
// size, record mode) are not the trigger's to change.

#include <cstdint>
#include <string>

struct TriggerRecording {
    std::string pattern;        // file pattern with the recorder's "DATE_TIME" token
    std::int64_t sizeLimit = 0; // bytes
    std::uint8_t recordMode = 1;   // whole stream
};

class ITriggerRecorder {
public:
    virtual ~ITriggerRecorder() = default;
    // The file the recorder writes, or empty when no recording started.
    virtual std::string StartTriggerRecording(const TriggerRecording& recording) = 0;
};
