/*
 * Reads and writes single settings by name, each call through a QSettings of its own that ends
 * with the statement; a missing name reads as an empty string.
 */
#include "controls/SettingsStore.h"

#include <QSettings>

std::unique_ptr<QSettings> OpenSettings() {
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope, "Ostrel", "KTA");
#else
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "KTA");
#endif
}

QString ReadSettingString(const char* name) { return OpenSettings()->value(name).toString(); }

void WriteSettingString(const char* name, const QString& value) { OpenSettings()->setValue(name, value); }
