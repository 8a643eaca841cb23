#pragma once
// The program's settings: QSettings with organisation "Ostrel" and
// application "KTA" (the registry on Windows, an INI file in the user's
// configuration folder elsewhere), with the value names and defaults the
// program has always used.

#include <QString>
#include <cstdint>
#include <memory>

#include "controls/SettingsStore.h"

class QSettings;

enum OptionBit : std::uint32_t {
    OPTION_LOG_SPLIT = 0x01,
    OPTION_ALARM_SOUND = 0x02,
    OPTION_CHINA_SI = 0x04,
    OPTION_MPEG2_ONLY = 0x08,
    OPTION_DECIMAL = 0x10,
};
inline constexpr std::uint32_t kOptionBitsMask = 0x1F;
inline constexpr std::uint32_t kDefaultDeviceIp = 0xC0A80014;   // 192.168.0.20
inline constexpr int kTargetDirMaxBytes = 256;

// The values as read at start-up (and the options as last written).
extern std::uint32_t g_dwDeviceIp;
extern std::uint32_t g_dwOptions;
extern QString g_szTargetDir;

struct ShellSettings {
    std::uint32_t deviceIp = kDefaultDeviceIp;
    bool optionsValid = false;   // "Options" was read as a number
    std::uint32_t options = 0;
    QString targetDir;
};

// Reads "IP_Addr", "Options" and "Target_Dir" into the globals and returns them.
ShellSettings ReadShellSettings();
void WriteDeviceIp(std::uint32_t address);
// Writes the value read at start with bits 0 to 4 replaced by `bits`.
void WriteOptionBits(std::uint32_t bits);

QString FormatDeviceIp(std::uint32_t address);   // "%d.%d.%d.%d", most significant byte first
