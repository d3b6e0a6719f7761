/*
 * Loads and changes credential profiles kept as JSON text in the secure store. Loads and changes
 * alike first wait for the one-time import of the old file. Most changes then pass an edit
 * function to change, which takes a turn on the chain, reads the list afresh, applies the edit and
 * writes the result back; deleteAllProfiles takes a turn itself and only removes entries. The
 * import also needs a turn, so an operation must wait for it before taking its own. A turn ends
 * with its Turn object, also when an exception unwinds the operation.
 */
#include "cloud/accounts/credential_manager.h"

#include <QDir>
#include <QFile>
#include <QPromise>

#include <QCoroFuture>

#include <algorithm>

#include "cloud/accounts/cloud_providers.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/pending_writes.h"
#include "core/platform/secure_storage.h"
#include "core/signal_wait.h"
#include "core/time.h"
#include "engine/method_channel.h"
#include "model/json_util.h"

namespace fenwa {

const QString kNoSecureStoreMessage = QStringLiteral(
    "No secure credential store is available — start or unlock the system keyring (Secret Service) and try again");

namespace {

const QString kTag = QStringLiteral("CredentialManager");

// Parses stored text without ever quoting it: a parser message would carry the secret it read.
Json parseStored(const QString& text, const QString& what) {
    try {
        return Json::parse(text.toStdString());
    } catch (const Json::parse_error& e) {
        throw Exception(QStringLiteral("%1 is not valid JSON (at byte %2)").arg(what).arg(qulonglong(e.byte)));
    }
}

// Strings are taken without JSON quotes and other values as their JSON text, so both "22" and 22
// give the text 22.
QString valueText(const Json& value) { return value.is_string() ? fromStd(value.get<std::string>()) : fromStd(value.dump()); }

// All or nothing: an element that makes fromJson throw fails the whole list, and readProfiles then
// turns to the older entry.
std::vector<CloudProfile> parseProfileList(const QString& text) {
    const Json array = parseStored(text, QStringLiteral("The profile list"));
    if (!array.is_array()) throw Exception(QStringLiteral("The profile list is not a JSON array"));
    std::vector<CloudProfile> list;
    for (const Json& element : array) list.push_back(CloudProfile::fromJson(element));
    return list;
}

// Keys stay as they are and only the ends of values are cut: " ab c " becomes "ab c".
CredentialMap trimmedValues(const CredentialMap& creds) {
    CredentialMap trimmed;
    for (auto it = creds.cbegin(); it != creds.cend(); ++it) trimmed.insert(it.key(), it.value().trimmed());
    return trimmed;
}

// The storage failure as the one sentence; the store's own reason goes to the log.
[[noreturn]] void rethrowStorageFailure() {
    try {
        // Rethrows the exception being handled, so this may be called only from inside a catch
        // block; without one the program terminates. Anything but a ChannelError passes through
        // unchanged.
        throw;
    } catch (const engine::ChannelError& e) {
        appLog(kTag, QStringLiteral("secure storage failed: ") + e.code() + QStringLiteral(": ") + e.message());
        throw Exception(kNoSecureStoreMessage);
    }
}

}  // namespace

// One place on the chain plus the promise that quitting waits for. Destroying it finishes the
// promise and then lets go of the chain, so whoever holds it must keep it until the last store
// call is done.
struct CredentialManager::Turn {
    std::shared_ptr<QPromise<void>> pending;
    TurnChain::Turn onChain;
    ~Turn() { pending->finish(); }
};

// The storage pointer is not owned and may be null, which shows only when an operation calls
// storage().
CredentialManager::CredentialManager(SecureStorage* storage, QString legacyFolder)
    : storage_(storage), legacyFolder_(std::move(legacyFolder)), migrated_(std::make_shared<OnceGate>()) {}

CredentialManager::~CredentialManager() = default;

QString CredentialManager::profilesKey(CloudProviderType provider) {
    return QStringLiteral("fenwa_profiles_") + storageKey(provider);
}

QString CredentialManager::legacyCredentialKey(CloudProviderType provider) {
    return QStringLiteral("fenwa_cred_") + storageKey(provider);
}

SecureStorage& CredentialManager::storage() const {
    if (!storage_) throw Exception(kNoSecureStoreMessage);
    return *storage_;
}

QCoro::Task<std::optional<QString>> CredentialManager::read(QString key) {
    // Without a store, storage() throws here with the final sentence already; a failure of the
    // read itself surfaces at the co_await and is translated below.
    QFuture<std::optional<QString>> reading = storage().read(key);
    try {
        std::optional<QString> value = co_await reading;
        co_return value;
    } catch (...) {
        rethrowStorageFailure();
    }
}

QCoro::Task<void> CredentialManager::write(QString key, QString value) {
    QFuture<void> writing = storage().write(key, value);
    try {
        co_await writing;
    } catch (...) {
        rethrowStorageFailure();
    }
}

QCoro::Task<void> CredentialManager::remove(QString key) {
    QFuture<void> removing = storage().remove(key);
    try {
        co_await removing;
    } catch (...) {
        rethrowStorageFailure();
    }
}

QCoro::Task<std::unique_ptr<CredentialManager::Turn>> CredentialManager::takeTurn() {
    auto pending = std::make_shared<QPromise<void>>();
    pending->start();
    // Tracked before the wait for the chain, because a change still queued behind another would
    // otherwise be unknown to PendingWrites.
    PendingWrites::track(pending->future());  // quitting waits for queued changes too
    QCoro::Task<TurnChain::Turn> queued = chain_.take();
    TurnChain::Turn onChain = co_await queued;
    co_return std::unique_ptr<Turn>(new Turn{.pending = std::move(pending), .onChain = std::move(onChain)});
}

QCoro::Task<void> CredentialManager::ensureMigrated() {
    const auto self = shared_from_this();
    // The flag is set before the call because a coroutine task starts running at once. Later
    // callers skip this block and wait at the same gate, so the import runs once however many
    // operations start together.
    if (!migrationStarted_) {
        migrationStarted_ = true;
        migration_.emplace(runMigration());
    }
    // This copy keeps the gate alive for the wait, independent of the member.
    std::shared_ptr<OnceGate> done = migrated_;
    QCoro::Task<bool> waiting = done->wait();
    co_await waiting;
}

QCoro::Task<void> CredentialManager::runMigration() {
    const auto self = shared_from_this();
    std::shared_ptr<OnceGate> done = migrated_;
    QCoro::Task<std::unique_ptr<Turn>> queued = takeTurn();
    // Held to the end of the coroutine, so no change can run between the writes of the import.
    std::unique_ptr<Turn> turn = co_await queued;
    // Every value is stored under the same options, so the older entries need no carrying over;
    // what remains is the file of the first versions.
    try {
        const QString folder = legacyFolder_.isEmpty() ? appSupportDir() : legacyFolder_;
        const QString path = QDir(folder).filePath(QLatin1String(kLegacyFileName));
        QFile file(path);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("Cannot read %1: %2").arg(QLatin1String(kLegacyFileName), file.errorString()));
            const QString text = QString::fromUtf8(file.readAll());
            file.close();
            // A blank file has nothing to import and would fail as JSON, so it goes straight to
            // deletion.
            bool importDone = text.trimmed().isEmpty();
            if (!importDone) {
                const Json object = parseStored(text, QLatin1String(kLegacyFileName));
                if (object.is_object())
                    for (auto it = object.begin(); it != object.end(); ++it) {
                        // The file's keys are used as store keys unchanged. A key "fenwa_cred_s3"
                        // thus lands where readProfiles looks for the older entry of the provider
                        // stored as "s3", and is converted on that provider's next read.
                        QCoro::Task<void> storing = write(fromStd(it.key()), valueText(it.value()));
                        co_await storing;
                    }
            }
            // Reached only after every write has succeeded. A failed write leaves the file in
            // place, so the next manager imports it again from the start.
            if (!QFile::remove(path))
                throw Exception(QStringLiteral("Cannot delete %1").arg(QLatin1String(kLegacyFileName)));
        }
    } catch (...) {
        // Logged and not passed on: a failed import must not stop the profiles already in the
        // store from being used.
        appLog(kTag, QStringLiteral("_runMigration failed: ") + errorText(std::current_exception()));
    }
    // Must be reached after success and failure alike, since every load and change waits for this
    // gate.
    done->open();
}

QCoro::Task<std::vector<CloudProfile>> CredentialManager::readProfiles(CloudProviderType provider, bool onChain) {
    const QString key = storageKey(provider);
    QCoro::Task<std::optional<QString>> readingList = read(profilesKey(provider));
    const std::optional<QString> stored = co_await readingList;
    // A list that parses wins, even an empty one; the older entry is looked at only when the list
    // is missing, blank or unreadable.
    if (stored && !stored->isEmpty()) {
        try {
            co_return parseProfileList(*stored);
        } catch (...) {
            appLog(kTag, QStringLiteral("loadProfiles parse failed (provider: %1): %2")
                             .arg(key, errorText(std::current_exception())));
        }
    }
    QCoro::Task<std::optional<QString>> readingLegacy = read(legacyCredentialKey(provider));
    const std::optional<QString> legacy = co_await readingLegacy;
    if (!legacy || legacy->isEmpty()) co_return {};
    if (!onChain) {
        // Converting writes the store: done as a change of its own, which reads again first.
        QCoro::Task<std::unique_ptr<Turn>> queued = takeTurn();
        std::unique_ptr<Turn> turn = co_await queued;
        // With true the inner call uses the turn held here; with false it would queue behind this
        // very turn and wait forever. Its fresh read also finds the list if another change
        // converted the entry in the meantime.
        QCoro::Task<std::vector<CloudProfile>> converting = readProfiles(provider, true);
        std::vector<CloudProfile> converted = co_await converting;
        co_return converted;
    }
    try {
        const Json object = parseStored(*legacy, QStringLiteral("The older credential entry"));
        if (!object.is_object()) throw Exception(QStringLiteral("The older credential entry is not a JSON object"));
        CloudProfile profile;
        profile.id = newProfileId();
        profile.name = QStringLiteral("Default");
        profile.isDefault = true;
        for (auto it = object.begin(); it != object.end(); ++it) profile.creds.insert(fromStd(it.key()), valueText(it.value()));
        std::vector<CloudProfile> list{profile};
        // The new list is written before the older entry is removed, so an interruption between
        // the two leaves the credentials in at least one place.
        QCoro::Task<void> writing = write(profilesKey(provider), fromStd(toJsonArray(list).dump()));
        co_await writing;
        QCoro::Task<void> removing = remove(legacyCredentialKey(provider));
        co_await removing;
        co_return list;
    } catch (...) {
        // A conversion that fails is logged and gives an empty list instead of an error; failures
        // of the two reads above do reach the caller.
        appLog(kTag, QStringLiteral("legacy migration failed (provider: %1): %2").arg(key, errorText(std::current_exception())));
    }
    co_return {};
}

QCoro::Task<std::vector<CloudProfile>> CredentialManager::loadProfiles(CloudProviderType provider) {
    const auto self = shared_from_this();
    QCoro::Task<void> migrating = ensureMigrated();
    co_await migrating;
    // Off the chain, so an ordinary load does not wait for queued changes; a turn is taken only if
    // an older entry has to be converted.
    QCoro::Task<std::vector<CloudProfile>> reading = readProfiles(provider, false);
    std::vector<CloudProfile> list = co_await reading;
    co_return list;
}

QCoro::Task<std::optional<CredentialMap>> CredentialManager::credentialsFor(CloudProviderType provider,
                                                                            std::optional<QString> id) {
    QCoro::Task<std::vector<CloudProfile>> loading = loadProfiles(provider);
    const std::vector<CloudProfile> list = co_await loading;
    if (list.empty()) co_return std::nullopt;
    // An id that is no longer in the list is not an error: the search falls through to the default
    // profile.
    if (id)
        for (const CloudProfile& p : list)
            if (p.id == *id) co_return p.creds;
    for (const CloudProfile& p : list)
        if (p.isDefault) co_return p.creds;
    // Reached when no profile carries the default flag.
    co_return list.front().creds;
}

QCoro::Task<void> CredentialManager::writeProfiles(CloudProviderType provider, std::vector<CloudProfile> list) {
    QCoro::Task<void> writing = write(profilesKey(provider), fromStd(toJsonArray(list).dump()));
    co_await writing;
    // Once a list is stored the older entry is outdated; left behind, it could come back as a
    // profile if the list were ever missing or unreadable.
    QCoro::Task<void> removing = remove(legacyCredentialKey(provider));
    co_await removing;
}

QCoro::Task<void> CredentialManager::change(CloudProviderType provider, Edit edit) {
    const auto self = shared_from_this();
    QCoro::Task<void> migrating = ensureMigrated();
    co_await migrating;
    // Taken only after the migration wait: holding a turn while waiting for an import that queues
    // behind it would block both forever.
    QCoro::Task<std::unique_ptr<Turn>> queued = takeTurn();
    std::unique_ptr<Turn> turn = co_await queued;
    // Read inside the turn, so the edit sees the result of every change before it.
    QCoro::Task<std::vector<CloudProfile>> reading = readProfiles(provider, true);
    std::vector<CloudProfile> current = co_await reading;
    // An edit that throws ends the change before anything is written, and its exception reaches
    // the caller of the public method.
    std::optional<std::vector<CloudProfile>> next = edit(std::move(current));
    if (!next) co_return;
    QCoro::Task<void> saving = writeProfiles(provider, std::move(*next));
    co_await saving;
}

QCoro::Task<CloudProfile> CredentialManager::addProfile(CloudProviderType provider, QString name, CredentialMap creds,
                                                        bool tested) {
    CloudProfile added;
    // The edit refers to this coroutine's parameters and to added, which stay alive because the
    // co_await below waits until the change is over.
    Edit edit = [&](std::vector<CloudProfile> list) -> std::optional<std::vector<CloudProfile>> {
        // Checked on the list read within the turn: if two adds start together with four profiles
        // stored, the first makes five and the second is refused.
        if (list.size() >= size_t(kMaxProfilesPerProvider))
            throw Exception(QStringLiteral("Maximum of %1 profiles reached for %2. Delete an existing profile first")
                                .arg(kMaxProfilesPerProvider)
                                .arg(label(provider)));
        // Two ids made in one millisecond share their time and draw from 9,999 numbers: drawn
        // again until unique in the list, so that a default or a deletion never reaches two profiles.
        const auto taken = [&list](const QString& id) {
            return std::any_of(list.begin(), list.end(), [&id](const CloudProfile& p) { return p.id == id; });
        };
        do {
            added.id = newProfileId();
        } while (taken(added.id));
        added.creds = trimmedValues(creds);
        // The number counts the new profile too, so a blank name with two profiles stored becomes
        // "Profile 3".
        added.name = name.trimmed().isEmpty() ? QStringLiteral("Profile %1").arg(list.size() + 1) : name.trimmed();
        // The first profile of a provider becomes its default; later ones leave the present
        // default alone.
        added.isDefault = list.empty();
        if (tested) added.verifiedAt = nowMicros();
        list.push_back(added);
        return list;
    };
    QCoro::Task<void> changing = change(provider, std::move(edit));
    co_await changing;
    co_return added;
}

QCoro::Task<void> CredentialManager::updateProfile(CloudProviderType provider, CloudProfile profile, bool tested) {
    Edit edit = [&](std::vector<CloudProfile> list) -> std::optional<std::vector<CloudProfile>> {
        auto stored = std::find_if(list.begin(), list.end(), [&](const CloudProfile& p) { return p.id == profile.id; });
        if (stored == list.end()) throw Exception(QStringLiteral("Profile \"%1\" not found").arg(profile.name));
        const CredentialMap trimmed = trimmedValues(profile.creds);
        // With equal sizes, finding every stored key with the same value proves the maps equal.
        // The contains test is needed because value() gives an empty string for a missing key,
        // which would match a stored empty value.
        bool credsChanged = stored->creds.size() != trimmed.size();
        for (auto it = stored->creds.cbegin(); !credsChanged && it != stored->creds.cend(); ++it)
            credsChanged = !trimmed.contains(it.key()) || trimmed.value(it.key()) != it.value();
        CloudProfile replacement;
        replacement.id = stored->id;
        replacement.name = profile.name.trimmed().isEmpty() ? stored->name : profile.name.trimmed();
        replacement.isDefault = profile.isDefault;
        replacement.creds = trimmed;
        // A passed test stamps the present time, unchanged credentials keep their old stamp, and
        // changed but untested ones end with none, because the old check says nothing about the
        // new values.
        if (tested) replacement.verifiedAt = nowMicros();
        else if (!credsChanged) replacement.verifiedAt = stored->verifiedAt;
        *stored = replacement;
        return list;
    };
    QCoro::Task<void> changing = change(provider, std::move(edit));
    co_await changing;
}

QCoro::Task<void> CredentialManager::deleteProfile(CloudProviderType provider, QString id) {
    Edit edit = [&](std::vector<CloudProfile> list) -> std::optional<std::vector<CloudProfile>> {
        std::vector<CloudProfile> kept;
        for (CloudProfile& p : list)
            if (p.id != id) kept.push_back(std::move(p));
        // When the default was deleted, the first remaining profile takes over: deleting default A
        // from A, B, C makes B the default.
        if (!kept.empty() && std::none_of(kept.begin(), kept.end(), [](const CloudProfile& p) { return p.isDefault; }))
            kept.front().isDefault = true;
        return kept;
    };
    QCoro::Task<void> changing = change(provider, std::move(edit));
    co_await changing;
}

QCoro::Task<void> CredentialManager::setDefaultProfile(CloudProviderType provider, QString id) {
    Edit edit = [&](std::vector<CloudProfile> list) -> std::optional<std::vector<CloudProfile>> {
        // One pass sets the match and clears the rest, so two defaults cannot remain while ids are
        // unique.
        for (CloudProfile& p : list) p.isDefault = p.id == id;
        return list;
    };
    QCoro::Task<void> changing = change(provider, std::move(edit));
    co_await changing;
}

QCoro::Task<void> CredentialManager::markVerified(CloudProviderType provider, QString id) {
    Edit edit = [&](std::vector<CloudProfile> list) -> std::optional<std::vector<CloudProfile>> {
        for (CloudProfile& p : list)
            if (p.id == id) {
                p.verifiedAt = nowMicros();
                return list;
            }
        // The profile may have been deleted while its connection was being tested; then nothing is
        // written.
        return std::nullopt;
    };
    QCoro::Task<void> changing = change(provider, std::move(edit));
    co_await changing;
}

QCoro::Task<void> CredentialManager::deleteAllProfiles(CloudProviderType provider) {
    const auto self = shared_from_this();
    QCoro::Task<void> migrating = ensureMigrated();
    co_await migrating;
    QCoro::Task<std::unique_ptr<Turn>> queued = takeTurn();
    std::unique_ptr<Turn> turn = co_await queued;
    // Removes the entry without reading it, so this also works on a list that no longer parses.
    QCoro::Task<void> removingList = remove(profilesKey(provider));
    co_await removingList;
    // The older entry has to go as well, or the next load would convert it into a new "Default"
    // profile.
    QCoro::Task<void> removingLegacy = remove(legacyCredentialKey(provider));
    co_await removingLegacy;
}

}  // namespace fenwa
