#pragma once
// The codes that the engine's threads report to the user interface with:
// synchronous events (an event code or a packed alarm word), and posted
// progress, state and file-error notices that carry values only.

#include <cstdint>

// Message numbers of the original window messages, kept for logs and tests.
inline constexpr std::uint32_t WM_ENGINE_EVENT = 0x401;
inline constexpr std::uint32_t WM_ENGINE_PROGRESS = 0x402;
inline constexpr std::uint32_t WM_ENGINE_STATE = 0x403;
inline constexpr std::uint32_t WM_FILE_ERROR = 0x404;

enum EngineEvent : std::uint32_t {
    EVT_STATUS = 1,
    EVT_PID_RATES = 2,
    EVT_PID_LIST = 3,
    EVT_PCR_ROWS = 4,
    EVT_PCR_INSERT = 5,
    EVT_PAT_CHANGED = 6,
    EVT_PROGRAMS = 8,
    EVT_RESET_ALL = 11,
    EVT_SECTION_INTERVALS = 23,
    EVT_SECTION_ADDED = 24,
    EVT_SECTION_REMOVED = 26,
    EVT_NETWORK_NAME = 31,
    EVT_SERVICE_LIST = 32,
    EVT_PCR_GRAPH = 34,
    EVT_EPG_PF = 37,
    EVT_EPG_SCHEDULE = 38,
    EVT_SECTION_STOPPED = 39,
    EVT_CONNECTION = 40,
    EVT_SERVICE_MARK = 41,
    EVT_TIMEOUTS_CHANGED = 42,
    EVT_RF_STATUS = 43,
    EVT_FILE_DONE = 44,
    EVT_FILE_START = 45,
    EVT_SI_CAPTURE_DONE = 46,
    EVT_TS_TRIGGER = 47,
    EVT_CONSTELLATION = 48,
    EVT_FILE_MARK_SYNTAX = 50,
    EVT_FILE_MARK_DSMCC = 51,
};

// Any event word at or above this is a packed alarm word.
inline constexpr std::uint32_t EVT_ALARM_FLAG = 0x10000000;

// Progress kinds, in bits 28-31 of the progress word.
enum ProgressKind : std::uint32_t {
    PROGRESS_FILE = 0x0,
    PROGRESS_CAPTURE = 0x1,
    PROGRESS_PLAYOUT = 0x2,
    PROGRESS_PREBUFFER = 0x4,
    PROGRESS_CAPTURE_START = 0x7,
    PROGRESS_DONE = 0xF,
};

inline constexpr std::uint32_t ProgressWord(ProgressKind kind, std::uint32_t value = 0) {
    return (static_cast<std::uint32_t>(kind) << 28) | (value & 0x0FFFFFFF);
}

// How a posted state is shown (wParam of the state notice).
enum StateShow : std::uint32_t {
    STATE_SHOW_SAVED = 0,      // show the saved state again
    STATE_SAVE_AND_SHOW = 1,   // save this state and show it
    STATE_SHOW_ONLY = 2,       // show it without saving
};

// Status indexes (lParam of the state notice).
enum StateIndex : std::uint32_t {
    STATE_ANALYSING = 0,
    STATE_NOT_CONNECTED = 1,
    STATE_STOPPED = 3,
    STATE_FILE_ANALYSIS = 4,
    STATE_PLAYOUT = 8,
    STATE_PAUSED = 10,
    STATE_TUNED = 12,
};

// lParam of EVT_PID_LIST from the file analysis.
inline constexpr std::intptr_t PidListParam(int analyzer, int oldCount, int added) {
    return static_cast<std::intptr_t>(analyzer | (oldCount & 0xFF) << 5 | (added & 0xFF) << 18);
}
// lParam of EVT_PCR_INSERT.
inline constexpr std::intptr_t PcrInsertParam(int analyzer, int oldCount, int added) {
    return static_cast<std::intptr_t>(analyzer | (oldCount & 0xFF) << 8 | (added & 0xFF) << 16);
}
