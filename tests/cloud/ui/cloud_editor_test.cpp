// The profile editor and the Cloud tab over a real credential store on the fake secure storage:
// which input each field gets, the save checks in their order, the readiness groups, and a passed
// test that no longer counts once the values change.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/cloud_providers.h"
#include "cloud/accounts/credential_manager.h"
#include "cloud/providers/s3/s3_uploader.h"
#include "cloud/ui/cloud_profile_editor_dialog.h"
#include "cloud/ui/cloud_settings_tab.h"
#include "widgets/floating_message.h"
#include "cloud/ui/credential_inputs.h"
#include "cloud/ui/masked_secret_field.h"
#include "cloud/ui/profile_editor_session.h"
#include "cloud/ui/upload_status_line.h"
#include "core/platform/fake_platform.h"
#include "widgets/elided_label.h"
#include "../provider_peers.h"
#include "../sftp_peers.h"
#include "app_data_home.h"
#include "await.h"
#include "test_support.h"

using namespace fenwa;
using K = CredentialInputKind;
using P = CloudProviderType;
using fenwa::test::runTask;

namespace {

const QString kSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
const QString kAccess = "AKIAIOSFODNN7EXAMPLE";

CredentialMap s3Values() {
    return {{"endpoint", ""}, {"accessKey", kAccess}, {"secretKey", kSecret}, {"region", "us-east-1"},
            {"bucket", "logs"}, {"storageClass", "STANDARD"}};
}

std::map<QString, K> kindsOf(P provider, bool editing, const CredentialMap& values, const std::set<QString>& changing = {}) {
    std::map<QString, K> kinds;
    for (const CredentialField& f : credentialFieldsFor(provider))
        kinds[f.key] = credentialInputKind(provider, f, editing, changing.count(f.key) > 0, values.value(f.key));
    return kinds;
}

// Every text a screen reader could read under `root`: names, descriptions, values and texts.
QStringList accessibleTexts(QWidget* root) {
    QStringList texts;
    std::function<void(QAccessibleInterface*, int)> visit = [&](QAccessibleInterface* a, int depth) {
        if (!a || depth > 40) return;
        for (auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
            texts << a->text(t);
        if (auto* text = a->textInterface()) texts << text->text(0, text->characterCount());
        for (int i = 0; i < a->childCount(); ++i) visit(a->child(i), depth + 1);
    };
    visit(QAccessible::queryAccessibleInterface(root), 0);
    return texts;
}

class CloudEditorTest : public ::testing::Test {
protected:
    CloudEditorTest()
        : container_({overrideWithValue(platformClientsProvider, platform_.clients()),
                      overrideWithValue(credentialManagerProvider,
                                        std::make_shared<CredentialManager>(&platform_.secureStorage, home_.appDir()))}) {
        runTask(container_.notifier(cloudNotifierProvider).loaded());
    }
    CloudNotifier& cloud() { return container_.notifier(cloudNotifierProvider); }
    const std::vector<CloudProfile>& profiles(P p) { return container_.read(cloudNotifierProvider).profilesOf(p); }

    test::AppDataHome home_;
    FakePlatform platform_;
    ProviderContainer container_;
};

// A session whose result texts the test sets.
class ScriptedSession : public ProfileEditorSession {
public:
    using ProfileEditorSession::ProfileEditorSession;
    void passTest() {
        ProfileEditorState s = state();
        s.testResult = "✓ Connection successful";
        setState(s);
    }
};

}  // namespace

TEST(CredentialInputs, EachFieldGetsItsInput) {
    EXPECT_EQ(kindsOf(P::s3, false, s3Values()),
              (std::map<QString, K>{{"endpoint", K::text}, {"accessKey", K::text}, {"secretKey", K::obscured},
                                    {"region", K::searchableSelect}, {"bucket", K::browseTarget},
                                    {"storageClass", K::select}}));
    // Editing: the stored access and secret keys are masked until "Change"; an empty one is not.
    auto editing = kindsOf(P::s3, true, s3Values());
    EXPECT_EQ(editing["accessKey"], K::masked);
    EXPECT_EQ(editing["secretKey"], K::masked);
    EXPECT_EQ(editing["endpoint"], K::text);
    EXPECT_EQ(kindsOf(P::s3, true, s3Values(), {"secretKey"})["secretKey"], K::obscured);
    EXPECT_EQ(kindsOf(P::s3, true, {{"secretKey", ""}})["secretKey"], K::obscured);

    const CredentialMap gcs{{"bucket", "b"}, {"serviceAccountJson", "{...}"}, {"storageClass", "STANDARD"}};
    EXPECT_EQ(kindsOf(P::gcs, false, gcs),
              (std::map<QString, K>{{"bucket", K::browseTarget}, {"serviceAccountJson", K::multiline},
                                    {"storageClass", K::select}}));
    EXPECT_EQ(kindsOf(P::gcs, true, gcs)["serviceAccountJson"], K::masked);
    auto azure = kindsOf(P::azure, true, {{"account", "acct"}, {"container", "c"}, {"sasToken", "?sv=x"}});
    EXPECT_EQ(azure["container"], K::browseTarget);
    EXPECT_EQ(azure["sasToken"], K::masked);
    EXPECT_EQ(azure["account"], K::text);
    EXPECT_EQ(kindsOf(P::sftp, false, {})["password"], K::obscured);
}

TEST(ProfileEditor, SaveChecksRunInTheirOrder) {
    struct Case {
        P provider;
        QString name;
        bool drive;
        QStringList missing;
        std::optional<QString> refusal;
    };
    for (const Case& c : std::vector<Case>{
             {P::s3, "  ", false, {"Secret Key"}, "Profile name is required."},
             {P::gdrive, "", false, {}, "Profile name is required."},
             {P::gdrive, "Mine", false, {}, "Connect your Google Drive account first."},
             {P::gdrive, "Mine", true, {}, std::nullopt},
             {P::s3, "Dev", false, {"Access Key", "Bucket"}, "Required: Access Key, Bucket"},
             {P::s3, "Dev", false, {}, std::nullopt}})
        EXPECT_EQ(saveRefusal(c.provider, c.name, c.drive, c.missing), c.refusal) << c.name.toStdString();

    CredentialMap blanks = s3Values();
    blanks["secretKey"] = "   ";
    blanks.remove("bucket");
    EXPECT_EQ(missingRequiredFields(credentialFieldsFor(P::s3), blanks), (QStringList{"Secret Key", "Bucket"}));
    EXPECT_EQ(bareS3Endpoint(" https://minio.local:9000/ "), QString("minio.local:9000"));
    EXPECT_EQ(bareS3Endpoint(""), std::nullopt);
}

TEST(CloudTab, ProvidersAreGroupedByReadiness) {
    CloudProfile untested{.id = "1", .name = "a"};
    CloudProfile verified{.id = "2", .name = "b", .verifiedAt = 1};
    using G = std::vector<std::pair<QString, std::vector<P>>>;
    auto shape = [](const std::vector<ProviderGroup>& groups) {
        G g;
        for (const auto& group : groups) g.push_back({group.label, group.providers});
        return g;
    };
    EXPECT_EQ(shape(groupProviders({})), (G{{"PROVIDERS", {P::s3, P::gcs, P::azure, P::sftp, P::gdrive}}}));
    EXPECT_EQ(shape(groupProviders({{P::gdrive, {verified}}, {P::s3, {untested, verified}}, {P::azure, {untested}},
                                    {P::gcs, {}}})),
              (G{{"ACTIVE", {P::s3, P::gdrive}}, {"NEEDS TESTING", {P::azure}}, {"NOT CONFIGURED", {P::gcs, P::sftp}}}));
    EXPECT_EQ(shape(groupProviders({{P::sftp, {untested}}})),
              (G{{"NEEDS TESTING", {P::sftp}}, {"NOT CONFIGURED", {P::s3, P::gcs, P::azure, P::gdrive}}}));
}

TEST_F(CloudEditorTest, APassedTestCountsOnlyUntilTheValuesChange) {
    {
        ScriptedSession session(container_, P::s3, std::nullopt, nullptr);
        session.passTest();
        runTask(session.save("Tested", s3Values()));
        EXPECT_TRUE(session.state().closed);
    }
    {
        ScriptedSession session(container_, P::s3, std::nullopt, nullptr);
        session.passTest();
        session.credentialsEdited();
        EXPECT_EQ(session.state().testResult, "");
        runTask(session.save("Edited", s3Values()));
    }
    ASSERT_EQ(profiles(P::s3).size(), 2u);
    EXPECT_TRUE(profiles(P::s3)[0].verifiedAt.has_value());
    EXPECT_FALSE(profiles(P::s3)[1].verifiedAt.has_value());
}

TEST_F(CloudEditorTest, EditingShowsStoredSecretsMaskedAndChangeEmptiesTheField) {
    runTask(cloud().addProfileAndRefresh(P::s3, "Prod", s3Values(), false));
    CloudProfileEditorDialog dialog(container_, P::s3, profiles(P::s3)[0]);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Edit \"Prod\"");
    // No character run of either key is readable anywhere on the dialog or in its tree.
    QStringList texts = accessibleTexts(&dialog);
    for (QLabel* l : dialog.findChildren<QLabel*>()) texts << l->text();
    for (const QString& t : texts) {
        EXPECT_FALSE(t.contains("wJal") || t.contains("EXAMPLE") || t.contains("AKIA")) << t.toStdString();
    }
    EXPECT_EQ(dialog.inputFor("secretKey"), nullptr);
    EXPECT_EQ(dialog.values().value("secretKey"), kSecret);  // kept as stored until changed

    QToolButton* change = nullptr;
    for (auto* b : dialog.findChildren<QToolButton*>())
        if (b->accessibleName() == "Change Secret Key") change = b;
    ASSERT_NE(change, nullptr);
    change->click();
    ASSERT_TRUE(test::waitUntil([&] { return dialog.inputFor("secretKey") != nullptr; }));
    auto* secret = dialog.inputFor("secretKey")->findChild<QLineEdit*>();
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->text(), "");
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    runTask(dialog.session().save("Prod", dialog.values()));
    EXPECT_EQ(dialog.session().state().errorText, "Required: Secret Key");
    EXPECT_EQ(profiles(P::s3)[0].creds.value("secretKey"), kSecret);
}

TEST_F(CloudEditorTest, TheTabShowsLimitsAndTheOnlyProfileCannotBeDeleted) {
    for (int i = 0; i < 5; ++i) runTask(cloud().addProfileAndRefresh(P::azure, QString("p%1").arg(i), {{"account", "a"}}, false));
    runTask(cloud().addProfileAndRefresh(P::sftp, "only", {{"host", "h"}}, false));
    CloudSettingsTab tab(container_);
    tab.show();
    auto buttons = [&](const QString& text) {
        QList<QAbstractButton*> found;
        for (auto* b : tab.findChildren<QAbstractButton*>())
            if (b->text() == text || b->accessibleName() == text) found << b;
        return found;
    };
    ASSERT_TRUE(test::waitUntil([&] { return buttons("+ Add Profile").size() == 5; }));
    int disabledAdds = 0;
    for (auto* b : buttons("+ Add Profile"))
        if (!b->isEnabled()) {
            ++disabledAdds;
            EXPECT_EQ(b->toolTip(), "Maximum 5 profiles reached");
        }
    EXPECT_EQ(disabledAdds, 1);
    ASSERT_EQ(buttons("Delete only").size(), 1);
    EXPECT_FALSE(buttons("Delete only")[0]->isEnabled());
    EXPECT_EQ(buttons("Delete only")[0]->toolTip(), "Cannot delete the only profile");
    EXPECT_TRUE(buttons("Delete p0")[0]->isEnabled());
    EXPECT_EQ(buttons("Disconnect all profiles").size(), 2);
    QStringList labels;
    for (QLabel* l : tab.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("5/5"));
    EXPECT_TRUE(labels.contains("NEEDS TESTING"));
    EXPECT_TRUE(labels.contains("NOT CONFIGURED"));
}

// A change of the stored profiles that the store refuses is said, and the profiles stay as stored.
TEST_F(CloudEditorTest, AStoreThatRefusesAChangeIsSaid) {
    runTask(cloud().addProfileAndRefresh(P::azure, "p0", {{"account", "a"}}, false));
    runTask(cloud().addProfileAndRefresh(P::azure, "p1", {{"account", "b"}}, false));
    QWidget window;
    window.resize(900, 700);
    auto* tab = new CloudSettingsTab(container_, &window);
    tab->resize(900, 700);
    window.show();
    QToolButton* star = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (auto* b : tab->findChildren<QToolButton*>())
            if (b->accessibleName() == "Set p1 as default" && b->isVisible()) star = b;
        return star != nullptr;
    }));
    platform_.secureStorage.failing = true;
    star->click();
    ASSERT_TRUE(test::waitUntil([&] { return currentFloatingMessage(tab).startsWith("Default profile not set: "); }));
    EXPECT_FALSE(profiles(P::azure)[1].isDefault);
    platform_.secureStorage.failing = false;
}

TEST_F(CloudEditorTest, ARowTestShowsItsAnswerUnlessTheCardMovedToAnotherGroup) {
    const test::SshdPeer& peer = test::SshdPeer::shared();
    peer.trust();
    runTask(cloud().addProfileAndRefresh(P::sftp, "First", peer.credentials(), false));
    runTask(cloud().addProfileAndRefresh(P::sftp, "Second", peer.credentials(), false));
    CloudSettingsTab tab(container_);
    tab.show();
    auto button = [&](const QString& name) -> QToolButton* {
        for (auto* b : tab.findChildren<QToolButton*>())
            if (b->accessibleName() == name && b->isVisible()) return b;
        return nullptr;
    };
    auto shown = [&] {
        QStringList texts;
        for (auto* l : tab.findChildren<QLabel*>())
            if (l->isVisible()) texts << (dynamic_cast<ElidedLabel*>(l) ? static_cast<ElidedLabel*>(l)->fullText() : l->text());
        return texts;
    };
    ASSERT_TRUE(test::waitUntil([&] { return button("Test connection First") != nullptr; }));

    // The first passing test moves the card from Needs Testing to Active: the answer stays with the old row.
    button("Test connection First")->click();
    ASSERT_TRUE(test::waitUntil([&] { return shown().contains("ACTIVE"); }, 30000));
    ASSERT_TRUE(test::waitUntil([&] { return button("Test connection First") != nullptr; }));
    EXPECT_FALSE(shown().contains("✓ Connected"));

    // In the Active group a test rebuilds the card with a new verification time and still shows its answer.
    button("Test connection First")->click();
    EXPECT_EQ(button("Test connection First"), nullptr);  // the spinner stands in its place
    ASSERT_TRUE(test::waitUntil([&] { return shown().contains("✓ Connected"); }, 30000));
    EXPECT_TRUE(profiles(P::sftp)[0].verifiedAt.has_value());
    EXPECT_FALSE(profiles(P::sftp)[1].verifiedAt.has_value());
}

TEST(UploadStatus, OneDisplayPerStateInTheTablesOrder) {
    using D = UploadDisplay;
    using U = CloudUploadState;
    const CloudProfile untested{.id = "1", .name = "a"};
    const CloudProfile verified{.id = "2", .name = "b", .verifiedAt = 1};
    auto state = [](std::optional<P> provider, U status, std::vector<CloudProfile> profiles, bool source) {
        CloudState s;
        s.selectedProvider = provider;
        s.status = status;
        s.profilesByProvider[P::s3] = std::move(profiles);
        if (source) s.sourcePath = "/data/a.csv";
        return s;
    };
    struct Case {
        CloudState state;
        D display;
    };
    for (const auto& [s, display] : std::vector<Case>{
             {state(std::nullopt, U::error, {verified}, true), D::nothing},
             {state(std::nullopt, U::uploading, {verified}, true), D::nothing},
             {state(P::s3, U::idle, {untested}, true), D::credentialsNeeded},
             {state(P::s3, U::idle, {verified}, false), D::nothing},
             {state(P::s3, U::idle, {untested, verified}, true), D::ready},
             {state(P::s3, U::testing, {untested}, true), D::testing},
             {state(P::s3, U::uploading, {}, true), D::progress},
             {state(P::s3, U::done, {}, true), D::done},
             {state(P::s3, U::error, {}, false), D::error}})
        EXPECT_EQ(uploadDisplayFor(s), display) << int(display);

    EXPECT_EQ(uploadProgressLine(true, 4, 3, 0.999), "File 4 / 4 · 99%");
    EXPECT_EQ(uploadProgressLine(false, 0, 0, 0.5), "50%  uploading…");
    UploadResult folder{.remotePath = "backups", .bytes = 10, .fileCount = 12};
    EXPECT_EQ(uploadDoneLine(folder), "12 files → backups");
    UploadDoneCard folderCard(folder);
    EXPECT_TRUE(folderCard.findChildren<QToolButton*>().isEmpty());
    UploadDoneCard fileCard(UploadResult{.remotePath = "a.csv", .bytes = 10});
    ASSERT_EQ(fileCard.findChildren<QToolButton*>().size(), 1);
    EXPECT_EQ(fileCard.findChildren<QToolButton*>()[0]->toolTip(), "Copy path");
    QStringList chips;
    for (QLabel* l : fileCard.findChildren<QLabel*>()) chips << l->text();
    EXPECT_TRUE(chips.contains("0.0 MB/s")) << chips.join("|").toStdString();
}

TEST_F(CloudEditorTest, TheStatusLineAsksForCredentialsUntilAProfileIsTested) {
    runTask(cloud().addProfileAndRefresh(P::s3, "Prod", s3Values(), false));
    cloud().selectProvider(P::s3);
    UploadStatusLine line(container_);
    EXPECT_EQ(line.display(), UploadDisplay::credentialsNeeded);
}

// However the editor closes, its task ends and the dialog goes.
TEST_F(CloudEditorTest, TheEditorEndsWithItsDialog) {
    QWidget parent;
    parent.show();
    for (const bool accepted : {false, true}) {
        QCoro::Task<void> editing = showCloudProfileEditor(&parent, container_, P::s3, std::nullopt);
        QPointer<QDialog> dialog = parent.findChild<QDialog*>();
        ASSERT_TRUE(dialog);
        accepted ? dialog->accept() : dialog->reject();
        EXPECT_TRUE(test::waitUntil([&] { return editing.isReady() && dialog.isNull(); })) << accepted;
    }
}

TEST_F(CloudEditorTest, TheBrowseButtonFollowsTheTypedKeys) {
    CloudProfileEditorDialog dialog(container_, P::s3, std::nullopt);
    dialog.show();
    QPushButton* browse = nullptr;
    for (auto* b : dialog.findChildren<QPushButton*>())
        if (b->accessibleName() == "Browse") browse = b;
    ASSERT_NE(browse, nullptr);
    auto type = [&](const QString& key, const QString& text) {
        auto* edit = dialog.inputFor(key)->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
    };
    EXPECT_FALSE(browse->isEnabled());
    EXPECT_EQ(browse->toolTip(), "Enter Access Key and Secret Key first");
    type("accessKey", kAccess);
    type("secretKey", "   ");
    EXPECT_FALSE(browse->isEnabled());
    type("secretKey", kSecret);
    EXPECT_TRUE(browse->isEnabled());
    EXPECT_EQ(browse->toolTip(), "Browse accessible buckets");
    // New profiles never mask, whatever was typed.
    for (QWidget* w : dialog.findChildren<QWidget*>()) EXPECT_EQ(dynamic_cast<MaskedSecretField*>(w), nullptr);
    EXPECT_EQ(dialog.values().value("region"), "us-east-1");
    EXPECT_EQ(dialog.values().value("storageClass"), "STANDARD");
}

// The region lookup after a pick fills the region only from an answer: a refused or lost lookup
// leaves the region as typed. A bucket or region the dialog fills in changes the values as the
// user's own typing does, so a connection test passed before it no longer counts.
TEST_F(CloudEditorTest, ARegionLookupFillsTheRegionOnlyFromAnAnswer) {
    test::ProviderPeer* peer = test::ProviderPeer::shared("s3");
    struct Row {
        const char* name;
        const char* faults;
        QString region;
        bool testStillCounts;
        QString typedBucket = "fenwa-eu";  // the picker picks "fenwa-eu"
    };
    const Row rows[] = {
        {"answered", "[]", "eu-west-1", false},
        {"refused", R"([{"path": "location=", "action": "status", "status": 403}])", "ap-south-1", true},
        {"connection lost", R"([{"path": "location=", "action": "drop", "count": 5}])", "ap-south-1", true},
        {"refused, another bucket picked", R"([{"path": "location=", "action": "status", "status": 403}])", "ap-south-1",
         false, "typed-bucket"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        peer->proxy().reset();
        peer->proxy().setFaults(row.faults);
        CredentialMap values = peer->credentials();
        values["region"] = "ap-south-1";
        values["bucket"] = row.typedBucket;
        values["endpoint"] = "";
        ScriptedSession session(container_, P::s3, std::nullopt, nullptr);
        auto pick = [&session](QStringList names, QString) -> QCoro::Task<std::optional<QString>> {
            session.passTest();  // a test passes while the list is shown
            co_return names.contains("fenwa-eu") ? std::optional<QString>("fenwa-eu") : std::nullopt;
        };
        auto apply = [&values](QString key, QString text) {
            const bool changed = values[key] != text;
            values[key] = text;
            return changed;
        };
        runTask(session.browse("bucket", values, pick, apply));
        EXPECT_EQ(values["region"], row.region);
        EXPECT_EQ(session.state().testResult.startsWith("✓"), row.testStillCounts) << session.state().testResult.toStdString();
    }
}

// Only https endpoints are supported: one typed with "http://" is refused in its field, and the
// test, the browse and the save say why instead of going out over https to a plain server.
TEST_F(CloudEditorTest, AnHttpEndpointIsRefusedInItsField) {
    const QString refusal = "Only https endpoints are supported — enter the address with https:// or with no scheme";
    for (const char* endpoint : {"http://minio.local:9000", " HTTP://minio.local/"})
        EXPECT_EQ(fieldProblem(P::s3, "endpoint", endpoint), refusal) << endpoint;
    for (const char* endpoint : {"https://minio.local:9000", "minio.local:9000", ""})
        EXPECT_EQ(fieldProblem(P::s3, "endpoint", endpoint), std::nullopt) << endpoint;
    EXPECT_EQ(fieldProblem(P::s3, "bucket", "http://x"), std::nullopt);

    CredentialMap values = s3Values();
    values["endpoint"] = "http://minio.local:9000";
    ProfileEditorSession session(container_, P::s3, std::nullopt, nullptr);
    runTask(session.test(values));
    EXPECT_EQ(session.state().testResult, "✗ " + refusal);
    EXPECT_EQ(cloud().state().status, CloudUploadState::idle);
    auto never = [](QStringList, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    runTask(session.browse("bucket", values, never, [](QString, QString) { return false; }));
    EXPECT_EQ(session.state().testResult, "✗ " + refusal);
    runTask(session.save("Plain", values));
    EXPECT_EQ(session.state().errorText, refusal);
    EXPECT_TRUE(profiles(P::s3).empty());

    CloudProfileEditorDialog dialog(container_, P::s3, std::nullopt);
    dialog.show();
    auto* edit = dialog.inputFor("endpoint")->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    const auto shown = [&] {
        for (QLabel* l : dialog.inputFor("endpoint")->findChildren<QLabel*>())
            if (l->isVisible() && l->text() == refusal) return true;
        return false;
    };
    EXPECT_FALSE(shown());
    edit->setText("http://minio.local:9000");
    EXPECT_TRUE(shown());
    EXPECT_EQ(edit->accessibleDescription(), refusal);
    edit->setText("https://minio.local:9000");
    EXPECT_FALSE(shown());
    EXPECT_EQ(edit->accessibleDescription(), "");
}
