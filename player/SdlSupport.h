#pragma once
// SDL's subsystem start and stop are not safe to call from two threads at
// once; the video (decoder thread) and audio (audio output thread) drivers
// go through these, which serialise them. The library never installs SDL's
// signal handlers: the program owns SIGINT and SIGTERM.

#include <cstdint>

int SdlInitSubSystem(std::uint32_t flags);
void SdlQuitSubSystem(std::uint32_t flags);
