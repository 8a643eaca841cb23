#pragma once
// The program's settings store: QSettings with organisation "Ostrel" and
// application "KTA" (the registry on Windows, an INI file in the user's
// configuration folder elsewhere). The values and their meaning are the
// shell's (shell/Settings.h); views read the few they own through here.

#include <QString>
#include <memory>

class QSettings;

std::unique_ptr<QSettings> OpenSettings();
QString ReadSettingString(const char* name);
void WriteSettingString(const char* name, const QString& value);
