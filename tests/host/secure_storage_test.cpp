// The secure-storage plug-in against a real Secret Service (gnome-keyring in a private D-Bus
// session, started by secure_storage_test.sh), cross-checked with secret-tool.
#include <QDirIterator>
#include <QWidget>

#include <gtest/gtest.h>

#include "engine/channel_protocol.h"
#include "core/platform/platform_clients.h"
#include "core/platform/secure_storage.h"
#include "engine/engine_view.h"
#include "engine/method_channel.h"
#include "platform_plugins.h"
#include "engine/plugin_registrar.h"
#include "await.h"
#include "channel_failure.h"
#include "test_support.h"

using namespace fenwa;

namespace {

using test::await;

// Takes the future by value and moves it on, so a caller passes a fresh call or gives up its own
// handle. The result is empty when the call succeeded, otherwise text that starts with the error
// code, such as "storage_error: ...".
template <typename T>
QString errorOf(QFuture<T> future) {
    return test::channelFailure(std::move(future));
}

// Returns standard output only. The exit status is not looked at, so a lookup that finds nothing
// shows up as an empty string.
QString secretTool(const QStringList& args, const QByteArray& input = {}) {
    const auto r = test::runProcess("secret-tool", args, input, 20000);
    return QString::fromUtf8(r.out);
}

// The plug-ins are registered on the same hub that the clients call, so each storage call crosses
// the channel as it does in the application. Member order matters: registrar takes the address of
// hub, and view is built on window, so both must come after what they use and are destroyed before
// it.
struct SecureStorageTest : ::testing::Test {
    SecureStorageTest() : registrar(&hub) {
        registrar.setWindow(&window, &view);
        host::registerPlatformPlugins(&registrar);
        clients = makeChannelPlatformClients(&hub);
    }
    SecureStorage& secureStorage() { return *clients.secureStorage; }
    QWidget window;
    engine::EngineView view{&window};
    engine::ChannelHub hub;
    engine::PluginRegistrar registrar;
    PlatformClients clients;
};

TEST_F(SecureStorageTest, RoundTripsThroughTheSecretService) {
    SecureStorage& store = secureStorage();
    const QString key = "fenwa_profiles_s3";
    // Quotes, brackets, umlauts and a check mark make any change of encoding on the way visible in
    // the comparisons below.
    const QString value = R"([{"name":"Default","secretAccessKey":"wJalr/K7MDENG+bPxRfiCY","note":"grüße ✓"}])";

    // The test needs a store without this key. A missing key is an empty optional, not a failed
    // call.
    EXPECT_FALSE(await(store.read(key)).has_value());
    EXPECT_FALSE(await(store.containsKey(key)));
    await(store.write(key, value));
    EXPECT_EQ(await(store.read(key)), std::optional<QString>(value));
    EXPECT_TRUE(await(store.containsKey(key)));
    // The entry is the Secret Service's own: secret-tool sees it under service and key.
    EXPECT_EQ(secretTool({"lookup", "server", "fenwa", "user", key}), value);

    await(store.write(key, "second"));
    EXPECT_EQ(await(store.read(key)), std::optional<QString>("second"));

    // and an entry stored by another client is read back
    secretTool({"store", "--label=fenwa", "server", "fenwa", "user", "fenwa_cred_azure", "type", "plaintext"}, "from-outside");
    EXPECT_EQ(await(store.read("fenwa_cred_azure")), std::optional<QString>("from-outside"));

    await(store.remove(key));
    EXPECT_FALSE(await(store.read(key)).has_value());
    EXPECT_TRUE(secretTool({"lookup", "server", "fenwa", "user", key}).isEmpty());
    EXPECT_EQ(errorOf(store.remove(key)), "");  // deleting a missing key succeeds

    // Goes past the typed client, which takes a key for each read, to send the plug-in a call
    // without one.
    auto noKey = hub.channel("secure_storage")->invokeMethod("read", QVariantMap{});
    EXPECT_TRUE(errorOf(noKey).startsWith("bad_arguments"));
}

// No Secret Service reachable: every call fails, and nothing is written in the clear.
TEST_F(SecureStorageTest, FailsWithoutAStoreAndNeverFallsBackToAFile) {
    // Needs a session without a Secret Service, the opposite of the test above, so one session
    // cannot satisfy both.
    const QString error = errorOf(secureStorage().write("fenwa_profiles_gcs", "top-secret-value"));
    EXPECT_TRUE(error.startsWith("storage_error: Secure storage failed")) << error.toStdString();
    EXPECT_FALSE(error.contains("top-secret-value"));
    EXPECT_TRUE(errorOf(secureStorage().read("fenwa_profiles_gcs")).startsWith("storage_error"));
    // The Hidden flag matters: without it the walk would pass over dot files, where a fallback
    // copy would be likely to lie.
    QDirIterator files(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_FALSE(test::readAll(path).contains("top-secret-value")) << path.toStdString();
    }
}

}  // namespace
