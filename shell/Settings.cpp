/*
 * Moves the shell's settings between the store behind OpenSettings and three globals, putting
 * defaults in place of unusable stored values on the way in. ReadShellSettings has to run before
 * WriteOptionBits, which builds the number it stores from the options global. The read and write
 * functions each open the store anew.
 */
#include "shell/Settings.h"

#include <QSettings>

std::uint32_t g_dwDeviceIp = kDefaultDeviceIp;
std::uint32_t g_dwOptions = 0;
QString g_szTargetDir;

namespace {

// A value that must be a 32-bit number; false when missing or of another kind.
bool ReadNumber(QSettings& settings, const char* name, std::uint32_t& out) {
    const QVariant value = settings.value(name);
    if (!value.isValid())
        return false;
    bool ok = false;
    // Base 0 goes by the prefix: "0x1F" and "31" both give 31, while "010" is octal and gives 8. A
    // minus sign or trailing text makes the conversion fail.
    const qulonglong number = value.toString().trimmed().toULongLong(&ok, 0);
    if (!ok || number > 0xFFFFFFFFull)
        return false;
    out = static_cast<std::uint32_t>(number);
    return true;
}

}  // namespace

ShellSettings ReadShellSettings() {
    ShellSettings result;
    auto settings = OpenSettings();
    std::uint32_t address = 0;
    // An address whose first byte is 0 counts as unset: 0x00A80014 falls back to the default, and
    // 0x01000000 is the lowest one accepted.
    result.deviceIp = ReadNumber(*settings, "IP_Addr", address) && address >= 0x01000000 ? address : kDefaultDeviceIp;
    g_dwDeviceIp = result.deviceIp;

    std::uint32_t options = 0;
    result.optionsValid = ReadNumber(*settings, "Options", options);
    result.options = result.optionsValid ? options : 0;
    g_dwOptions = result.options;

    const QVariant dir = settings->value("Target_Dir");
    if (dir.isValid() && dir.canConvert<QString>()) {
        QByteArray bytes = dir.toString().toUtf8();
        if (bytes.size() >= kTargetDirMaxBytes)
            bytes.truncate(kTargetDirMaxBytes - 1);
        result.targetDir = QString::fromUtf8(bytes);
        // A cut inside a character leaves a replacement mark: drop it.
        while (result.targetDir.endsWith(QChar::ReplacementCharacter))
            result.targetDir.chop(1);
    }
    g_szTargetDir = result.targetDir;
    return result;
}

void WriteDeviceIp(std::uint32_t address) {
    auto settings = OpenSettings();
    settings->setValue("IP_Addr", static_cast<qulonglong>(address));
}

void WriteOptionBits(std::uint32_t bits) {
    // Bits above 4 survive: a stored 0x123 with `bits` 0x05 gives 0x120 | 0x05 = 0x125.
    g_dwOptions = (g_dwOptions & ~kOptionBitsMask) | (bits & kOptionBitsMask);
    auto settings = OpenSettings();
    settings->setValue("Options", static_cast<qulonglong>(g_dwOptions));
}

QString FormatDeviceIp(std::uint32_t a) {
    return QString::asprintf("%d.%d.%d.%d", static_cast<int>(a >> 24), static_cast<int>((a >> 16) & 0xFF),
                             static_cast<int>((a >> 8) & 0xFF), static_cast<int>(a & 0xFF));
}
