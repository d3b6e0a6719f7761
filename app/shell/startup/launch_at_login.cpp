/*
 * Keeps one process-wide record of the program's name, path and arguments and turns it into a
 * launch-at-login entry. setup fills the record; enable, disable and isEnabled then go either to
 * the registry helpers in platform or to a desktop file in the autostart folder, as
 * kUsesRunRegistry decides at compile time. Both ways take the entry's name from the record, so
 * the name has to stay the same between switching on, looking up and switching off.
 */
#include "shell/startup/launch_at_login.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "platform.h"

namespace fenwa {

namespace {
struct Registration {
    QString name;
    QString path;
    QStringList arguments;
    // Tells a filled record from the default one; enable refuses while it is false.
    bool set = false;
};

Registration& registration() {
    static Registration r;
    return r;
}

// Windows keeps the entry in the per-user Run and StartupApproved registry values; elsewhere it
// is an XDG autostart file. Both paths are compiled everywhere, the registry one is used on Windows.
#ifdef Q_OS_WIN
constexpr bool kUsesRunRegistry = true;
#else
constexpr bool kUsesRunRegistry = false;
#endif

std::string registryName() {
    const QString name = registration().name.isEmpty() ? QStringLiteral("fenwa") : registration().name;
    return name.toStdString();
}

// One call serves both switching on and off. error may be null and is written only on failure.
bool switchRunRegistry(bool enabled, QString* error) {
    const auto& r = registration();
    std::vector<std::string> arguments;
    for (const QString& argument : r.arguments) arguments.push_back(argument.toStdString());
    const std::string command = platform::launchAtLoginCommand(QDir::toNativeSeparators(r.path).toStdString(), arguments);
    if (platform::setLaunchAtLogin(registryName(), command, enabled)) return true;
    if (error) *error = QStringLiteral("The registry refused the Run value");
    return false;
}

// A quoted argument: backslash, double quote, backquote and dollar are escaped inside quotes.
QString quoteArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'\\' || c == u'"' || c == u'`' || c == u'$') quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

// An empty argument needs quotes, or it would vanish from the Exec line. The percent sign is not
// in the set because execLine doubles it, quoted or not.
bool needsQuoting(const QString& argument) {
    if (argument.isEmpty()) return true;
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=");
    for (const QChar c : argument) {
        if (reserved.contains(c)) return true;
    }
    return false;
}
}  // namespace

void LaunchAtLogin::setup(const QString& appName, const QString& appPath, const QStringList& arguments) {
    registration() = {appName, appPath, arguments, true};
}

bool LaunchAtLogin::isSetUp() { return registration().set; }

QString LaunchAtLogin::command() {
    const auto& r = registration();
    QString text = QStringLiteral("\"") + r.path + QStringLiteral("\"");
    for (const QString& argument : r.arguments) text += u' ' + argument;
    return text;
}

// Works in two layers, and the order matters: quoting adds backslashes, which the later pass must
// double. The argument a$b becomes "a\$b" and ends as "a\\$b"; 50% needs no quotes and ends as
// 50%%.
QString LaunchAtLogin::execLine(const QString& program, const QStringList& arguments) {
    // The program path is always quoted; arguments only when they need it.
    QString line = quoteArgument(program);
    for (const QString& argument : arguments) line += u' ' + (needsQuoting(argument) ? quoteArgument(argument) : argument);
    // The string-value escaping of desktop entries applies on top: backslashes double, and a
    // literal percent sign is written twice (field codes).
    line.replace(u'\\', QStringLiteral("\\\\"));
    line.replace(u'%', QStringLiteral("%%"));
    return line;
}

// Uses the same fallback name as registryName, so there is a path even before setup.
QString LaunchAtLogin::entryPath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString name = registration().name.isEmpty() ? QStringLiteral("fenwa") : registration().name;
    return QDir(config).filePath(QStringLiteral("autostart/") + name + QStringLiteral(".desktop"));
}

bool LaunchAtLogin::enable(QString* error) {
    const auto& r = registration();
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!r.set) return fail(QStringLiteral("Launch at login is not set up"));
    // A line break would end the Name or Exec line early and make the rest a line of its own in
    // the desktop file.
    if (r.path.contains(u'\n') || r.name.contains(u'\n')) return fail(QStringLiteral("The program path cannot be registered"));
    if (kUsesRunRegistry) return switchRunRegistry(true, error);
    const QString path = entryPath();
    // The autostart folder may not exist yet, and the file is written into it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + r.name + QStringLiteral("\nExec=") +
                         execLine(r.path, r.arguments) +
                         QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    try {
        writeFileAtomically(path, text.toUtf8());
    } catch (const AtomicFileError& e) {
        return fail(e.reason());
    }
    return true;
}

bool LaunchAtLogin::disable(QString* error) {
    if (kUsesRunRegistry) return switchRunRegistry(false, error);
    const QString path = entryPath();
    // A missing entry already counts as switched off, so disabling twice succeeds.
    if (!QFile::exists(path) || QFile::remove(path)) return true;
    if (error) *error = QStringLiteral("Cannot remove ") + path;
    return false;
}

bool LaunchAtLogin::isEnabled() {
    if (kUsesRunRegistry) return platform::isLaunchAtLoginEnabled(registryName());
    // Only the file's presence counts; its contents are not read.
    return QFile::exists(entryPath());
}

}  // namespace fenwa
