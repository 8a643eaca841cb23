#pragma once
// The video output: a driver behind a small table of operations. The one
// driver, "sdlrgb", shows the pictures that libmpeg2 converts to 32-bit RGB
// in an SDL2 window titled "Velin Player" through a streaming texture.
//
// Everything here runs on the decoder thread, which owns the window and
// pumps its events once per drawn frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "player/Codecs.h"

inline constexpr int VO_MAX_CLIENT_PIXELS = 540 * 405;  // 218,700
inline constexpr int VO_HALF_SIZE_WIDTH = 540;           // pictures wider than this open at half size

struct VoSetupResult {
    mpeg2_convert_t* convert = nullptr;  // the RGB converter libmpeg2 is to apply
};

class VoInstance {
public:
    virtual ~VoInstance() = default;
    // Sets the output up for pictures of width x height (again when the size
    // changes). 0 ok.
    virtual int Setup(int width, int height, VoSetupResult& result) = 0;
    // A frame buffer of the current size for libmpeg2: planes and identifier.
    virtual void SetupFrameBuffer(std::uint8_t* planes[3], void** id) = 0;
    // libmpeg2 no longer uses the buffer.
    virtual void DiscardFrameBuffer(void* id) = 0;
    // Whether id is a buffer of the current set-up (only those are drawn).
    virtual bool IsCurrentFrameBuffer(void* id) const = 0;
    virtual int Draw(std::uint8_t* const planes[3], void* id) = 0;
    virtual void Close() = 0;
};

struct VoDriver {
    const char* name;
    std::unique_ptr<VoInstance> (*open)();
};
// The driver table, ending with an empty entry.
const VoDriver* voDrivers();

std::unique_ptr<VoInstance> voSdlRgbOpen();

// The client size of the window for a picture: half size above 540 pixels wide.
void VideoWindowSize(int width, int height, int& clientWidth, int& clientHeight);
