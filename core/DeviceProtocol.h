#pragma once
// The control protocol of the hardware analyser: fixed 24-byte big-endian
// requests on TCP port 5082, fixed-size replies, raw transport stream on
// port 5084. Only the request side is built here; replies are decoded
// where they are used, each through a CByteReader.

#include <array>
#include <cstdint>

inline constexpr std::uint16_t DEVICE_CONTROL_PORT = 5082;
inline constexpr std::uint16_t DEVICE_DATA_PORT = 5084;

inline constexpr int DEVICE_REQUEST_BYTES = 24;
inline constexpr std::uint16_t DEVICE_REQUEST_LENGTH = 20;  // the bytes after the length and X fields
inline constexpr std::uint16_t DEVICE_VERSION_MIN = 771;
inline constexpr std::uint16_t DEVICE_VERSION_NEW_LAYOUT = 816;

// The identity answer of the supported device family: three fixed bytes
// (most significant first) and a model byte that must not be zero.
inline constexpr std::array<std::uint8_t, 3> kDeviceIdentityPrefix = {0x4B, 0x54, 0x41};  // "KTA"

enum DeviceCommand : std::uint32_t {
    DEVCMD_VERSION = 15,
    DEVCMD_STREAM_STATUS = 16,
    DEVCMD_TR101290 = 17,
    DEVCMD_PID_STATS = 18,
    DEVCMD_PCR_STATS = 19,
    DEVCMD_INPUT = 20,
    DEVCMD_PCR_GRAPH = 21,
    DEVCMD_SECTIONS = 22,
    DEVCMD_RESET_COUNTERS = 23,
    DEVCMD_EIT_STORE = 27,
    DEVCMD_SET_IP = 30,
    DEVCMD_BYE = 31,
    DEVCMD_TIMEOUTS = 33,
    DEVCMD_PLAYOUT_SETUP = 34,
    DEVCMD_CAPTURE_ENABLE = 35,
    DEVCMD_CAPTURE_FILTER = 36,
    DEVCMD_PLAYOUT = 37,
    DEVCMD_TUNER = 38,
    DEVCMD_RF_STATUS = 39,
    DEVCMD_SI_CAPTURE = 40,
    DEVCMD_CONSTELLATION = 41,
};

// Fixed reply sizes.
inline constexpr int STREAM_STATUS_REPLY_BYTES = 24;
inline constexpr int TR101290_REPLY_BYTES = 360;
inline constexpr int PID_RECORD_BYTES_OLD = 28;
inline constexpr int PID_RECORD_BYTES_NEW = 32;
inline constexpr int PCR_RECORD_BYTES = 36;
inline constexpr int PCR_GRAPH_REPLY_BYTES = 504;
inline constexpr int TIMEOUT_TABLE_BYTES = 72;
inline constexpr int SI_CAPTURE_HALF_BYTES = 1034000;
inline constexpr int SI_CAPTURE_HALVES = 2;

// Results of ConnectDevice.
enum ConnectResult : int {
    CONNECT_OK = 0,
    CONNECT_REFUSED = -1,
    CONNECT_BIND_FAILED = -2,
    CONNECT_FAILED = -3,
    CONNECT_VERSION_NOT_SENT = -4,
    CONNECT_VERSION_NO_ANSWER = -5,
    CONNECT_INPUT_NOT_SENT = -7,
    CONNECT_INPUT_NO_ANSWER = -8,
};

struct DeviceRequest {
    std::uint16_t x = 0;
    std::uint32_t command = 0;
    std::uint32_t p1 = 0, p2 = 0, p3 = 0, p4 = 0;

    std::array<std::uint8_t, DEVICE_REQUEST_BYTES> Encode() const {
        std::array<std::uint8_t, DEVICE_REQUEST_BYTES> out{};
        auto put16 = [&](int at, std::uint16_t v) {
            out[at] = static_cast<std::uint8_t>(v >> 8);
            out[at + 1] = static_cast<std::uint8_t>(v);
        };
        auto put32 = [&](int at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
        };
        put16(0, DEVICE_REQUEST_LENGTH);
        put16(2, x);
        put32(4, command);
        put32(8, p1);
        put32(12, p2);
        put32(16, p3);
        put32(20, p4);
        return out;
    }
};

inline void SwapBytes16(std::uint16_t& v) { v = static_cast<std::uint16_t>((v >> 8) | (v << 8)); }
inline void SwapBytes32(std::uint32_t& v) {
    v = (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// Dotted text ("127.0.0.2") to the engine's form (first octet most significant); false when malformed.
bool ParseDeviceAddress(const char* text, std::uint32_t& address);
