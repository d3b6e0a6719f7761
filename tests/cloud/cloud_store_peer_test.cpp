// Credential profiles and the cloud state against the real secure store: gnome-keyring in a
// private D-Bus session (cloud_store_test.sh), read and written with secret-tool from outside too.
// Every log line and every error text of these runs is checked for the planted secrets.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QWidget>

#include <gtest/gtest.h>

#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/credential_manager.h"
#include "cloud/accounts/uploader_factory.h"
#include "core/app_log.h"
#include "core/platform/platform_clients.h"
#include "core/preferences.h"
#include "engine/engine_view.h"
#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"
#include "model/json_util.h"
#include "model/settings_notifiers.h"
#include "platform_plugins.h"
#include "app_data_home.h"
#include "await.h"
#include "print_qstring.h"

using namespace fenwa;
using test::runTask;

namespace {

constexpr auto sftp = CloudProviderType::sftp;
const QString kSecret = QStringLiteral("planted-Secret-7Hq2");
const QString kOtherSecret = QStringLiteral("older-Secret-Zk91");

// Runs secret-tool as a separate process with input on its stdin and returns only what it printed.
// The exit status is dropped, so a missing entry and a failed command both come back as an empty
// string.
QString secretTool(const QStringList& args, const QByteArray& input = {}) {
    return QString::fromUtf8(test::runProcess("secret-tool", args, input, 20000).out);
}
// Matches on the server and user attributes alone. An empty result is how the tests see that an
// entry is gone.
QString lookup(const QString& key) { return secretTool({"lookup", "server", "fenwa", "user", key}); }
// Writes an entry as an outside program would. The extra type attribute does not get in the way of
// lookup or of the clear in SetUp, since both search by server and user only.
void plant(const QString& key, const QByteArray& value) {
    secretTool({"store", "--label=fenwa", "server", "fenwa", "user", key, "type", "plaintext"}, value);
}

// A port nothing listens on.
quint16 closedPort() {
    // Port 0 lets the system pick a free port. The server is destroyed on return and stops
    // listening, so a later connection to that port has nobody to answer it.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Puts the app's platform plugins and the channel clients on one hub, so a call from a test takes
// the same route as in the app. Log lines and failure texts gather in seen, and the destructor
// searches them, which gives every test built on this fixture the secret check without asking for
// it.
struct StoreFixture : ::testing::Test {
    StoreFixture() : registrar(&hub) {
        registrar.setWindow(&window, &view);
        host::registerPlatformPlugins(&registrar);
        clients = makeChannelPlatformClients(&hub);
        // The hook captures this and appends to seen, so it must not outlive the fixture. It is
        // set last, when all members exist.
        setAppLogHook([this](const QString& line) { seen << line; });
    }
    ~StoreFixture() override {
        // Writes still running can log, so they get time to finish while the hook is in place and
        // their lines are checked too.
        test::waitUntil([] { return PendingWrites::pending() == 0; });
        // The hook goes before the loop: a line logged during the loop would change the list being
        // walked, and one logged after the fixture is gone would write to a dead object.
        setAppLogHook({});
        for (const QString& text : seen) {
            EXPECT_FALSE(text.contains(kSecret)) << text.toStdString();
            EXPECT_FALSE(text.contains(kOtherSecret)) << text.toStdString();
        }
    }
    // The text of the task's failure ("" on success), kept for the secret check.
    template <class T>
    QString failureOf(QCoro::Task<T> task) {
        // The qualified name picks the free helper. Without test:: the call would find this member
        // again and recurse.
        const QString text = test::failureOf(std::move(task));
        if (!text.isEmpty()) seen << text;
        return text;
    }
    // For operations that return their error as a value instead of throwing. The text is recorded
    // for the secret check and passed on unchanged, and nullopt stays nullopt.
    std::optional<QString> shown(std::optional<QString> text) {
        if (text) seen << *text;
        return text;
    }
    // The channel clients over the fixture's hub, for a container.
    std::vector<Override> platform() { return {overrideWithValue(platformClientsProvider, clients)}; }
    // Each call picks a fresh closed port, so a connection test with these values fails quickly
    // without any server. The password is the planted secret, which gives the check in the
    // destructor something to find if an error text quotes its input.
    CredentialMap sftpCreds(const QString& host) {
        return {{"host", host}, {"port", QString::number(closedPort())}, {"username", "u"}, {"password", kSecret}};
    }

    // Declared first, so it is built before the other members and destroyed after them.
    test::AppDataHome dataHome;
    QWidget window;
    engine::EngineView view{&window};
    // Must stay above registrar, which the constructor initialises with the hub's address.
    engine::ChannelHub hub;
    engine::PluginRegistrar registrar;
    PlatformClients clients;
    QStringList seen;  // log lines and error texts
};

// Starts from an empty keyring: the suite's tests share one.
struct CloudStoreTest : StoreFixture {
    // Clears the profile list and the older single entry of every provider. A leftover older entry
    // would matter as much as a leftover list, because loading turns it into a profile.
    void SetUp() override {
        for (CloudProviderType p : allValues<CloudProviderType>())
            for (const QString& key : {CredentialManager::profilesKey(p), CredentialManager::legacyCredentialKey(p)})
                secretTool({"clear", "server", "fenwa", "user", key});
    }
};
using NoKeyringTest = StoreFixture;

}  // namespace

TEST_F(CloudStoreTest, ProfilesAreTheSecretServicesOwnEntries) {
    auto manager = std::make_shared<CredentialManager>(clients.secureStorage);
    const CloudProfile added = runTask(manager->addProfile(CloudProviderType::s3, "Work",
                                                           {{"accessKey", "AKID"}, {"secretKey", kSecret}}, true));
    // Reads the entry through secret-tool rather than the manager, so the stored format itself is
    // pinned and not just a round trip.
    const Json stored = Json::parse(lookup("fenwa_profiles_s3").toStdString());
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(fromStd(stored[0]["id"].get<std::string>()), added.id);
    EXPECT_EQ(fromStd(stored[0]["creds"]["secretKey"].get<std::string>()), kSecret);
    std::vector<std::string> keys;
    for (auto it = stored[0].begin(); it != stored[0].end(); ++it) keys.push_back(it.key());
    // The expected order is not alphabetical, so the test fixes the written order as well as the
    // set of keys. verifiedAt has its key even though nothing here has tested the profile.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "isDefault", "creds", "verifiedAt"}));

    // an older entry written by another client becomes the default profile, and goes
    plant("fenwa_cred_azure", R"({"account":"acct","sasToken":")" + kOtherSecret.toUtf8() + R"("})");
    // This load also does the move: it reads the older entry, writes a profile list and removes
    // the old key, as the lookups below confirm.
    const auto azure = runTask(manager->loadProfiles(CloudProviderType::azure));
    ASSERT_EQ(azure.size(), 1u);
    EXPECT_EQ(azure[0].name, "Default");
    EXPECT_EQ(azure[0].creds.value("sasToken"), kOtherSecret);
    EXPECT_TRUE(lookup("fenwa_cred_azure").isEmpty());
    // The id handed to the caller is the one in the store, so it stays valid for later calls and
    // is not made up anew on each load.
    EXPECT_TRUE(lookup("fenwa_profiles_azure").contains(azure[0].id));

    // a list damaged from outside is skipped (and logged without its text) until the next write
    plant("fenwa_profiles_gcs", R"([{"id":1,"creds":{"serviceAccountJson":")" + kSecret.toUtf8() + R"("}}])");
    // The planted text is valid JSON of the wrong shape: the id is a number and the name is
    // missing. The load must give an empty list instead of throwing.
    EXPECT_TRUE(runTask(manager->loadProfiles(CloudProviderType::gcs)).empty());
    EXPECT_TRUE(seen.join('\n').contains("loadProfiles parse failed (provider: gcs)"));
    // Deleting must work on the damaged list too, or the bad entry could not be removed through
    // the manager.
    runTask(manager->deleteAllProfiles(CloudProviderType::gcs));
    EXPECT_TRUE(lookup("fenwa_profiles_gcs").isEmpty());

    // four changes started together against the real, asynchronous store keep each other
    std::vector<QCoro::Task<CloudProfile>> adds;
    // QCoro tasks start running when they are created, so all four adds are under way before the
    // first is awaited. Each one changes the same stored list: if they all read it empty and wrote
    // back their own profile, one would remain instead of four.
    for (const char* name : {"A", "B", "C", "D"})
        adds.push_back(manager->addProfile(sftp, name, {{"host", name}, {"password", kSecret}}, false));
    for (auto& t : adds) runTask(std::move(t));
    EXPECT_EQ(runTask(manager->loadProfiles(sftp)).size(), 4u);
}

TEST_F(CloudStoreTest, OlderFileMovesIntoTheStoreOnce) {
    const QString file = dataHome.appFile(CredentialManager::kLegacyFileName);
    {
        // The inner block closes the file, which flushes it before the manager looks for it. Each
        // value is itself JSON held in a string, hence the doubly escaped quotes.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"fenwa_cred_gcs":"{\"bucket\":\"b\",\"serviceAccountJson\":\")" + kOtherSecret.toUtf8() +
                R"(\"}","fenwa_cred_sftp":"{\"host\":\"h\",\"username\":\"u\",\"password\":\")" + kSecret.toUtf8() + R"(\"}"})");
    }
    plant("fenwa_cred_s3", R"({"accessKey":"AK","secretKey":"SK"})");
    auto manager = std::make_shared<CredentialManager>(clients.secureStorage);
    // Loading one provider moves the whole file. It is gone afterwards although it also held sftp
    // credentials, so those must have reached the store by then.
    const auto gcs = runTask(manager->loadProfiles(CloudProviderType::gcs));
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_EQ(gcs.size(), 1u);
    EXPECT_EQ(gcs[0].creds.value("serviceAccountJson"), kOtherSecret);
    // No profile id is given, so the profile made from the older sftp entry has to be found as the
    // default.
    EXPECT_EQ(runTask(manager->credentialsFor(sftp, std::nullopt))->value("password"), kSecret);
    // This entry was already in the store and never in the file. Both older sources end as one
    // profile with the old key removed.
    EXPECT_EQ(runTask(manager->loadProfiles(CloudProviderType::s3)).size(), 1u);
    EXPECT_TRUE(lookup("fenwa_cred_s3").isEmpty());
    EXPECT_TRUE(lookup("fenwa_cred_sftp").isEmpty());
}

TEST_F(CloudStoreTest, CloudStateAcrossRestartsAndTests) {
    // The ids outlive the inner block. Leaving the block destroys the first container, which
    // stands for closing the app, and the second one starts from what was saved.
    QString a, b;
    {
        ProviderContainer container(platform());
        CloudNotifier& cloud = container.notifier(cloudNotifierProvider);
        // Loading is asynchronous, so the state may be read only after this has finished.
        runTask(cloud.loaded());
        EXPECT_TRUE(cloud.state().configuredProviders.empty());
        runTask(cloud.addProfileAndRefresh(sftp, "A", sftpCreds("127.0.0.1"), false));
        runTask(cloud.addProfileAndRefresh(sftp, "B", sftpCreds("127.0.0.1"), false));
        a = cloud.state().profilesOf(sftp)[0].id;
        b = cloud.state().profilesOf(sftp)[1].id;
        // B becomes the default before the provider is selected, so the selection below must
        // follow the default and not simply take the first profile.
        runTask(cloud.setDefaultAndRefresh(sftp, b));
        EXPECT_EQ(cloud.state().configuredProviders, std::set<CloudProviderType>{sftp});
        cloud.selectProvider(sftp);
        EXPECT_EQ(cloud.state().selectedProfileId, b);
        auto prefs = runTask(Preferences::open());
        // selectProvider returns no task to wait for, so the test polls until the preference is
        // written. The second container relies on it.
        ASSERT_TRUE(test::waitUntil([&] { return prefs->getString(prefkeys::lastCloudProvider) == QString("sftp"); }));
        // Empty credentials can be saved: adding does not validate them. This is the third profile
        // counted after the restart.
        EXPECT_EQ(failureOf(cloud.addProfileAndRefresh(sftp, "C", {}, false)), "");
    }
    // a new start restores the provider and its default profile from the store and preferences
    ProviderContainer container(platform());
    CloudNotifier& cloud = container.notifier(cloudNotifierProvider);
    runTask(cloud.loaded());
    EXPECT_EQ(cloud.state().selectedProvider, sftp);
    EXPECT_EQ(cloud.state().selectedProfileId, b);
    EXPECT_EQ(cloud.state().selectedProfileName, "B");
    ASSERT_EQ(cloud.state().profilesOf(sftp).size(), 3u);

    // a test never takes over the upload status
    cloud.onUploadProgress(0.4);
    const QString refused = shown(runTask(cloud.testCredentials(sftp, {{"host", "127.0.0.1"}}))).value_or("");
    EXPECT_EQ(refused, "SFTP: Username is required");
    // Profile A points at a closed port, so its test must return an error. The text comes without
    // the "Exception: " prefix that thrown errors carry.
    const auto unreachable = shown(runTask(cloud.testProfile(sftp, a)));
    ASSERT_TRUE(unreachable.has_value());
    EXPECT_FALSE(unreachable->startsWith("Exception: ")) << unreachable->toStdString();
    EXPECT_EQ(cloud.state().status, CloudUploadState::uploading);
    EXPECT_DOUBLE_EQ(cloud.state().progress, 0.4);
    // A failed test must not mark the profile as verified.
    EXPECT_FALSE(cloud.state().profilesOf(sftp)[0].verifiedAt.has_value());

    // while idle, a test of unsaved values shows testing, then idle again
    cloud.resetUpload();
    QList<CloudUploadState> statuses;
    // The exact list expected below also shows that the listener is not called with the current
    // state when it is added, and that nothing but the test changes the state.
    auto sub = container.listen(cloudNotifierProvider, [&](const CloudState&, const CloudState& next) { statuses << next.status; });
    EXPECT_TRUE(shown(runTask(cloud.testCredentials(sftp, sftpCreds("127.0.0.1")))).has_value());
    EXPECT_EQ(statuses, (QList<CloudUploadState>{CloudUploadState::testing, CloudUploadState::idle}));
    EXPECT_EQ(shown(runTask(cloud.testProfile(sftp, "missing"))), QString("Profile not found"));

    // deleting the selected profile selects the default that remains
    runTask(cloud.deleteProfileAndRefresh(sftp, b));
    EXPECT_EQ(cloud.state().selectedProfileId, a);
    EXPECT_EQ(cloud.state().selectedProfileName, "A");
    EXPECT_TRUE(cloud.state().profilesOf(sftp)[0].isDefault);

    runTask(cloud.disconnectProvider(sftp));
    EXPECT_TRUE(cloud.state().profilesOf(sftp).empty());
    EXPECT_TRUE(cloud.state().configuredProviders.empty());
    EXPECT_TRUE(lookup("fenwa_profiles_sftp").isEmpty());
}

// No Secret Service at all: one sentence everywhere, and no secret lands in a file.
TEST_F(NoKeyringTest, EveryOperationFailsWithOneSentence) {
    const QString sentence = "Exception: " + kNoSecureStoreMessage;
    auto manager = std::make_shared<CredentialManager>(clients.secureStorage);
    EXPECT_EQ(failureOf(manager->addProfile(sftp, "A", sftpCreds("h"), true)), sentence);
    EXPECT_EQ(failureOf(manager->loadProfiles(sftp)), sentence);
    EXPECT_EQ(failureOf(uploaderFor(manager, sftp, std::nullopt)), sentence);

    ProviderContainer container(platform());
    CloudNotifier& cloud = container.notifier(cloudNotifierProvider);
    // runTask passes a task's exception on, so this line also requires that loading ends normally
    // when the store cannot be reached.
    runTask(cloud.loaded());
    EXPECT_EQ(failureOf(cloud.addProfileAndRefresh(CloudProviderType::s3, "S", {{"secretKey", kSecret}}, false)), sentence);
    EXPECT_EQ(failureOf(cloud.disconnectProvider(CloudProviderType::s3)), sentence);
    // Selecting needs no secret, so it still works and saves a preference. That gives the search
    // below a file the app really wrote.
    cloud.selectProvider(CloudProviderType::s3);
    const QString prefsFile = QDir(dataHome.appDir()).filePath(Preferences::fileName);
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(prefsFile); }));
    // Writes still pending could reach the disk after the search and go unnoticed, so they are
    // awaited first.
    test::waitUntil([] { return PendingWrites::pending() == 0; });

    QStringList looked;
    for (const QString& root : {qEnvironmentVariable("HOME"), dataHome.path()}) {
        // QDir::Hidden is needed for dot files and also to enter dot directories, where desktop
        // programs usually keep their data.
        QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            looked << QFileInfo(path).fileName();
            EXPECT_FALSE(test::readAll(path).contains(kSecret.toUtf8())) << path.toStdString();
        }
    }
    // Guards against an empty search: without it the loop would also pass if the roots were wrong
    // and no file was read.
    EXPECT_TRUE(looked.contains(Preferences::fileName)) << looked.join(", ").toStdString();
}
