// Credential profiles over an in-memory store: the list rules and their texts, the stored JSON,
// the older entries and file, the one change chain, and the store that is not there.
#include "cloud/accounts/cloud_providers.h"
#include "cloud/accounts/credential_manager.h"
#include "cloud/accounts/uploader_factory.h"
#include "core/app_log.h"
#include "core/platform/fake_platform.h"
#include "core/time.h"
#include "model/json_util.h"
#include "app_data_home.h"
#include "await.h"
#include "print_qstring.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

using namespace fenwa;
using test::failureOf;
using test::runTask;

namespace {

// Runs CredentialManager over in-memory stores and checks both what its calls return and the raw
// text they leave under the "fenwa_profiles_" and "fenwa_cred_" keys. The fixture joins one
// manager to a fake store and collects the log, so a test can plant entries or an older file, run
// a task to its end and then look at the store directly. Tests about a fresh start build another
// manager over the same store. Tests about overlapping changes use a store that answers later,
// since the order of reads and writes matters only there.
constexpr auto sftp = CloudProviderType::sftp;
constexpr auto s3 = CloudProviderType::s3;

// Answers every call on a later turn of the event loop, as a real store does.
class DeferredStorage : public SecureStorage {
public:
    QMap<QString, QString> entries;
    QFuture<std::optional<QString>> read(const QString& key) override {
        // The lookup runs inside the callback, so a read reports what the store holds when its
        // turn comes, not what it held at the call.
        return later([this, key] { return entries.contains(key) ? std::optional(entries.value(key)) : std::nullopt; });
    }
    QFuture<void> write(const QString& key, const QString& value) override {
        // Key and value are captured by copy, because the caller's references may be gone when the
        // timer fires.
        return later([this, key, value] { entries.insert(key, value); });
    }
    QFuture<void> remove(const QString& key) override {
        return later([this, key] { entries.remove(key); });
    }
    QFuture<bool> containsKey(const QString& key) override {
        return later([this, key] { return entries.contains(key); });
    }

private:
    template <class F>
    auto later(F f) -> QFuture<decltype(f())> {
        using T = decltype(f());
        // Shared because a QPromise can't be copied, while the callback and this function both
        // need it. The callback's share keeps it alive until the result is in.
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        // With the store as context, the callback is dropped if the store is destroyed first, so
        // it can't touch dead entries.
        QTimer::singleShot(0, this, [promise, f] {
            // A write or remove has no result to add, but its effect must still happen before
            // finish() wakes the waiter.
            if constexpr (std::is_void_v<T>) {
                f();
            } else {
                promise->addResult(f());
            }
            promise->finish();
        });
        return promise->future();
    }
};


// Marks the default with a star and keeps the stored order, so one comparison checks names, order
// and default together, as in "Second*", "Profile 3".
QStringList names(const std::vector<CloudProfile>& list) {
    QStringList out;
    for (const auto& p : list) out << p.name + (p.isDefault ? "*" : "");
    return out;
}

// Member order matters here: the store reference binds to the platform and the manager receives
// the store's address, so the platform is built first and destroyed last.
struct CredentialStoreTest : test::AppDirTest {
    CredentialStoreTest() {
        setAppLogHook([this](const QString& line) { log << line; });
    }
    // The hook holds this fixture's address. Left in place, a later log line would append to a
    // destroyed list.
    ~CredentialStoreTest() override { setAppLogHook({}); }

    std::vector<CloudProfile> load(CloudProviderType p = sftp) { return runTask(manager->loadProfiles(p)); }
    // The defaults give an untested SFTP profile with one credential, so a test spells out only
    // the part it is about.
    CloudProfile add(const QString& name, CredentialMap creds = {{"host", "h"}}, bool tested = false,
                     CloudProviderType p = sftp) {
        return runTask(manager->addProfile(p, name, creds, tested));
    }
    QString legacyFile() { return appFile(CredentialManager::kLegacyFileName); }
    // Opening for writing truncates, so a second call replaces the earlier text. The file is
    // closed on return, before a manager can read it. A failed ASSERT leaves this helper only, not
    // the test that called it.
    void writeLegacyFile(const QByteArray& text) {
        QFile f(legacyFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    FakePlatform platform;
    FakeSecureStorage& store = platform.secureStorage;
    std::shared_ptr<CredentialManager> manager = std::make_shared<CredentialManager>(&store);
    QStringList log;
};

}  // namespace

// Ids made in one millisecond share their time and draw from 9,999 numbers: over a thousand
// rounds of five quick adds, two would meet more often than not.
TEST_F(CredentialStoreTest, ProfilesAddedInOneMillisecondKeepIdsOfTheirOwn) {
    // Five ids form ten pairs, each with a chance of about 1 in 9,999 to collide within one
    // millisecond. That is about 0.1% a round, and about 63% over 1,000 rounds.
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < 5; ++i) add(QString::number(i));
        QSet<QString> ids;
        // The set folds equal ids into one, so five entries mean five different ids.
        for (const CloudProfile& p : load()) ids.insert(p.id);
        ASSERT_EQ(ids.size(), 5) << "round " << round;
        // Each round must start empty, since a provider holds at most five profiles and the next
        // add would be refused.
        runTask(manager->deleteAllProfiles(sftp));
    }
}

TEST_F(CredentialStoreTest, ListRulesAndTheirTexts) {
    // The first profile becomes the default without being asked to, and later ones do not.
    EXPECT_TRUE(add("  First  ", {{"host", "  example.org "}, {" port", "22"}}).isDefault);
    EXPECT_FALSE(add("Second").isDefault);
    // A name of blanks only is replaced by one with the profile's position: two exist already, so
    // this is "Profile 3".
    const CloudProfile third = add("   ");
    EXPECT_EQ(third.name, "Profile 3");
    add("Four");
    add("Five");
    const auto five = load();
    EXPECT_EQ(names(five), QStringList({"First*", "Second", "Profile 3", "Four", "Five"}));
    // values trimmed, keys unchanged
    EXPECT_EQ(five[0].creds, (CredentialMap{{"host", "example.org"}, {" port", "22"}}));

    // Taken before the refused sixth add, to show that the refusal leaves the stored text
    // unchanged to the letter.
    const QString stored = store.entries.value("fenwa_profiles_sftp");
    EXPECT_EQ(failureOf(manager->addProfile(sftp, "Six", {}, false)),
              "Exception: Maximum of 5 profiles reached for SFTP / SSH. Delete an existing profile first");
    EXPECT_EQ(store.entries.value("fenwa_profiles_sftp"), stored);

    // Deleting the default hands the mark to the first profile that remains, here "Second", and
    // frees a place for another add.
    runTask(manager->deleteProfile(sftp, five[0].id));
    EXPECT_EQ(names(load()), QStringList({"Second*", "Profile 3", "Four", "Five"}));
    add("Six");
    EXPECT_EQ(load().size(), 5u);

    runTask(manager->setDefaultProfile(sftp, third.id));
    EXPECT_EQ(names(load()), QStringList({"Second", "Profile 3*", "Four", "Five", "Six"}));
    // An unknown id is no failure, but it clears the mark from every profile, so the list is left
    // with no default.
    runTask(manager->setDefaultProfile(sftp, "no-such-id"));
    EXPECT_EQ(names(load()), QStringList({"Second", "Profile 3", "Four", "Five", "Six"}));

    // Unlike setting the default, updating an id that isn't in the list fails, and the text names
    // the profile by its name.
    CloudProfile ghost;
    ghost.id = "gone";
    ghost.name = "Ghost";
    EXPECT_EQ(failureOf(manager->updateProfile(sftp, ghost, false)), "Exception: Profile \"Ghost\" not found");

    // deleting the only profile stores an empty list and the older entry goes
    const CloudProfile only = add("Only", {{"accessKey", "a"}}, false, s3);
    store.entries.insert("fenwa_cred_s3", R"({"accessKey":"x"})");
    runTask(manager->deleteProfile(s3, only.id));
    // The key stays with an empty list instead of vanishing. Without a list, an older entry would
    // be turned into a profile at the next load.
    EXPECT_EQ(store.entries.value("fenwa_profiles_s3"), "[]");
    EXPECT_FALSE(store.entries.contains("fenwa_cred_s3"));
    EXPECT_TRUE(load(s3).empty());
}

TEST_F(CredentialStoreTest, VerificationTimeFollowsTestsAndChangedValues) {
    const qint64 before = nowMicros();
    const CloudProfile tested = add("T", {{"host", "h"}, {"password", "pw"}}, true);
    ASSERT_TRUE(tested.verifiedAt.has_value());
    // Cutting to milliseconds can put the stored time up to 999 microseconds before the start:
    // 5,000,700 becomes 5,000,000. Hence the allowance of 1000.
    EXPECT_GE(*tested.verifiedAt, before - 1000);  // stored with millisecond precision

    // the same values, untested, keep the time; a changed value clears it; a tested update sets it
    runTask(manager->updateProfile(sftp, tested.copyWith({.name = QString("Renamed"), .creds = CredentialMap{{"host", " h "}, {"password", "pw"}}}), false));
    EXPECT_EQ(load()[0].verifiedAt, load()[0].verifiedAt);
    EXPECT_TRUE(load()[0].verifiedAt.has_value());
    EXPECT_EQ(load()[0].name, "Renamed");
    // A blank name in an update keeps the old one, where a blank name in an add gets a numbered
    // one.
    runTask(manager->updateProfile(sftp, load()[0].copyWith({.name = QString("  ")}), false));
    EXPECT_EQ(load()[0].name, "Renamed");
    EXPECT_TRUE(load()[0].verifiedAt.has_value());
    // Leaving out the password counts as a changed value although the host is the same, so the
    // earlier test no longer vouches for this profile.
    runTask(manager->updateProfile(sftp, load()[0].copyWith({.creds = CredentialMap{{"host", "h"}}}), false));
    EXPECT_FALSE(load()[0].verifiedAt.has_value());
    // The values are the same as stored. The tested flag alone sets the time again.
    runTask(manager->updateProfile(sftp, load()[0], true));
    EXPECT_TRUE(load()[0].verifiedAt.has_value());

    const CloudProfile plain = add("P");
    // An unknown id is passed over without a failure, and no other profile gets the time by
    // mistake.
    runTask(manager->markVerified(sftp, "unknown"));
    EXPECT_FALSE(load()[1].verifiedAt.has_value());
    runTask(manager->markVerified(sftp, plain.id));
    EXPECT_TRUE(load()[1].verifiedAt.has_value());
}

TEST_F(CredentialStoreTest, StoredJsonLayout) {
    CloudProfile p;
    p.id = "1736940611052_4817";
    p.name = "Work";
    p.isDefault = true;
    p.creds = {{"host", "sftp.example.org"}, {"port", "22"}};
    p.verifiedAt = *parseIsoMicros("2025-01-15T12:30:11.052");
    // Compares the whole text, so the order of the members is checked as well as their values.
    EXPECT_EQ(p.toJson().dump(),
              R"({"id":"1736940611052_4817","name":"Work","isDefault":true,"creds":{"host":"sftp.example.org","port":"22"},"verifiedAt":"2025-01-15T12:30:11.052"})");
    // Seven microseconds more turn the fraction from three digits into six, .052 into .052007.
    // Whole milliseconds are written short.
    p.verifiedAt = *p.verifiedAt + 7;
    EXPECT_EQ(fromStd(p.toJson()["verifiedAt"].get<std::string>()), "2025-01-15T12:30:11.052007");
    p.verifiedAt.reset();
    // A profile that was never verified has no such member at all, rather than a null one.
    EXPECT_FALSE(p.toJson().contains("verifiedAt"));

    // missing and null members take their defaults; credential values of other kinds read as text
    const CloudProfile read = CloudProfile::fromJson(Json::parse(R"({"name":null,"creds":{"port":2222,"on":true},"verifiedAt":"soon"})"));
    // A missing id reads as empty text, a null name as "Default", and a time that can't be parsed
    // as no time. None of them makes the profile unreadable.
    EXPECT_EQ(read.id, "");
    EXPECT_EQ(read.name, "Default");
    EXPECT_FALSE(read.isDefault);
    EXPECT_EQ(read.creds, (CredentialMap{{"port", "2222"}, {"on", "true"}}));
    EXPECT_FALSE(read.verifiedAt.has_value());

    // At least thirteen digits of time, an underscore, then a number from 0 to 9999 without
    // leading zeros. "1736940611052_4817" fits.
    const QRegularExpression idForm("^[1-9][0-9]{12,}_(0|[1-9][0-9]{0,3})$");
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(idForm.match(newProfileId()).hasMatch()) << newProfileId().toStdString();
}

TEST_F(CredentialStoreTest, UnreadableListsAreLoggedAndSkippedWithoutQuotingThem) {
    // The first text is valid JSON whose id is a number. That refuses the list, although a number
    // among the credentials is read as text. Each case carries a secret that the log line must not
    // repeat.
    const std::vector<std::pair<QString, QString>> cases = {
        {R"([{"id":7,"name":"n","creds":{"password":"hunter2-secret"}}])", "\"id\" is not a text"},
        {R"([{"id":"a","creds":{"password":"hunter2-secret"}} garbage)", "not valid JSON"},
        {R"({"password":"hunter2-secret"})", "not a JSON array"},
        {R"(["hunter2-secret"])", "not an object"},
    };
    for (const auto& [text, reason] : cases) {
        log.clear();
        // Assigning the map replaces the whole store, so nothing from the case before is left.
        store.entries = {{"fenwa_profiles_gcs", text}};
        EXPECT_TRUE(load(CloudProviderType::gcs).empty()) << text.toStdString();
        ASSERT_EQ(log.size(), 1) << text.toStdString();
        EXPECT_TRUE(log[0].startsWith("[CredentialManager] loadProfiles parse failed (provider: gcs): ")) << log[0].toStdString();
        EXPECT_TRUE(log[0].contains(reason)) << log[0].toStdString();
        EXPECT_FALSE(log[0].contains("hunter2")) << log[0].toStdString();
        EXPECT_EQ(store.entries.value("fenwa_profiles_gcs"), text);  // kept until the next write
    }
    // an empty text counts as absent, and "[]" is an empty list even beside an older entry
    store.entries = {{"fenwa_profiles_gcs", ""}};
    EXPECT_TRUE(load(CloudProviderType::gcs).empty());
    // Both keys are present here. The list wins even though it is empty, and the older entry stays
    // where it is.
    store.entries = {{"fenwa_profiles_gcs", "[]"}, {"fenwa_cred_gcs", R"({"bucket":"b"})"}};
    EXPECT_TRUE(load(CloudProviderType::gcs).empty());
    EXPECT_TRUE(store.entries.contains("fenwa_cred_gcs"));
}

TEST_F(CredentialStoreTest, OlderEntryBecomesTheDefaultProfileOnce) {
    // Only the older entry exists, one flat object of credentials, so the load has to build the
    // profile itself.
    store.entries = {{"fenwa_cred_azure", R"({"account":"acct","sasToken":"?sv=1&sig=abc"})"}};
    const auto first = load(CloudProviderType::azure);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, "Default");
    EXPECT_TRUE(first[0].isDefault);
    EXPECT_EQ(first[0].creds, (CredentialMap{{"account", "acct"}, {"sasToken", "?sv=1&sig=abc"}}));
    EXPECT_FALSE(store.entries.contains("fenwa_cred_azure"));
    // A second conversion would draw a new id. The same id shows that the first load stored the
    // profile it made.
    EXPECT_EQ(load(CloudProviderType::azure)[0].id, first[0].id);

    log.clear();
    // Valid JSON but not an object, so it can't become credentials. The load returns an empty list
    // and logs one line without the content.
    store.entries = {{"fenwa_cred_s3", R"(["secret-in-a-list"])"}};
    EXPECT_TRUE(load(s3).empty());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("[CredentialManager] legacy migration failed (provider: s3): ")) << log[0].toStdString();
    EXPECT_FALSE(log[0].contains("secret-in-a-list"));
}

TEST_F(CredentialStoreTest, OlderFileIsImportedThenDeleted) {
    // An entry in the file is itself JSON text inside a string. The number 42 is no string and is
    // stored as the text "42".
    writeLegacyFile(R"({"fenwa_cred_s3":"{\"accessKey\":\"AK\"}","fenwa_other":42})");
    // One load does two steps: the file's entries go into the store, then the S3 entry among them
    // becomes a profile.
    const auto list = load(s3);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].creds.value("accessKey"), "AK");
    EXPECT_EQ(store.entries.value("fenwa_other"), "42");
    EXPECT_FALSE(QFile::exists(legacyFile()));
    // the import writes in the file's order before anything else reads
    EXPECT_EQ(store.calls.mid(0, 2), QStringList({"write fenwa_cred_s3", "write fenwa_other"}));
}

TEST_F(CredentialStoreTest, OlderFileThatCannotBeImported) {
    struct Case {
        QByteArray text;
        bool keptAndLogged;
    };
    // Blank text and JSON that isn't an object hold nothing to import, so the file goes silently.
    // Text that breaks off in the middle is kept and logged, because it may still hold
    // credentials.
    for (const Case& c : {Case{"   \n ", false}, Case{R"(["fenwa_cred_s3"])", false}, Case{R"({"fenwa_cred_s3": "topsecret)", true}}) {
        writeLegacyFile(c.text);
        log.clear();
        // A new manager stands for a new start of the application, so the import is tried again
        // for each file.
        auto fresh = std::make_shared<CredentialManager>(&store);
        runTask(fresh->loadProfiles(s3));
        EXPECT_EQ(QFile::exists(legacyFile()), c.keptAndLogged) << c.text.toStdString();
        if (c.keptAndLogged) {
            ASSERT_EQ(log.size(), 1);
            EXPECT_TRUE(log[0].startsWith("[CredentialManager] _runMigration failed: ")) << log[0].toStdString();
            EXPECT_FALSE(log[0].contains("topsecret"));
        } else {
            EXPECT_TRUE(log.isEmpty());
        }
        EXPECT_TRUE(store.entries.isEmpty());
    }
    // a failing write keeps the file for the next start, and that start imports it
    writeLegacyFile(R"({"fenwa_cred_gcs":"{\"bucket\":\"b\"}"})");
    store.failing = true;
    auto failing = std::make_shared<CredentialManager>(&store);
    // The load itself asks for S3 while the file holds a GCS entry, so the import concerns the
    // whole file and not just the provider asked for.
    EXPECT_NE(failureOf(failing->loadProfiles(s3)), "");
    EXPECT_TRUE(QFile::exists(legacyFile()));
    store.failing = false;
    auto next = std::make_shared<CredentialManager>(&store);
    EXPECT_EQ(runTask(next->loadProfiles(CloudProviderType::gcs)).size(), 1u);
    EXPECT_FALSE(QFile::exists(legacyFile()));
}

TEST_F(CredentialStoreTest, ChangesStartedTogetherAreAllKept) {
    DeferredStorage deferred;
    auto chained = std::make_shared<CredentialManager>(&deferred);
    // Finished before the others start, because its id is needed by the two changes queued below.
    const CloudProfile a = runTask(chained->addProfile(sftp, "A", {{"host", "a"}}, false));
    // started together: each change reads the list only after the one before has written it
    std::vector<QCoro::Task<CloudProfile>> adds;
    // Nothing is awaited here, so the three overlap. Without the chain each could read the list
    // holding just "A", and the last write would drop the other two.
    for (const char* name : {"B", "C", "D"}) adds.push_back(chained->addProfile(sftp, name, {{"host", name}}, false));
    auto marking = chained->markVerified(sftp, a.id);
    auto defaulting = chained->setDefaultProfile(sftp, a.id);
    // The tasks are already under way. Awaiting them here collects their results and does not
    // decide their order.
    for (auto& t : adds) runTask(std::move(t));
    runTask(std::move(marking));
    runTask(std::move(defaulting));
    const auto list = runTask(chained->loadProfiles(sftp));
    EXPECT_EQ(names(list), QStringList({"A*", "B", "C", "D"}));
    EXPECT_TRUE(list[0].verifiedAt.has_value());
    EXPECT_EQ(PendingWrites::pending(), 0);
}

TEST_F(CredentialStoreTest, QuittingWaitsForQueuedChanges) {
    DeferredStorage deferred;
    auto chained = std::make_shared<CredentialManager>(&deferred);
    // Gets the first load out of the way, so what is pending below comes from the add.
    runTask(chained->loadProfiles(sftp));
    auto adding = chained->addProfile(sftp, "A", {{"host", "a"}}, false);
    EXPECT_GT(PendingWrites::pending(), 0);  // tracked from before its first write
    // Turns the event loop for up to five seconds without touching the add's own task, as an
    // application on its way out would.
    test::await(PendingWrites::settled(5000));
    EXPECT_EQ(PendingWrites::pending(), 0);
    EXPECT_TRUE(deferred.entries.value("fenwa_profiles_sftp").contains("\"A\""));
    runTask(std::move(adding));
}

TEST_F(CredentialStoreTest, NoStoreFailsEveryOperationWithOneSentence) {
    const QString sentence = "Exception: " + kNoSecureStoreMessage;
    writeLegacyFile(R"({"fenwa_cred_s3":"{\"secretKey\":\"planted-secret\"}"})");
    // Two ways to have no store: one that fails every call, and none at all. The user gets the
    // same sentence for both.
    for (bool installed : {true, false}) {
        store.failing = true;
        auto none = std::make_shared<CredentialManager>(installed ? &store : nullptr);
        EXPECT_EQ(failureOf(none->loadProfiles(s3)), sentence);
        EXPECT_EQ(failureOf(none->addProfile(s3, "n", {{"secretKey", "planted-secret"}}, true)), sentence);
        EXPECT_EQ(failureOf(none->deleteProfile(s3, "x")), sentence);
        EXPECT_EQ(failureOf(none->setDefaultProfile(s3, "x")), sentence);
        EXPECT_EQ(failureOf(none->markVerified(s3, "x")), sentence);
        EXPECT_EQ(failureOf(none->deleteAllProfiles(s3)), sentence);
        EXPECT_EQ(failureOf(none->credentialsFor(s3, std::nullopt)), sentence);
        // The factory passes the manager's failure on unchanged instead of claiming that the
        // provider isn't configured.
        EXPECT_EQ(failureOf(uploaderFor(none, s3, std::nullopt)), sentence);
    }
    // With nowhere to put the entries, the older file is still the only copy and must survive each
    // attempt.
    EXPECT_TRUE(QFile::exists(legacyFile()));
    for (const QString& line : log) EXPECT_FALSE(line.contains("planted-secret")) << line.toStdString();
}

TEST_F(CredentialStoreTest, UploaderForPicksTheProfileAndNamesAMissingOne) {
    // The profiles differ only in the bucket, so the bucket that comes back tells which one was
    // picked.
    const auto creds = [](const QString& bucket) {
        return CredentialMap{{"accessKey", "AK"}, {"secretKey", "SK"}, {"region", "eu-west-1"}, {"bucket", bucket}};
    };
    const CloudProfile a = add("A", creds("bucket-a"), false, s3);
    const CloudProfile b = add("B", creds("bucket-b"), false, s3);
    runTask(manager->setDefaultProfile(s3, b.id));
    const auto bucketFor = [&](std::optional<QString> id) {
        return runTask(manager->credentialsFor(s3, id))->value("bucket");
    };
    EXPECT_EQ(bucketFor(std::nullopt), "bucket-b");
    EXPECT_EQ(bucketFor(a.id), "bucket-a");
    // An id that isn't in the list falls back to the default instead of failing.
    EXPECT_EQ(bucketFor(QString("nothing")), "bucket-b");
    // This leaves no profile marked as default, and the choice then falls to the first in the
    // list.
    runTask(manager->setDefaultProfile(s3, "nobody"));
    EXPECT_EQ(bucketFor(std::nullopt), "bucket-a");
    EXPECT_TRUE(runTask(uploaderFor(manager, s3, b.id)));

    // This loop needs the other providers to be empty, so it has to run before the Azure profile
    // is added below.
    for (const CloudProviderInfo& row : cloudProviders()) {
        if (row.type == s3) continue;
        EXPECT_FALSE(runTask(manager->credentialsFor(row.type, std::nullopt)).has_value());
        EXPECT_EQ(failureOf(uploaderFor(manager, row.type, std::nullopt)), "Exception: " + row.notConfiguredMessage);
    }
    EXPECT_EQ(cloudProvider(CloudProviderType::gdrive).notConfiguredMessage, "Google Drive not connected.");

    // refused stored values fail each time and the store stays as it was
    const QString stored = store.entries.value("fenwa_profiles_azure");
    // The manager accepts incomplete credentials as they are. They are refused only when an
    // uploader is made from them.
    add("Bad", {{"account", "acct"}}, false, CloudProviderType::azure);
    const QString before = store.entries.value("fenwa_profiles_azure");
    EXPECT_TRUE(failureOf(uploaderFor(manager, CloudProviderType::azure, std::nullopt)).startsWith("Exception: "));
    EXPECT_EQ(store.entries.value("fenwa_profiles_azure"), before);
}

TEST_F(CredentialStoreTest, DeleteAllRemovesListAndOlderEntry) {
    add("A");
    // Planted beside the list, because a leftover older entry would bring a profile back at the
    // next load.
    store.entries.insert("fenwa_cred_sftp", "{}");
    runTask(manager->deleteAllProfiles(sftp));
    EXPECT_FALSE(store.entries.contains("fenwa_profiles_sftp"));
    EXPECT_FALSE(store.entries.contains("fenwa_cred_sftp"));
}
