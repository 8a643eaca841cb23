/*
 * Shows decoded pictures in an SDL window and lends the decoder the memory it converts them into.
 * Setup must succeed first: it creates the window and renderer once, and a texture of the picture
 * size at every call. SetupFrameBuffer then lends buffers from a pool, Draw copies one into the
 * texture and presents it, and DiscardFrameBuffer makes it free for reuse. A generation number,
 * raised by each successful Setup, ties buffers to the picture size they were made for, so one
 * left over from an earlier set-up is neither lent again nor drawn.
 */
#include "player/VideoOut.h"

#include <SDL.h>

#include <algorithm>

#include "player/SdlSupport.h"

// The test looks at the width alone and the halves round down: 720 x 576 opens at 360 x 288, 541 x
// 405 at 270 x 202, while 540 x 405 keeps its size.
void VideoWindowSize(int width, int height, int& clientWidth, int& clientHeight) {
    if (width > VO_HALF_SIZE_WIDTH) {
        clientWidth = width / 2;
        clientHeight = height / 2;
    } else {
        clientWidth = width;
        clientHeight = height;
    }
}

namespace {

// At this limit a row is 16,384 bytes and a whole buffer 67,108,864, so the pitch computed as int
// in Draw cannot overflow.
inline constexpr int kMaxPictureSide = 4096;

class CVoSdlRgb final : public VoInstance {
public:
    ~CVoSdlRgb() override { Close(); }

    int Setup(int width, int height, VoSetupResult& result) override {
        if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide)
            return 1;
        // The flag makes repeated set-ups initialise the subsystem once, matching the single quit
        // in Close.
        if (!m_bSubsystem) {
            if (SdlInitSubSystem(SDL_INIT_VIDEO) != 0)
                return 1;
            m_bSubsystem = true;
        }
        int clientWidth, clientHeight;
        VideoWindowSize(width, height, clientWidth, clientHeight);
        if (!m_window) {
            m_window = SDL_CreateWindow("Velin Player", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, clientWidth,
                                        clientHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
            if (!m_window)
                return 1;
            // Any renderer SDL offers is tried first, and the software one only when that fails.
            m_renderer = SDL_CreateRenderer(m_window, -1, 0);
            if (!m_renderer)
                m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
            if (!m_renderer)
                return 1;
        } else {
            SDL_SetWindowSize(m_window, clientWidth, clientHeight);
        }
        // A texture's size is fixed at its creation, so a new picture size needs a new texture.
        // Until one exists the pointer is null, and Draw refuses to work.
        if (m_texture) {
            SDL_DestroyTexture(m_texture);
            m_texture = nullptr;
        }
        // libmpeg2's 32-bit RGB is the native word 0x00RRGGBB.
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!m_texture)
            return 1;
        m_nWidth = width;
        m_nHeight = height;
        // From here on every buffer handed out before counts as outdated, even if the size is the
        // same as before.
        ++m_nGeneration;
        result.convert = mpeg2convert_rgb32;
        return 0;
    }

    void SetupFrameBuffer(std::uint8_t* planes[3], void** id) override {
        FrameBuffer* chosen = nullptr;
        // A free buffer is taken only from the current generation, because its byte count was
        // computed from the size of its own set-up.
        for (auto& buffer : m_buffers) {
            if (!buffer->inUse && buffer->generation == m_nGeneration) {
                chosen = buffer.get();
                break;
            }
        }
        if (!chosen) {
            // libmpeg2 hands every buffer back through its discard report, so
            // the pool stays at a few buffers. Free buffers of an earlier
            // size go before the pool grows.
            std::erase_if(m_buffers, [this](const std::unique_ptr<FrameBuffer>& b) {
                return !b->inUse && b->generation != m_nGeneration;
            });
            auto buffer = std::make_unique<FrameBuffer>();
            buffer->generation = m_nGeneration;
            // Four bytes per pixel without row padding, which is the pitch Draw passes on. The
            // cast makes the multiplication run in size_t.
            buffer->pixels.resize(static_cast<std::size_t>(m_nWidth) * m_nHeight * 4);
            chosen = buffer.get();
            m_buffers.push_back(std::move(buffer));
        }
        chosen->inUse = true;
        planes[0] = chosen->pixels.data();
        // Packed RGB needs one plane, so the other two stay null.
        planes[1] = nullptr;
        planes[2] = nullptr;
        *id = chosen;
    }

    // Only marks the buffer free; its memory stays in the pool for the next SetupFrameBuffer. An
    // unknown id changes nothing.
    void DiscardFrameBuffer(void* id) override {
        for (auto& buffer : m_buffers)
            if (buffer.get() == id)
                buffer->inUse = false;
    }

    // The id is compared with the pool's addresses and not dereferenced, so null or the id of a
    // buffer already erased simply gives false.
    bool IsCurrentFrameBuffer(void* id) const override {
        for (const auto& buffer : m_buffers)
            if (buffer.get() == id)
                return buffer->generation == m_nGeneration;
        return false;
    }

    // Returns 0 when the picture was presented, 1 when it was skipped. Events are pumped before
    // the checks so that the window keeps responding even while pictures are refused.
    int Draw(std::uint8_t* const planes[3], void* id) override {
        PumpEvents();
        if (!m_texture || !IsCurrentFrameBuffer(id) || !planes[0])
            return 1;
        if (SDL_UpdateTexture(m_texture, nullptr, planes[0], m_nWidth * 4) != 0)
            return 1;
        SDL_RenderClear(m_renderer);
        // Without rectangles the whole texture is stretched over the whole window, whatever size
        // the window has.
        SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
        SDL_RenderPresent(m_renderer);
        return 0;
    }

    // Releases the texture before its renderer and the renderer before its window. The pointers
    // and the flag are reset, so a second call, such as the destructor's after an explicit Close,
    // does nothing. Pixel memory goes too, so the decoder must no longer write to a lent buffer.
    void Close() override {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
        m_texture = nullptr;
        m_renderer = nullptr;
        m_window = nullptr;
        m_buffers.clear();
        if (m_bSubsystem) {
            SdlQuitSubSystem(SDL_INIT_VIDEO);
            m_bSubsystem = false;
        }
    }

private:
    struct FrameBuffer {
        std::vector<std::uint8_t> pixels;
        unsigned generation = 0;
        bool inUse = false;
    };

    // A window that grows past the pixel limit is put back to 540 x 405: 800 x 600 is 480,000
    // pixels against 218,700. The event caused by that resize has exactly 218,700, which is not
    // above the limit, so the correction does not repeat itself.
    void PumpEvents() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            // The window lives until the playback ends: closing it does nothing.
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                int w = event.window.data1, h = event.window.data2;
                if (w * h > VO_MAX_CLIENT_PIXELS)
                    SDL_SetWindowSize(m_window, 540, 405);
            }
        }
    }

    bool m_bSubsystem = false;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    unsigned m_nGeneration = 0;
    std::vector<std::unique_ptr<FrameBuffer>> m_buffers;
};

const VoDriver kVoDrivers[] = {
    {"sdlrgb", &voSdlRgbOpen},
    {nullptr, nullptr},
};

}  // namespace

const VoDriver* voDrivers() { return kVoDrivers; }

std::unique_ptr<VoInstance> voSdlRgbOpen() { return std::make_unique<CVoSdlRgb>(); }
