#pragma once

// The settings kept in the preferences store, each held by a small notifier that publishes its
// default at once, loads the stored value in the background and writes changes back. A value the
// user sets while the load is still running is never overwritten by that load.

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

#include "core/preferences.h"
#include "core/providers.h"

#include <qcoro/qcorofuture.h>
#include "model/enums.h"

namespace fenwa {

namespace prefkeys {
inline const QString themeMode = QStringLiteral("fenwa_theme_mode");
inline const QString palette = QStringLiteral("fenwa_palette");
inline const QString autoChain = QStringLiteral("fenwa_auto_chain");
inline const QString defaultCloud = QStringLiteral("fenwa_default_cloud");
inline const QString autoCheckUpdates = QStringLiteral("fenwa_auto_check_updates");
inline const QString outputPath = QStringLiteral("fenwa_output_path");
inline const QString pipelineHintDismissed = QStringLiteral("pipeline_empty_hint_dismissed");
inline const QString termsVersion = QStringLiteral("fenwa_terms_version");
inline const QString lastCloudProvider = QStringLiteral("fenwa_last_cloud_provider");
// Followed by the provider's storage key.
inline const QString lastProfilePrefix = QStringLiteral("fenwa_last_profile_");
}  // namespace prefkeys

enum class ThemeMode { system, light, dark };
// "system", "light", "dark"
QString themeModeName(ThemeMode mode);

// Settings that decide how runs chain and where uploads go by default.
struct AppSettings {
    bool autoChain = true;
    std::optional<CloudProviderType> defaultCloud;
    bool operator==(const AppSettings&) const = default;
};

// The load-and-set pattern: build() gives the default, a deferred load publishes the stored value
// unless a setter ran first; every setter marks the value changed, publishes, then stores it.
template <class T>
class PreferenceNotifier : public Notifier<T> {
public:
    bool changedByUser() const { return changed_; }
    // Resolves with true once the stored value has been read (or the load gave up), or with false
    // when the notifier is destroyed first.
    QCoro::Task<bool> whenLoaded() { return loaded_.wait(); }

protected:
    virtual T initial() const = 0;
    // The stored value, or none to keep the current one.
    virtual std::optional<T> readStored(const Preferences& prefs) const = 0;

    T build() final {
        changed_ = false;
        loadTask_ = load();
        return initial();
    }
    // Marks the value changed and publishes it; the caller then stores it.
    void publishChange(T value) {
        changed_ = true;
        this->setState(std::move(value));
    }

private:
    QCoro::Task<void> load();
    bool changed_ = false;
    OnceGate loaded_;
    RunCounter runs_;  // joined only: the load goes stale with the notifier
    std::optional<QCoro::Task<void>> loadTask_;
};

class ThemeModeNotifier : public PreferenceNotifier<ThemeMode> {
public:
    QCoro::Task<void> set(ThemeMode mode);

protected:
    ThemeMode initial() const override { return ThemeMode::system; }
    std::optional<ThemeMode> readStored(const Preferences& prefs) const override;
};

class PaletteNotifier : public PreferenceNotifier<AppPalette> {
public:
    QCoro::Task<void> set(AppPalette palette);

protected:
    AppPalette initial() const override { return AppPalette::flame; }
    std::optional<AppPalette> readStored(const Preferences& prefs) const override;
};

class AppSettingsNotifier : public PreferenceNotifier<AppSettings> {
public:
    // None removes the stored key.
    QCoro::Task<void> setDefaultCloud(std::optional<CloudProviderType> provider);

protected:
    AppSettings initial() const override { return {}; }
    std::optional<AppSettings> readStored(const Preferences& prefs) const override;
};

class AutoCheckUpdatesNotifier : public PreferenceNotifier<bool> {
public:
    QCoro::Task<void> set(bool value);

protected:
    bool initial() const override { return true; }
    std::optional<bool> readStored(const Preferences& prefs) const override;
};

class PipelineHintDismissedNotifier : public PreferenceNotifier<bool> {
public:
    // Publishes true and stores it; a failure to store is ignored.
    QCoro::Task<void> dismiss();

protected:
    bool initial() const override { return false; }
    std::optional<bool> readStored(const Preferences& prefs) const override;
};

// The launch-at-login service as the notifier sees it; the app overrides the provider with the
// platform's one. Its calls block on the file system; the notifier makes them on the store worker.
class LaunchAtLoginControl {
public:
    virtual ~LaunchAtLoginControl() = default;
    virtual bool isEnabled() = 0;
    // False with a reason when the change could not be made.
    virtual bool setEnabled(bool enabled, QString* error) = 0;
};
// Without one, launch at login reads as off and cannot be switched.
inline const Provider<std::shared_ptr<LaunchAtLoginControl>> launchAtLoginControlProvider(
    "launchAtLoginControl", [](Ref&) { return std::shared_ptr<LaunchAtLoginControl>(); });

// Whether the application starts at login: false at first, then the service's answer.
class LaunchAtStartupNotifier : public Notifier<bool> {
public:
    // Publishes the new value and switches the service on the store worker, in the order called;
    // when the last switch fails the entry's actual state comes back and the reason is raised.
    QCoro::Task<void> setEnabled(bool enabled);

protected:
    bool build() override;

private:
    QCoro::Task<void> load();
    std::shared_ptr<LaunchAtLoginControl> control();
    std::optional<QCoro::Task<void>> loadTask_;
    RunCounter switches_;  // the newest switch; the first read and older switches are stale after it
};

// The folder where compressed and converted files go: the stored choice, else the downloads
// folder, else the documents folder.
QCoro::Task<QString> storedOutputFolder();

// The output folder (storedOutputFolder) as state.
class OutputFolderNotifier : public AsyncNotifier<QString> {
public:
    // Publishes the path, then stores it.
    QCoro::Task<void> set(QString path);

protected:
    QCoro::Task<QString> buildAsync() override;
};

// The platform's folder picker; the screens provide it.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The chosen folder, or none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFolder(QString title) = 0;
};

// An output folder that a run cannot create or write into. The message is the whole sentence:
// it names the folder, the system's reason and where to choose another.
class OutputFolderException : public Exception {
public:
    using Exception::Exception;
};

// "Cannot create the output folder <folder> (<reason>). Choose another folder in Settings → Output
// folder." (or "Cannot write to the output folder ..." when it exists).
QString outputFolderSentence(const QString& folder, const QString& reason, bool creating);

// Whether a failure of errno osErrno to write a run's output lies with its folder (gone,
// refused, read-only, full) rather than with the run.
bool isFolderWriteFault(int osErrno);

// Makes the folder with its missing parents, on a worker. None, or the sentence
// (outputFolderSentence) when it cannot be made or is not a folder.
QCoro::Task<std::optional<QString>> createOutputFolder(QString folder);

// The output folder for a run that writes into it, created with its parents when missing (on a
// worker). Throws OutputFolderException when it cannot be created or is not a folder, Exception
// when no output folder is known.
QCoro::Task<QString> outputFolderForWriting(ProviderContainer& container);

// Opens the folder picker titled "Choose output folder" and stores the chosen folder.
QCoro::Task<void> chooseOutputFolder(OutputFolderNotifier& outputFolder, FolderPicker& picker);

inline const NotifierProvider<ThemeModeNotifier> themeModeProvider("themeMode");
inline const NotifierProvider<PaletteNotifier> paletteProvider("palette");
inline const NotifierProvider<AppSettingsNotifier> appSettingsProvider("appSettings");
inline const NotifierProvider<AutoCheckUpdatesNotifier> autoCheckUpdatesProvider("autoCheckUpdates");
inline const NotifierProvider<PipelineHintDismissedNotifier> pipelineHintDismissedProvider("pipelineHintDismissed");
inline const NotifierProvider<LaunchAtStartupNotifier> launchAtStartupProvider("launchAtStartup");
inline const NotifierProvider<OutputFolderNotifier> outputFolderProvider("outputFolder");

}  // namespace fenwa
