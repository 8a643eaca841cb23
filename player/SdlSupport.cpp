#include "player/SdlSupport.h"

#include <SDL.h>

#include <mutex>

namespace {
std::mutex& SdlMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

int SdlInitSubSystem(std::uint32_t flags) {
    std::lock_guard lock(SdlMutex());
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(flags);
}

void SdlQuitSubSystem(std::uint32_t flags) {
    std::lock_guard lock(SdlMutex());
    SDL_QuitSubSystem(flags);
    // With no subsystem left, SDL's own process state goes too.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}
