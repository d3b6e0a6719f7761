#pragma once

#include <QString>
#include <QStringList>

#include "model/settings_notifiers.h"

namespace fenwa {

// Launch at login. On Linux an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<name>.desktop)
// whose Exec line quotes the program path; on Windows the per-user Run value "<name>" (the quoted
// program path and the arguments) with its StartupApproved entry. Start-up describes the entry; the settings page
// switches it on and off.
class LaunchAtLogin {
public:
    static void setup(const QString& appName, const QString& appPath, const QStringList& arguments);
    static bool isSetUp();
    // The command as registered: the quoted program path, a blank and the arguments.
    static QString command();
    static QString entryPath();
    // False with a reason when the entry cannot be written or removed.
    static bool enable(QString* error = nullptr);
    static bool disable(QString* error = nullptr);
    static bool isEnabled();

    // A desktop entry's Exec line for a program and its arguments (quoting and escaping of the
    // Desktop Entry Specification).
    static QString execLine(const QString& program, const QStringList& arguments);
};

// The settings switch's view of the entry above.
class LaunchAtLoginAdapter : public LaunchAtLoginControl {
public:
    bool isEnabled() override { return LaunchAtLogin::isEnabled(); }
    bool setEnabled(bool enabled, QString* error) override {
        return enabled ? LaunchAtLogin::enable(error) : LaunchAtLogin::disable(error);
    }
};

}  // namespace fenwa
