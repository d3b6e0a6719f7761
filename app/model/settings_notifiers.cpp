/*
 * Keeps each setting as observable state backed by the preferences, and prepares the output
 * folder. A notifier starts with its default, load() later replaces it with what readStored
 * returns, and the setters publish the new value before they write it. Launch at login differs in
 * that its truth is the system's entry, asked and written on the store worker. Writers call
 * outputFolderForWriting, which waits for the chosen folder and creates it before handing it over.
 */
#include "model/settings_notifiers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <qcoro/qcorotimer.h>

#include "core/paths.h"
#include "core/worker.h"
#include "model/store_io.h"

namespace fenwa {

template <class T>
QCoro::Task<void> PreferenceNotifier<T>::load() {
    // The guard is tested after each wait and before members are used again, so a run that no
    // longer counts stops without touching the state.
    const RunGuard run = runs_.join(this);
    // Resume after build() has returned, so the initial value is in place first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!run) co_return;
    try {
        auto prefs = co_await Preferences::open();
        if (!run) co_return;
        // The stored value is applied only while changed_ is unset, so a slow read can't overwrite
        // a newer choice.
        if (!changed_)
            if (auto stored = readStored(*prefs)) this->setState(std::move(*stored));
    } catch (...) {
        // The default stays.
    }
    // Opened after a failed read too, so that waiting for the load ends with the default in place.
    if (run) loaded_.open();
}

QString themeModeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    case ThemeMode::system: break;
    }
    // Also catches a value outside the enumerators, so a valid name is written in every case.
    return QStringLiteral("system");
}

// Gives a mode in every case: a missing or unknown text counts as system.
std::optional<ThemeMode> ThemeModeNotifier::readStored(const Preferences& prefs) const {
    const QString stored = prefs.getString(prefkeys::themeMode).value_or(QString());
    if (stored == QLatin1String("light")) return ThemeMode::light;
    if (stored == QLatin1String("dark")) return ThemeMode::dark;
    return ThemeMode::system;
}

// The new mode shows at once. If the write fails, the exception reaches the caller and the
// published mode stays.
QCoro::Task<void> ThemeModeNotifier::set(ThemeMode mode) {
    publishChange(mode);
    auto prefs = co_await Preferences::open();
    co_await prefs->setString(prefkeys::themeMode, themeModeName(mode));
}

std::optional<AppPalette> PaletteNotifier::readStored(const Preferences& prefs) const {
    const auto stored = prefs.getString(prefkeys::palette);
    return stored ? enumFromName<AppPalette>(*stored) : std::nullopt;
}

QCoro::Task<void> PaletteNotifier::set(AppPalette palette) {
    publishChange(palette);
    auto prefs = co_await Preferences::open();
    co_await prefs->setString(prefkeys::palette, enumName(palette));
}

// Both fields are filled together because the result replaces the whole state; a missing autoChain
// reads as true.
std::optional<AppSettings> AppSettingsNotifier::readStored(const Preferences& prefs) const {
    AppSettings s;
    s.autoChain = prefs.getBool(prefkeys::autoChain).value_or(true);
    if (const auto key = prefs.getString(prefkeys::defaultCloud)) s.defaultCloud = cloudProviderFromKey(*key);
    return s;
}

// The state is replaced as a whole, so autoChain is carried over from the current one.
QCoro::Task<void> AppSettingsNotifier::setDefaultCloud(std::optional<CloudProviderType> provider) {
    publishChange(AppSettings{state().autoChain, provider});
    auto prefs = co_await Preferences::open();
    // No provider is stored as a missing key, which readStored turns back into no default.
    if (provider) co_await prefs->setString(prefkeys::defaultCloud, storageKey(*provider));
    else co_await prefs->remove(prefkeys::defaultCloud);
}

std::optional<bool> AutoCheckUpdatesNotifier::readStored(const Preferences& prefs) const {
    return prefs.getBool(prefkeys::autoCheckUpdates).value_or(true);
}

QCoro::Task<void> AutoCheckUpdatesNotifier::set(bool value) {
    publishChange(value);
    auto prefs = co_await Preferences::open();
    co_await prefs->setBool(prefkeys::autoCheckUpdates, value);
}

std::optional<bool> PipelineHintDismissedNotifier::readStored(const Preferences& prefs) const {
    return prefs.getBool(prefkeys::pipelineHintDismissed).value_or(false);
}

// A failed write is swallowed: the hint stays hidden for this run, but without the stored flag the
// next load reads false again.
QCoro::Task<void> PipelineHintDismissedNotifier::dismiss() {
    publishChange(true);
    try {
        auto prefs = co_await Preferences::open();
        co_await prefs->setBool(prefkeys::pipelineHintDismissed, true);
    } catch (...) {
    }
}

std::shared_ptr<LaunchAtLoginControl> LaunchAtStartupNotifier::control() { return container().read(launchAtLoginControlProvider); }

// False is only the starting value; load() corrects it once the system's entry has been read.
bool LaunchAtStartupNotifier::build() {
    loadTask_ = load();
    return false;
}

QCoro::Task<void> LaunchAtStartupNotifier::load() {
    const RunGuard run = switches_.join(this);  // a switch made meanwhile wins
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!run) co_return;
    auto service = control();
    if (!service) co_return;
    try {
        // The entry lives on disk (or in the registry): asked on the store worker, ahead of any switch.
        auto ask = [service] { return service->isEnabled(); };
        auto asking = onStoreWorker(std::move(ask));
        const bool enabled = co_await asking;
        if (run && enabled != state()) setState(enabled);
    } catch (...) {
    }
}

namespace {
QString unavailableText() { return QStringLiteral("Launch at login is not available"); }
}  // namespace

QCoro::Task<void> LaunchAtStartupNotifier::setEnabled(bool enabled) {
    // Shown at once, before the write. Without a service the switch goes back and the caller gets
    // an exception.
    setState(enabled);
    auto service = control();
    if (!service) {
        setState(!enabled);
        throw Exception(unavailableText());
    }
    const RunGuard run = switches_.begin(this);  // a later switch decides what is shown
    // Written on the store worker, which runs the switches one after another in the order made.
    // On failure the entry's actual state is read in the same turn.
    struct Outcome {
        bool ok = false;
        QString error;
        bool enabled = false;
    };
    auto write = [service, enabled] {
        Outcome outcome;
        outcome.ok = service->setEnabled(enabled, &outcome.error);
        if (!outcome.ok) outcome.enabled = service->isEnabled();
        return outcome;
    };
    auto writing = onStoreWorker(std::move(write));
    const Outcome outcome = co_await writing;
    // Nothing to publish on success, since the state was set at the start.
    if (outcome.ok) co_return;
    // If switching on fails and no entry exists, the shown true goes back to false. An overtaken
    // switch leaves the state alone but still throws, so its caller learns of the failure.
    if (run && outcome.enabled != state()) setState(outcome.enabled);
    throw Exception(outcome.error.isEmpty() ? unavailableText() : outcome.error);
}

// Tries the stored path, then Downloads, then Documents. An empty stored path counts as none, and
// a failed read falls through in the same way.
QCoro::Task<QString> storedOutputFolder() {
    try {
        auto prefs = co_await Preferences::open();
        const QString stored = prefs->getString(prefkeys::outputPath).value_or(QString());
        if (!stored.isEmpty()) co_return stored;
    } catch (...) {
        // Falls back to the standard folders.
    }
    const QString downloads = downloadsDir();
    if (!downloads.isEmpty()) co_return downloads;
    co_return documentsDir();
}

QCoro::Task<QString> OutputFolderNotifier::buildAsync() { return storedOutputFolder(); }

// The path is taken by value because the coroutine still needs it after its first wait, when the
// caller's own string may be gone.
QCoro::Task<void> OutputFolderNotifier::set(QString path) {
    setData(path);
    auto prefs = co_await Preferences::open();
    co_await prefs->setString(prefkeys::outputPath, path);
}

namespace {

// Makes the folder and its missing parents; 0, or the errno of the step that failed.
int makeFolders(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // An existing directory ends the recursion. For "/a/b/c" with only "/a" present, the calls
    // climb to "/a", then make "/a/b" and "/a/b/c" on the way back.
    if (::stat(native.constData(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const QString parent = QFileInfo(path).absolutePath();
    // The root is its own parent, which stops the climb.
    if (parent != path) {
        if (const int e = makeFolders(parent)) return e;
    }
    if (::mkdir(native.constData(), 0777) == 0) return 0;
    // Saved first because the stat below may overwrite errno. EEXIST means something created the
    // path after the first check; a directory there is as good as one made here.
    const int e = errno;
    return e == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : e;
}

}  // namespace

QString outputFolderSentence(const QString& folder, const QString& reason, bool creating) {
    return (creating ? QStringLiteral("Cannot create the output folder ") : QStringLiteral("Cannot write to the output folder ")) +
           QDir::toNativeSeparators(folder) + QStringLiteral(" (") + reason +
           QStringLiteral("). Choose another folder in Settings → Output folder.");
}

// Picks the codes that point at the folder or its disk: no permission, read-only, missing path, no
// space or quota. Others, such as EIO, give false.
bool isFolderWriteFault(int osErrno) {
    switch (osErrno) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case ENOSPC:
    case EDQUOT: return true;
    default: return false;
    }
}

QCoro::Task<QString> outputFolderForWriting(ProviderContainer& container) {
    auto& folders = container.notifier(outputFolderProvider);
    auto loading = folders.ready();
    if (!co_await loading) throw storeGoneError();
    if (!folders.state().hasValue() || folders.state().value().isEmpty())
        throw Exception(QStringLiteral("No output folder is set. Choose one in Settings → Output folder."));
    // Copied before the next wait, so the folder returned is the one that was created, even if the
    // setting changes meanwhile.
    const QString folder = folders.state().value();
    auto making = createOutputFolder(folder);
    if (const std::optional<QString> problem = co_await making) throw OutputFolderException(*problem);
    co_return folder;
}

QCoro::Task<std::optional<QString>> createOutputFolder(QString folder) {
    // makeFolders climbs by absolute parents, so a relative folder is resolved first. The error
    // comes back as a return value because errno belongs to the thread that set it.
    auto making = runOnWorker([folder] { return makeFolders(QDir(folder).absolutePath()); });
    const int osErrno = co_await making;
    if (osErrno == 0) co_return std::nullopt;
    co_return outputFolderSentence(folder, QString::fromLocal8Bit(std::strerror(osErrno)), true);
}

QCoro::Task<void> chooseOutputFolder(OutputFolderNotifier& outputFolder, FolderPicker& picker) {
    // The notifier may be destroyed while the picker is open; the pointer then turns null and the
    // choice is dropped. A cancelled picker changes nothing either.
    QPointer<OutputFolderNotifier> target(&outputFolder);
    const auto chosen = co_await picker.pickFolder(QStringLiteral("Choose output folder"));
    if (chosen && target) co_await target->set(*chosen);
}

// load() is defined in this source file, so each state type needs a line here or its notifiers
// fail to link. The bool line serves both the update check and the pipeline hint.
template class PreferenceNotifier<ThemeMode>;
template class PreferenceNotifier<AppPalette>;
template class PreferenceNotifier<AppSettings>;
template class PreferenceNotifier<bool>;

}  // namespace fenwa
