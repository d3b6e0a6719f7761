// The cloud state record and the notifier's selection and upload-status operations.
#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/credential_manager.h"
#include "core/platform/fake_platform.h"
#include "core/preferences.h"
#include "model/json_util.h"
#include "model/settings_notifiers.h"
#include "app_data_home.h"
#include "await.h"
#include "busy_workers.h"
#include "print_qstring.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace fenwa;
using test::runTask;

namespace {

// Checks how the cloud state changes: first the record alone through copyWith, then through
// CloudNotifier, which selects providers and profiles, counts a folder's files on a worker and
// reports upload progress. Each step calls the notifier and then reads its state again. The store
// tests put a fake platform under the container, so its secure storage can be filled beforehand
// and its calls read afterwards. Where saved data matters, it is stored before the notifier is
// first requested, and loaded() is awaited before the state is read.
constexpr auto sftp = CloudProviderType::sftp;

// The name follows from the id, so "B" gives "Name B". verifiedAt is left alone, which makes the
// profile unverified until a test sets it.
CloudProfile profile(const QString& id, bool isDefault = false) {
    CloudProfile p;
    p.id = id;
    p.name = "Name " + id;
    p.isDefault = isDefault;
    return p;
}

// Creates an empty file and any folders missing on the way to it. A failed ASSERT leaves only this
// helper, so the calling test goes on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

}  // namespace

TEST(CloudState, ClearFlagsWinOverValuesAndKeepTheRest) {
    // Designated initialisers must follow the order in which the struct declares its members, so a
    // field added to such a call can't go just anywhere.
    const CloudState s = CloudState{}.copyWith({.selectedProvider = CloudProviderType::azure,
                                                .sourcePath = QString("/data/in"),
                                                .remotePath = QString("in/"),
                                                .result = UploadResult{"in/", 10, {}, 2},
                                                .errorMessage = QString("boom"),
                                                .sourceIsFolder = true,
                                                .fileCount = 4,
                                                .filesDone = 3});
    // Source and error are given a new value and a clear flag in the same call, and the flag must
    // win. Clearing the source also resets what depends on it: the folder flag, the file count
    // despite the 9 passed here, and filesDone from 3 to 0. The remote path stays.
    const CloudState cleared = s.copyWith({.sourcePath = QString("/other"),
                                           .errorMessage = QString("again"),
                                           .fileCount = 9,
                                           .clearSource = true,
                                           .clearResult = true,
                                           .clearError = true});
    EXPECT_FALSE(cleared.sourcePath.has_value());
    EXPECT_FALSE(cleared.sourceIsFolder);
    EXPECT_EQ(cleared.fileCount, 0);
    EXPECT_EQ(cleared.filesDone, 0);
    EXPECT_FALSE(cleared.result.has_value());
    EXPECT_FALSE(cleared.errorMessage.has_value());
    EXPECT_EQ(cleared.selectedProvider, CloudProviderType::azure);
    EXPECT_EQ(cleared.remotePath, "in/");

    // none keeps a field: an empty text is a value, not none
    const CloudState kept = s.copyWith({.remotePath = QString()});
    // QString() equals "", so the old "in/" is gone, while errorMessage, not named in the call,
    // keeps its text.
    EXPECT_EQ(kept.remotePath, "");
    EXPECT_EQ(kept.errorMessage, "boom");
}

TEST(CloudState, VerifiedProfileOfTheSelectedProvider) {
    CloudProfile verified = profile("v");
    verified.verifiedAt = 1736940611052000;
    CloudState s;
    // SFTP holds one profile without a verification time and one with it; a single verified
    // profile is enough.
    s.profilesByProvider = {{CloudProviderType::sftp, {profile("a"), verified}}, {CloudProviderType::s3, {profile("b")}}};
    // No provider is selected yet, so the answer is false although SFTP has a verified profile.
    EXPECT_FALSE(s.hasVerifiedProfile());
    EXPECT_TRUE(s.copyWith({.selectedProvider = CloudProviderType::sftp}).hasVerifiedProfile());
    EXPECT_FALSE(s.copyWith({.selectedProvider = CloudProviderType::s3}).hasVerifiedProfile());
    // Drive has no entry in the map at all, and a missing entry must read as "not verified"
    // without failing.
    EXPECT_FALSE(s.copyWith({.selectedProvider = CloudProviderType::gdrive}).hasVerifiedProfile());
}

// Members are constructed in the order they are declared, so container has to stay above cloud,
// which is initialised from it and refers to a notifier the container holds.
struct CloudNotifierUpload : test::AppDirTest {
    ProviderContainer container;
    CloudNotifier& cloud = container.notifier(cloudNotifierProvider);
};

TEST_F(CloudNotifierUpload, SourceFolderCountsUploadableFilesAndResetKeepsTheSelection) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("photos");
    // Three of these six count: a.csv, b.json and .git/config. The two files whose own names start
    // with a dot are left out, and so is the one under __MACOSX.
    for (const char* name : {"a.csv", "deep/er/b.json", ".hidden", "__MACOSX/c.csv", ".git/config", "deep/.DS_Store"})
        touch(QDir(folder).filePath(name));

    cloud.selectProvider(CloudProviderType::s3);
    // Every worker busy: a count made on the main thread within setSource would be there at once.
    test::BusyWorkers busy;
    // setSource returns before the count is done: path, folder flag and remote path are already
    // set, while countingFiles is true and fileCount still 0.
    cloud.setSource(folder);
    EXPECT_EQ(cloud.state().sourcePath, folder);
    EXPECT_TRUE(cloud.state().sourceIsFolder);
    // A folder gives its name with a slash, as a prefix for what lies in it; a single file,
    // further down, gives its bare name.
    EXPECT_EQ(cloud.state().remotePath, "photos/");
    EXPECT_TRUE(cloud.state().countingFiles);
    EXPECT_EQ(cloud.state().fileCount, 0);
    // The count can't start until a worker is free, so the release comes after the checks on the
    // pending state and before the wait for its end.
    busy.release();
    ASSERT_TRUE(test::waitUntil([&] { return !cloud.state().countingFiles; }));
    // ".git/config" is under a hidden folder but is not hidden itself
    EXPECT_EQ(cloud.state().fileCount, 3);
    EXPECT_FALSE(cloud.state().errorMessage.has_value());

    // A count that arrives after another source was chosen is dropped.
    QTemporaryDir other;
    touch(QDir(other.path()).filePath("one.csv"));
    // There is no wait between the two calls, so the first folder's count can still be under way
    // when the second source replaces it.
    cloud.setSource(folder);
    cloud.setSource(other.path());
    ASSERT_TRUE(test::waitUntil([&] { return !cloud.state().countingFiles; }));
    // countingFiles may turn false with the second count while the first is still on its way. The
    // extra 50 ms give a late 3 the time to arrive and, if it weren't dropped, to replace the 1.
    QTest::qWait(50);
    EXPECT_EQ(cloud.state().sourcePath, other.path());
    EXPECT_EQ(cloud.state().fileCount, 1);

    // No call announces the start of an upload: these reports alone move the status to uploading.
    cloud.onUploadProgress(0.25);
    cloud.onUploadFileCount(1, 3);
    EXPECT_EQ(cloud.state().status, CloudUploadState::uploading);
    EXPECT_DOUBLE_EQ(cloud.state().progress, 0.25);
    EXPECT_EQ(cloud.state().filesDone, 1);

    // Everything tied to the source and the run goes back to its starting value; the provider
    // stays, so the next upload needs no new choice.
    cloud.resetUpload();
    const CloudState& s = cloud.state();
    EXPECT_FALSE(s.sourcePath.has_value());
    EXPECT_FALSE(s.sourceIsFolder);
    EXPECT_EQ(s.fileCount, 0);
    EXPECT_EQ(s.filesDone, 0);
    EXPECT_EQ(s.remotePath, "");
    EXPECT_EQ(s.progress, 0.0);
    EXPECT_EQ(s.status, CloudUploadState::idle);
    EXPECT_EQ(s.selectedProvider, CloudProviderType::s3);

    const QString file = QDir(folder).filePath("a.csv");
    cloud.setSource(file);
    EXPECT_EQ(cloud.state().remotePath, "a.csv");
    EXPECT_FALSE(cloud.state().sourceIsFolder);
    // The count is for folders: a single file leaves it at 0, not 1.
    EXPECT_EQ(cloud.state().fileCount, 0);
}


// platform is declared above container because the container takes its clients on construction.
// The same order destroys the container first, while the fake it uses still exists.
struct CloudNotifierStore : test::AppDirTest {
    void setPreference(const QString& key, const QString& value) {
        // Opening and writing are both tasks and are run to their end here, so the value is stored
        // before the test goes on to start a notifier.
        auto prefs = runTask(Preferences::open());
        runTask(prefs->setString(key, value));
    }
    void storeProfiles(CloudProviderType provider, const std::vector<CloudProfile>& list) {
        // Writes straight to secure storage, past the notifier's own operations. That way a test
        // can choose the ids and the default, which addProfileAndRefresh doesn't take.
        platform.secureStorage.entries.insert(CredentialManager::profilesKey(provider), fromStd(toJsonArray(list).dump()));
    }
    CloudNotifier& started() {
        CloudNotifier& cloud = container.notifier(cloudNotifierProvider);
        // The state is only complete once this task ends. Anything to be found at start-up must be
        // stored before this helper is called.
        runTask(cloud.loaded());
        return cloud;
    }
    FakePlatform platform;
    ProviderContainer container{{overrideWithValue(platformClientsProvider, platform.clients())}};
};

TEST_F(CloudNotifierStore, StartUpReadsEveryProviderAndRestoresTheSelection) {
    struct Case {
        QString lastProvider;
        std::optional<QString> rememberedSftp;
        std::optional<QString> selectedId;
    };
    // B is the default, so it is selected when no id is remembered or when the remembered one no
    // longer exists; a remembered A wins over it. "SFTP" in capitals matches no provider's key, so
    // nothing is restored.
    const std::vector<Case> cases = {
        {"sftp", std::nullopt, "B"},
        {"sftp", "A", "A"},
        {"sftp", "gone", "B"},
        {"SFTP", std::nullopt, std::nullopt},
        {"gcs", std::nullopt, std::nullopt},  // a provider without profiles selects nothing
    };
    for (const Case& c : cases) {
        // Each case needs its own container, since a notifier that has already loaded would not go
        // through start-up again.
        ProviderContainer fresh({overrideWithValue(platformClientsProvider, platform.clients())});
        // Only the entries are cleared; the log of calls goes on through all the cases and is read
        // after the loop.
        platform.secureStorage.entries.clear();
        storeProfiles(sftp, {profile("A"), profile("B", true)});
        setPreference(prefkeys::lastCloudProvider, c.lastProvider);
        setPreference(prefkeys::lastProfilePrefix + "sftp", c.rememberedSftp.value_or(""));
        // The line above has just written an empty text, which is not the same as a missing key.
        // Removing it makes the case a start where no profile was ever remembered.
        if (!c.rememberedSftp) runTask(runTask(Preferences::open())->remove(prefkeys::lastProfilePrefix + "sftp"));
        CloudNotifier& cloud = fresh.notifier(cloudNotifierProvider);
        runTask(cloud.loaded());
        EXPECT_EQ(cloud.state().selectedProfileId, c.selectedId) << c.lastProvider.toStdString();
        // Provider and profile are restored together or not at all: a provider whose profile can't
        // be found would leave half a selection.
        EXPECT_EQ(cloud.state().selectedProvider.has_value(), c.selectedId.has_value());
        // All five lists are in the map, the empty ones too, but only SFTP has profiles and so
        // counts as configured.
        EXPECT_EQ(cloud.state().profilesByProvider.size(), 5u);
        EXPECT_EQ(cloud.state().configuredProviders, std::set<CloudProviderType>{sftp});
    }
    // the lists are read in provider order
    QStringList reads;
    // The log covers five start-ups, so only the first read of each list is kept. "read
    // fenwa_profiles_" is 20 characters long, and mid(20) leaves the provider's key.
    for (const QString& call : platform.secureStorage.calls)
        if (call.startsWith("read fenwa_profiles_") && !reads.contains(call.mid(20))) reads << call.mid(20);
    EXPECT_EQ(reads, QStringList({"s3", "gcs", "azure", "sftp", "gdrive"}));
}

TEST_F(CloudNotifierStore, NoProfilesAnywhereSelectsNothing) {
    setPreference(prefkeys::lastCloudProvider, "s3");
    CloudNotifier& cloud = started();
    // S3 is remembered but has no profile, so it isn't restored.
    EXPECT_FALSE(cloud.state().selectedProvider.has_value());
    EXPECT_TRUE(cloud.state().configuredProviders.empty());
    for (CloudProviderType p : allValues<CloudProviderType>()) EXPECT_TRUE(cloud.state().profilesOf(p).empty());
}

TEST_F(CloudNotifierStore, ProfileOperationsEndInTheStoredState) {
    CloudNotifier& cloud = started();
    runTask(cloud.addProfileAndRefresh(sftp, "A", {{"host", "h"}, {"username", "u"}}, false));
    runTask(cloud.addProfileAndRefresh(sftp, "B", {{"host", "h"}, {"username", "u"}}, false));
    // The caller doesn't choose the ids, so they are read back from the state, and copied, because
    // later operations change the list.
    const QString a = cloud.state().profilesOf(sftp)[0].id;
    const QString b = cloud.state().profilesOf(sftp)[1].id;
    cloud.selectProvider(sftp);
    // Selecting the provider also selects one of its profiles, here A, the first one added.
    EXPECT_EQ(cloud.state().selectedProfileId, a);

    // the builder's refusal, without "Exception: ", and the profile stays unverified
    const auto refused = runTask(cloud.testProfile(sftp, a));
    EXPECT_EQ(refused, QString("Invalid argument(s): Provide either a password or a private key path"));
    EXPECT_FALSE(cloud.state().profilesOf(sftp)[0].verifiedAt.has_value());

    // deleting a profile that is not selected leaves the selection; deleting the selected one moves it
    runTask(cloud.addProfileAndRefresh(sftp, "C", {}, false));
    // C is third, so index 2; its id is read before the deletion changes the list.
    runTask(cloud.deleteProfileAndRefresh(sftp, cloud.state().profilesOf(sftp)[2].id));
    EXPECT_EQ(cloud.state().selectedProfileId, a);
    runTask(cloud.deleteProfileAndRefresh(sftp, a));
    EXPECT_EQ(cloud.state().selectedProfileId, b);
    // The name is kept beside the id, so it has to move with it, or A's name would stand over B.
    EXPECT_EQ(cloud.state().selectedProfileName, "B");
    // the last one gone: no profile is selected any more, the provider still is
    runTask(cloud.deleteProfileAndRefresh(sftp, b));
    EXPECT_EQ(cloud.state().selectedProvider, sftp);
    EXPECT_FALSE(cloud.state().selectedProfileId.has_value());
    EXPECT_FALSE(cloud.state().selectedProfileName.has_value());
    EXPECT_TRUE(cloud.state().configuredProviders.empty());

    // a store failure reaches the caller and nothing is refreshed
    for (int i = 0; i < 5; ++i) runTask(cloud.addProfileAndRefresh(CloudProviderType::s3, "", {}, false));
    // An empty name is replaced by a numbered one: the fifth nameless profile becomes "Profile 5".
    EXPECT_EQ(cloud.state().profilesOf(CloudProviderType::s3).back().name, "Profile 5");
    // S3 holds five profiles at most: the sixth is refused with an exception, and the state still
    // shows five.
    EXPECT_THROW(runTask(cloud.addProfileAndRefresh(CloudProviderType::s3, "Six", {}, false)), Exception);
    EXPECT_EQ(cloud.state().profilesOf(CloudProviderType::s3).size(), 5u);
}

// The pipeline's selection follows its profile: a rename shows the new name, and a profile that
// went (deleted here or through the store by another screen) gives way to the default, else the
// first one. Changes to other profiles, or of another provider, leave it alone.
TEST_F(CloudNotifierStore, TheSelectionFollowsRenamesAndDeletionsOfItsProfile) {
    CloudNotifier& cloud = started();
    const CredentialMap login{{"host", "h"}, {"username", "u"}, {"password", "p"}};
    for (const char* name : {"A", "B", "C"}) runTask(cloud.addProfileAndRefresh(sftp, name, login, false));
    runTask(cloud.addProfileAndRefresh(CloudProviderType::s3, "S", {}, false));
    // Reads the state on each call, so an index refers to the list as the latest operation left
    // it.
    const auto listed = [&] { return cloud.state().profilesOf(sftp); };
    const QString a = listed()[0].id, c = listed()[2].id;
    // Making C the default before the provider is selected puts the selection on the last profile.
    // With A selected, falling back to the first one later would show no change.
    runTask(cloud.setDefaultAndRefresh(sftp, c));
    cloud.selectProvider(sftp);
    ASSERT_EQ(cloud.state().selectedProfileId, c);

    // copyWith names only the name, so the id stays and the update reaches the same profile. The
    // selected name must then be taken over from the new list.
    runTask(cloud.updateProfileAndRefresh(sftp, listed()[2].copyWith({.name = QString("C renamed")}), false));
    EXPECT_EQ(cloud.state().selectedProfileId, c);
    EXPECT_EQ(cloud.state().selectedProfileName, "C renamed");
    runTask(cloud.updateProfileAndRefresh(sftp, listed()[0].copyWith({.name = QString("A renamed")}), false));
    // S3 is read again while SFTP is selected; if that list were applied to the selection, "S"
    // would take the place of C.
    runTask(cloud.refreshProvider(CloudProviderType::s3));
    EXPECT_EQ(cloud.state().selectedProfileName, "C renamed");

    // Deleted through the store by someone else: the next read of the list moves the selection.
    auto store = container.read(credentialManagerProvider);
    runTask(store->deleteProfile(sftp, c));
    // The deletion went past the notifier's own operations, so this refresh is what brings the
    // shorter list into its state.
    runTask(cloud.refreshProvider(sftp));
    EXPECT_EQ(cloud.state().selectedProfileId, a);  // no default left: the first
    // The new name shows that the fallback takes it from the current list, as A was renamed while
    // C was selected.
    EXPECT_EQ(cloud.state().selectedProfileName, "A renamed");

    // Ends as the deletion of the last profile does: the provider stays chosen, with neither id
    // nor name of a profile.
    runTask(cloud.disconnectProvider(sftp));
    EXPECT_EQ(cloud.state().selectedProvider, sftp);
    EXPECT_FALSE(cloud.state().selectedProfileId.has_value());
    EXPECT_FALSE(cloud.state().selectedProfileName.has_value());
}
