/*
 * Runs the profile editor's actions as coroutines that check their input, publish a busy state,
 * await the cloud code and publish the outcome. The published state is the channel back to the
 * dialog: results, errors, sign-in values and the request to close travel through it. Actions take
 * a run guard before waiting and test it afterwards, so an answer that arrives after end() changes
 * nothing. The prefix of the test result also serves as the record that the current values passed
 * a test, which saving passes on.
 */
#include "cloud/ui/profile_editor_session.h"

#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/cloud_providers.h"
#include "cloud/ui/credential_inputs.h"
#include "core/platform/platform_clients.h"
#include "core/errors.h"

namespace fenwa {

namespace {

// More than decoration: credentialsEdited() and save() recognise a passed test by this prefix, so
// the success text in test() must begin with it.
const QString kPassed = QStringLiteral("✓");

QString failureText(const std::exception_ptr& error) { return QStringLiteral("✗ ") + stripExceptionPrefix(errorText(error)); }

// An edited profile of a provider that signs in through the browser starts with its stored sign-in values.
ProfileEditorState startingState(CloudProviderType provider, const std::optional<CloudProfile>& profile) {
    ProfileEditorState s;
    const std::optional<InteractiveSignIn>& signIn = cloudProvider(provider).signIn;
    // Without this copy, an edited profile would count as not connected and saving would demand a
    // new sign-in. A key absent from the stored credentials becomes an empty value.
    if (signIn && profile)
        for (const QString& key : signIn->keys) s.driveTokens[key] = profile->creds.value(key);
    return s;
}

}  // namespace

QStringList missingRequiredFields(const std::vector<CredentialField>& fields, const CredentialMap& values) {
    QStringList missing;
    for (const CredentialField& field : fields)
        if (field.required && values.value(field.key).trimmed().isEmpty()) missing << field.label;
    return missing;
}

// Only the first reason is returned: with a blank name and two missing fields, the user reads
// about the name alone. The connection flag matters only for providers that have a browser
// sign-in.
std::optional<QString> saveRefusal(CloudProviderType provider, const QString& name, bool driveConnected,
                                   const QStringList& missing) {
    if (name.trimmed().isEmpty()) return QStringLiteral("Profile name is required.");
    const std::optional<InteractiveSignIn>& signIn = cloudProvider(provider).signIn;
    if (signIn && !driveConnected) return signIn->saveRefusal;
    if (!missing.isEmpty()) return QStringLiteral("Required: ") + missing.join(QStringLiteral(", "));
    return std::nullopt;
}

// Every field gets an entry, even an empty one. With options "a" and "b", a stored "b" gives "b",
// while nothing stored, or an empty stored value, gives "a".
CredentialMap initialFieldValues(const std::vector<CredentialField>& fields, const std::optional<CloudProfile>& profile) {
    CredentialMap values;
    for (const CredentialField& field : fields) {
        const QString stored = profile ? profile->creds.value(field.key) : QString();
        if (!stored.isEmpty()) values[field.key] = stored;
        else if (field.options && !field.options->isEmpty()) values[field.key] = field.options->first();
        else values[field.key] = QString();
    }
    return values;
}

std::optional<QString> fieldProblem(CloudProviderType provider, const QString& key, const QString& value) {
    return cloudProvider(provider).fieldProblem(key, value);
}

// A field without an entry in the values is checked as an empty string.
std::optional<QString> firstFieldProblem(CloudProviderType provider, const std::vector<CredentialField>& fields,
                                         const CredentialMap& values) {
    for (const CredentialField& field : fields)
        if (auto problem = fieldProblem(provider, field.key, values.value(field.key))) return problem;
    return std::nullopt;
}

// The base class is initialised first, so the starting state reads the profile before it is moved
// into its member.
ProfileEditorSession::ProfileEditorSession(ProviderContainer& container, CloudProviderType provider,
                                           std::optional<CloudProfile> profile, QObject* parent)
    : LocalNotifier(startingState(provider, profile), parent), container_(container), provider_(provider),
      profile_(std::move(profile)), fields_(credentialFieldsFor(provider)) {}

bool ProfileEditorSession::driveConnected() const {
    const std::optional<InteractiveSignIn>& signIn = cloudProvider(provider_).signIn;
    return signIn && !state().driveTokens.value(signIn->connectedKey).isEmpty();
}

// Sign-in values are written last and untrimmed, so they replace an input that has the same key.
// For a provider without browser sign-in they are left out.
CredentialMap ProfileEditorSession::collectCredentials(const CredentialMap& inputs) const {
    CredentialMap creds;
    for (auto it = inputs.begin(); it != inputs.end(); ++it) creds[it.key()] = it.value().trimmed();
    if (cloudProvider(provider_).signIn)
        for (auto it = state().driveTokens.begin(); it != state().driveTokens.end(); ++it) creds[it.key()] = it.value();
    return creds;
}

void ProfileEditorSession::toggleGuide() {
    publish({.showGuide = !state().showGuide});
}

// Choosing to re-enter a secret already counts as an edit, so a passed result is dropped before
// anything is typed. Asking twice for the same key changes nothing, as the keys form a set.
void ProfileEditorSession::changeSecret(const QString& key) {
    credentialsEdited();
    std::set<QString> secrets = state().changingSecrets;
    secrets.insert(key);
    publish({.changingSecrets = std::move(secrets)});
}

// Only a passed result is cleared; a failure message stays readable while the user corrects the
// values.
void ProfileEditorSession::credentialsEdited() {
    if (state().testResult.startsWith(kPassed)) publish({.clearTestResult = true});
}

// Input that cannot work is answered at once, without entering the testing phase or contacting the
// provider.
QCoro::Task<void> ProfileEditorSession::test(CredentialMap inputs) {
    const QStringList missing = missingRequiredFields(fields_, inputs);
    if (!missing.isEmpty()) {
        publish({.testResult = QStringLiteral("✗ Fill in required fields first: ") + missing.join(QStringLiteral(", "))});
        co_return;
    }
    if (const auto problem = firstFieldProblem(provider_, fields_, inputs)) {
        publish({.testResult = QStringLiteral("✗ ") + *problem});
        co_return;
    }
    const RunGuard run = runs_.join(this);
    publish({.phase = FormPhase::testing, .clearTestResult = true, .clearErrorText = true});
    QCoro::Task<std::optional<QString>> testing =
        container_.notifier(cloudNotifierProvider).testCredentials(provider_, collectCredentials(inputs));
    const std::optional<QString> failure = co_await testing;
    if (!run) co_return;
    // A save may have begun while the test ran. Only a phase that is still testing goes back to
    // idle; if it is saving by now, it stays so and just the test result is added.
    const FormPhase phase = state().phase;
    publish({.phase = phase == FormPhase::testing ? FormPhase::idle : phase,
             .testResult = failure ? QStringLiteral("✗ ") + *failure : QStringLiteral("✓ Connection successful")});
}

QCoro::Task<void> ProfileEditorSession::save(QString name, CredentialMap inputs) {
    std::optional<QString> refusal = saveRefusal(provider_, name, driveConnected(), missingRequiredFields(fields_, inputs));
    if (!refusal) refusal = firstFieldProblem(provider_, fields_, inputs);
    if (refusal) {
        publish({.errorText = *refusal});
        co_return;
    }
    const RunGuard run = runs_.join(this);
    // Read before the wait, so it describes the values being saved and not edits made in the
    // meantime.
    const bool tested = state().testResult.startsWith(kPassed);
    publish({.phase = FormPhase::saving, .clearErrorText = true});
    const CredentialMap creds = collectCredentials(inputs);
    // The exception is kept rather than handled in the catch block, so success and failure both
    // pass the guard below before any state is published.
    std::exception_ptr failure;
    try {
        CloudNotifier& cloud = container_.notifier(cloudNotifierProvider);
        if (profile_) {
            CloudProfile edited = profile_->copyWith({.name = name.trimmed(), .creds = creds});
            QCoro::Task<void> saving = cloud.updateProfileAndRefresh(provider_, std::move(edited), tested);
            co_await saving;
        } else {
            QCoro::Task<void> saving = cloud.addProfileAndRefresh(provider_, name.trimmed(), creds, tested);
            co_await saving;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!run) co_return;
    // A failure returns the form to idle for another try. Success publishes only the closing flag,
    // so the phase remains saving while the dialog goes away.
    if (failure) publish({.phase = FormPhase::idle, .errorText = stripExceptionPrefix(errorText(failure))});
    else publish({.closed = true});
}

// Goes through listing, picking and an optional follow-up lookup, testing the guard after each
// wait because the dialog may close during any of them. Empty required fields are not refused
// here; only values with a field problem are.
QCoro::Task<void> ProfileEditorSession::browse(QString key, CredentialMap inputs,
                                               std::function<QCoro::Task<std::optional<QString>>(QStringList, QString)> pick,
                                               std::function<bool(QString, QString)> apply) {
    const BrowseTarget* target = browseTargetFor(provider_, key);
    if (!target) co_return;
    if (const auto problem = firstFieldProblem(provider_, fields_, inputs)) {
        publish({.testResult = QStringLiteral("✗ ") + *problem});
        co_return;
    }
    const RunGuard run = runs_.join(this);
    publish({.browsing = true, .clearTestResult = true});
    QStringList names;
    std::exception_ptr failure;
    try {
        QCoro::Task<QStringList> listing = target->list(inputs);
        names = co_await listing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!run) co_return;
    // Stays empty when names were found, so the result box remains clear while the user picks. An
    // empty list shows the target's own sentence instead.
    std::optional<QString> outcome;
    if (failure) outcome = failureText(failure);
    else if (names.isEmpty()) outcome = target->nothingFound;
    // The busy flag covers the listing only and is lowered before the picker opens.
    publish({.browsing = false, .testResult = outcome});
    if (failure || names.isEmpty()) co_return;
    QCoro::Task<std::optional<QString>> picking = pick(names, target->noun);
    const std::optional<QString> chosen = co_await picking;
    if (!run || !chosen) co_return;
    // Picking the name already in the input changes nothing, so a passed test keeps its standing.
    if (apply(key, *chosen)) credentialsEdited();
    if (!target->followUp) co_return;
    QCoro::Task<std::optional<QString>> following = target->followUp(inputs, *chosen);
    const std::optional<QString> found = co_await following;
    // A failed lookup leaves the field as the user typed it.
    if (run && found && apply(target->followUpKey, *found)) credentialsEdited();
}

// Does nothing for a provider without browser sign-in. The values received live only in this state
// until save() writes them into the profile, though test() already uses them.
QCoro::Task<void> ProfileEditorSession::connectDrive() {
    const std::optional<InteractiveSignIn>& signIn = cloudProvider(provider_).signIn;
    if (!signIn) co_return;
    const RunGuard run = runs_.join(this);
    publish({.connectingDrive = true, .clearTestResult = true});
    CredentialMap tokens;
    std::exception_ptr failure;
    try {
        QCoro::Task<CredentialMap> connecting = signIn->signIn(urlLauncher(container_));
        tokens = co_await connecting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!run) co_return;
    // A failed sign-in leaves the earlier values in place, so an account connected before stays
    // connected; success replaces the whole set.
    if (failure) publish({.connectingDrive = false, .testResult = failureText(failure)});
    else publish({.connectingDrive = false, .driveTokens = tokens});
}

}  // namespace fenwa
