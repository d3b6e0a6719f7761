/*
 * Exercises the update check from the bottom up: comparing version strings, filtering download
 * links, reading a release feed, and then the notifier that fetches the feed and keeps the result.
 * The pure functions run against tables of cases, and the feed parser is also compared with
 * xmllint, a separate reader of the same fixtures. The notifier tests start a local HTTPS stub,
 * point a provider container at it through overrides, run a check to its end and then look at the
 * state and at the requests the stub recorded. They share one test certificate authority, which
 * has to be made and trusted before a check can connect.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "app_data_home.h"
#include "await.h"
#include "core/preferences.h"
#include "https_stub.h"
#include "model/settings_notifiers.h"
#include "shell/update_notifier.h"
#include "test_support.h"

using namespace fenwa;
using namespace fenwa::test;

namespace {

// The allow list given to the link filter, the parser and the feeds built on a stub. The links
// that the fixtures are expected to keep are all on the first host.
const QStringList kHosts = {QStringLiteral("dl.example.com"), QStringLiteral("127.0.0.1")};

// Parts compare as numbers and missing parts count as zero, so 1.10 beats 1.9.9 while 1.2 and
// 1.2.0 are equal in both directions. A suffix from "+" or "-" on is ignored: 1.3.0+45 is not
// newer than 1.3.0. A string that does not parse gives false on either side, so a broken version
// never offers an update.
TEST(UpdateVersionTest, NewerVersionTable) {
    struct Row {
        const char* candidate;
        const char* running;
        bool newer;
    };
    const Row rows[] = {
        {"1.2.10", "1.2.9", true},  {"1.2", "1.2.0", false},       {"1.2.0", "1.2", false},
        {"1.3.0+45", "1.3.0", false}, {"2.0.0-beta", "1.9.9", true}, {"1.2.x", "1.0.0", false},
        {"1.0.1", "1.2.x", false},  {"v2.0.0", "1.0.0", false},    {"1.0.0", "1.0.1", false},
        {"1.10", "1.9.9", true},    {"", "1.0.0", false},          {"1..2", "1.0", false},
        {"1.2.0.1", "1.2", true},   {"-1", "0", false},            {"10.0.0-rc+7", "9.99.99", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(isNewerVersion(QString::fromUtf8(r.candidate), QString::fromUtf8(r.running)), r.newer)
            << r.candidate << " vs " << r.running;
    // The cut is at whichever of "+" and "-" comes first, and dots behind it add no parts:
    // 2.0.0-beta.1 gives three numbers, not four.
    EXPECT_EQ(parseVersionNumbers(QStringLiteral("1.3.0+45-x")), (std::vector<int>{1, 3, 0}));
    EXPECT_EQ(parseVersionNumbers(QStringLiteral("2.0.0-beta.1")), (std::vector<int>{2, 0, 0}));
    // With nothing before the suffix there is no version at all, which differs from a version of
    // zero. That is also why "-1" is not newer than "0" in the table.
    EXPECT_FALSE(parseVersionNumbers(QStringLiteral("+45")));
    EXPECT_FALSE(parseVersionNumbers(QStringLiteral("1. 2")));
}

// A link passes only with a lower-case https scheme, a host equal to a listed one, no user part
// and no port other than 443. Equality matters more than a prefix or suffix match:
// dl.example.com.evil.net starts with a listed host and evil-dl.example.com ends with one, and
// both are refused.
TEST(UpdateVersionTest, AllowedDownloadUrlTable) {
    const std::pair<const char*, bool> rows[] = {
        {"https://dl.example.com/fenwa.deb", true},
        {"https://DL.EXAMPLE.COM/fenwa.deb", true},  // host names compare without case
        {"https://dl.example.com:443/fenwa.deb", true},
        {"http://dl.example.com/fenwa.deb", false},
        {"HTTPS://dl.example.com/fenwa.deb", false},
        {"ftp://dl.example.com/fenwa.deb", false},
        {"https://other.example.com/fenwa.deb", false},
        {"https://dl.example.com.evil.net/fenwa.deb", false},
        {"https://evil-dl.example.com/fenwa.deb", false},
        {"https://dl.example.com@evil.net/fenwa.deb", false},
        {"https://user:pw@dl.example.com/fenwa.deb", false},
        {"https://dl.example.com./fenwa.deb", false},
        {"https://dl.exаmple.com/fenwa.deb", false},  // Cyrillic a
        {"https://dl.example.com:8443/fenwa.deb", false},
        {"//dl.example.com/fenwa.deb", false},
        {"/fenwa.deb", false},
        {"https:///fenwa.deb", false},
        {"", false},
    };
    for (const auto& [url, allowed] : rows) EXPECT_EQ(isAllowedDownloadUrl(QString::fromUtf8(url), kHosts), allowed) << url;
    // A missing link is refused like a bad one, so callers may pass an optional straight in. An
    // empty host list allows nothing; it does not mean "any host".
    EXPECT_FALSE(isAllowedDownloadUrl(std::nullopt, kHosts));
    EXPECT_FALSE(isAllowedDownloadUrl(QStringLiteral("https://dl.example.com/x"), {}));
}

// xmllint's reading of a fixture: whether it is well-formed, and an XPath string of it.
bool xmllintWellFormed(const QString& file) {
    return runProcess(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file}).exitCode == 0;
}
// XPath string() gives the text of the first matching node, or an empty string when nothing
// matches. The no_item.xml row relies on the latter, since its expression finds no node.
QString xmllintString(const QString& file, const QString& expr) {
    return QString::fromUtf8(runProcess(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), QStringLiteral("string(") + expr + ")", file}).out);
}

TEST(UpdateAppcastTest, FixturesAgreeWithXmllint) {
    struct Row {
        // The name is relative to the appcast fixture directory and also labels failures.
        const char* file;
        bool wellFormed;
        // Empty when the feed is well-formed but yields no usable version. Malformed XML is a
        // different outcome, an exception.
        std::optional<UpdateInfo> info;
        // Null only for the malformed row, which leaves the loop before the expression is used.
        const char* xpath;  // the value the version comes from, as xmllint reads it
    };
    const Row rows[] = {
        {"namespaced.xml", true,
         UpdateInfo{"1.2.10", "https://dl.example.com/fenwa-1.2.10.AppImage", "https://dl.example.com/notes/1.2.10.html"},
         "(//item)[1]/*[local-name()='shortVersionString']"},
        // Undeclared prefix: read by the plain names; the child wins over the enclosure; http is dropped.
        {"plain.xml", true, UpdateInfo{"2.0.0", std::nullopt, std::nullopt}, "(//item)[1]/*[name()='sparkle:version']"},
        // Another prefix bound to the namespace; a host outside the two is dropped.
        {"enclosure_only.xml", true, UpdateInfo{"3.1.0", std::nullopt, std::nullopt}, "(//item)[1]/enclosure/@*[local-name()='version']"},
        // The empty short version wins over the version child and is rejected.
        {"empty_short_version.xml", true, std::nullopt, "(//item)[1]/*[local-name()='shortVersionString']"},
        {"no_item.xml", true, std::nullopt, "(//item)[1]"},
        {"malformed.xml", false, std::nullopt, nullptr},
    };
    for (const Row& r : rows) {
        const QString path = fixturePath(QStringLiteral("appcast/") + r.file);
        SCOPED_TRACE(r.file);
        // The fixture is checked before the parser, so that a damaged file is reported as such and
        // not as a parser fault.
        ASSERT_EQ(xmllintWellFormed(path), r.wellFormed);
        const QString text = QString::fromUtf8(readAll(path));
        if (!r.wellFormed) {
            EXPECT_THROW(parseAppcast(text, kHosts), std::exception);
            continue;
        }
        const auto info = parseAppcast(text, kHosts);
        EXPECT_EQ(info, r.info);
        // The trim removes the line end that xmllint prints after the value, which would otherwise
        // break the comparison.
        const QString expected = xmllintString(path, QString::fromUtf8(r.xpath)).trimmed();
        // A rejected feed is compared as an empty string. For empty_short_version.xml this shows
        // that the value that won really is empty and was not replaced by the version child.
        EXPECT_EQ(info ? info->version : QString(), expected);
    }
}

class UpdateCheckTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The authority must be trusted before a
    // notifier connects to a stub that uses it.
    static void SetUpTestSuite() {
        ca_ = new TestCa;
        ASSERT_TRUE(ca_->make());
        ca_->trust();
    }
    static void TearDownTestSuite() { delete ca_; }

    // A stub serving `body` with `status`, and a container whose feed points at it.
    std::unique_ptr<ProviderContainer> containerFor(const HttpsStub& stub, const QString& running = QStringLiteral("1.2.9")) {
        // The encoded slash and the query let a test see that the address is requested exactly as
        // written: decoding %2F to "/" would change the path the stub records.
        const QString feed = stub.url() + QStringLiteral("/fenwa-releases%2Fappcast.xml?alt=media");
        return std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWithValue(updateFeedProvider, UpdateFeed{feed, kHosts}),
            overrideWithValue(runningVersionProvider, running),
        });
    }
    // Writes the feed to a file of its own and returns the stub arguments that serve it. The
    // counter keeps files apart because a test may build all its rows before the first stub
    // starts; with one shared name each stub would serve the last body written.
    QStringList body(const QByteArray& xml) {
        const QString path = ca_->dir.filePath(QStringLiteral("feed-%1.xml").arg(++bodies_));
        writeAll(path, xml);
        return {QStringLiteral("--body"), path, QStringLiteral("--type"), QStringLiteral("application/xml")};
    }
    // Owned by the suite and valid between its set-up and tear-down. Its directory also holds the
    // feed files.
    static inline TestCa* ca_ = nullptr;
    // Starts at zero for each test, since a fixture object is built per test, so a later test
    // reuses the names feed-1.xml, feed-2.xml and so on.
    int bodies_ = 0;
    AppDataHome home_;
};

TEST_F(UpdateCheckTest, ResultsByResponse) {
    const QByteArray newer = readAll(fixturePath(QStringLiteral("appcast/namespaced.xml")));
    struct Row {
        const char* what;
        QStringList args;
        QString running;
        UpdateStatus status;
    };
    // The same 1.2.10 feed is available to 1.2.9 and up to date for 1.2.10. The 404 row serves
    // that good feed to 1.0.0 on purpose: a check that ignored the status code would report an
    // update instead of an error.
    const std::vector<Row> rows = {
        {"200 newer", body(newer), QStringLiteral("1.2.9"), UpdateStatus::available},
        {"200 same", body(newer), QStringLiteral("1.2.10"), UpdateStatus::upToDate},
        {"404", body(newer) + QStringList{QStringLiteral("--status"), QStringLiteral("404")}, QStringLiteral("1.0.0"),
         UpdateStatus::error},
        {"empty body", body(""), QStringLiteral("1.0.0"), UpdateStatus::error},
        {"no item", body(readAll(fixturePath(QStringLiteral("appcast/no_item.xml")))), QStringLiteral("1.0.0"), UpdateStatus::error},
        {"not xml", body("<html><body>maintenance"), QStringLiteral("1.0.0"), UpdateStatus::error},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        HttpsStub stub(*ca_, r.args);
        ASSERT_GT(stub.port(), 0);
        auto c = containerFor(stub, r.running);
        std::vector<UpdateStatus> seen;
        // Subscribed before the check starts, otherwise the move to checking would be missed. The
        // callback writes to a vector declared earlier, which therefore outlives the subscription
        // handle.
        auto sub = c->listen(updateNotifierProvider, [&](const UpdateState&, const UpdateState& s) { seen.push_back(s.status); });
        const QDateTime before = QDateTime::currentDateTime();
        runTask(c->notifier(updateNotifierProvider).checkNow());
        const UpdateState& s = c->read(updateNotifierProvider);
        // The whole sequence is compared, so a repeated or an extra state change fails as well as
        // a wrong result.
        EXPECT_EQ(seen, (std::vector<UpdateStatus>{UpdateStatus::checking, r.status}));
        // A failed check records its time too, and it clears the checking flag.
        ASSERT_TRUE(s.lastChecked);
        EXPECT_GE(*s.lastChecked, before);
        EXPECT_FALSE(c->notifier(updateNotifierProvider).checking());
        // One check is one request, with no retry after an error.
        ASSERT_EQ(stub.requests().size(), 1u);
        EXPECT_EQ(stub.requests()[0]["method"], "GET");
        EXPECT_EQ(stub.requests()[0]["path"], "/fenwa-releases%2Fappcast.xml?alt=media");
        if (r.status == UpdateStatus::available) {
            EXPECT_EQ(s.version, QStringLiteral("1.2.10"));
            EXPECT_EQ(s.downloadUrl, QStringLiteral("https://dl.example.com/fenwa-1.2.10.AppImage"));
            EXPECT_EQ(s.releaseNotesUrl, QStringLiteral("https://dl.example.com/notes/1.2.10.html"));
        }
    }
}

// An update notifier that starts from a given state.
class SeededUpdates : public UpdateNotifier {
public:
    // Sets a state directly, so a test can begin with links from an earlier finding without
    // running a check first.
    void seed(UpdateState s) { setState(std::move(s)); }
};

TEST_F(UpdateCheckTest, ANewerFindingReplacesTheLinksAndAFailureKeepsThem) {
    // The time is one second after the epoch, so the time of any real check is later and the last
    // assertion can tell that it was updated.
    const UpdateState found{UpdateStatus::available, QStringLiteral("1.2.10"),
                            QStringLiteral("https://dl.example.com/fenwa-1.2.10.AppImage"),
                            QStringLiteral("https://dl.example.com/notes/1.2.10.html"), QDateTime::fromSecsSinceEpoch(1)};
    struct Row {
        const char* what;
        QStringList args;
        UpdateStatus status;
        std::optional<QString> version, downloadUrl, releaseNotesUrl;
    };
    const std::vector<Row> rows = {
        // 2.0.0 offers only an http download and no notes: neither link of 1.2.10 may stay.
        {"newer without links", body(readAll(fixturePath(QStringLiteral("appcast/plain.xml")))),
         UpdateStatus::available, QStringLiteral("2.0.0"), std::nullopt, std::nullopt},
        {"404", body("") + QStringList{QStringLiteral("--status"), QStringLiteral("404")}, UpdateStatus::error,
         found.version, found.downloadUrl, found.releaseNotesUrl},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        HttpsStub stub(*ca_, r.args);
        ASSERT_GT(stub.port(), 0);
        // Declared before the container because the factory captures it by reference and fills it
        // in when the container creates the notifier.
        SeededUpdates* updates = nullptr;
        ProviderContainer c({overrideWithValue(updateFeedProvider, UpdateFeed{stub.url() + QStringLiteral("/appcast.xml"), kHosts}),
                             overrideWithValue(runningVersionProvider, QStringLiteral("1.2.9")),
                             overrideWith(updateNotifierProvider, [&updates] { return updates = new SeededUpdates; })});
        // This read makes the container create the notifier. Before it the pointer is null and
        // there is nothing to seed.
        c.read(updateNotifierProvider);
        ASSERT_NE(updates, nullptr);
        updates->seed(found);
        runTask(updates->checkNow());
        const UpdateState& s = c.read(updateNotifierProvider);
        EXPECT_EQ(s.status, r.status);
        EXPECT_EQ(s.version, r.version);
        EXPECT_EQ(s.downloadUrl, r.downloadUrl);
        EXPECT_EQ(s.releaseNotesUrl, r.releaseNotesUrl);
        ASSERT_TRUE(s.lastChecked);
        // Holds for both rows: a failure keeps the old version and links but still moves the time
        // forward.
        EXPECT_GT(*s.lastChecked, *found.lastChecked);
    }
}

TEST_F(UpdateCheckTest, AStalledFeedFailsAfterTenSeconds) {
    HttpsStub stub(*ca_, {QStringLiteral("--mode"), QStringLiteral("stall")});
    ASSERT_GT(stub.port(), 0);
    auto c = containerFor(stub);
    QElapsedTimer clock;
    clock.start();
    // The wait allowed here is longer than the upper bound below, so a check that ends late fails
    // on the bound and not on the wait.
    runTask(c->notifier(updateNotifierProvider).checkNow(), 30000);
    EXPECT_EQ(c->read(updateNotifierProvider).status, UpdateStatus::error);
    // The lower bound shows that the error came from the time limit and not from a refused
    // connection, which would fail at once. The half second below ten leaves room for a timer that
    // fires slightly early.
    EXPECT_GE(clock.elapsed(), 9500);
    EXPECT_LT(clock.elapsed(), 20000);
}

// One stub serves both blocks, so its request count runs on: 0, then 1 after the manual check,
// then 2 after the second container starts. Each block ends its container, and the next one has to
// load the switch from the store again.
TEST_F(UpdateCheckTest, StartHonoursTheStoredSwitchAndManualChecksRearmTheTimer) {
    HttpsStub stub(*ca_, body(readAll(fixturePath(QStringLiteral("appcast/namespaced.xml")))));
    ASSERT_GT(stub.port(), 0);
    {
        // Stored off: the start waits for it and makes no request.
        auto prefs = runTask(Preferences::open());
        // Stored before the container exists. The provider still reports true at first, so a start
        // that did not wait for the load would send a request.
        runTask(prefs->setBool(QStringLiteral("fenwa_auto_check_updates"), false));
        auto c = containerFor(stub);
        EXPECT_TRUE(c->read(autoCheckUpdatesProvider));  // the default, before the load
        runTask(c->notifier(updateNotifierProvider).startAutoCheck());
        EXPECT_EQ(c->read(updateNotifierProvider).status, UpdateStatus::idle);
        EXPECT_FALSE(c->notifier(updateNotifierProvider).timerArmed());
        EXPECT_TRUE(stub.requests().empty());
        // A manual check runs once and arms nothing while the switch is off.
        runTask(c->notifier(updateNotifierProvider).checkManually());
        EXPECT_EQ(c->read(updateNotifierProvider).status, UpdateStatus::available);
        EXPECT_FALSE(c->notifier(updateNotifierProvider).timerArmed());
        EXPECT_EQ(stub.requests().size(), 1u);
    }
    {
        auto prefs = runTask(Preferences::open());
        // Overwrites the false left by the first block.
        runTask(prefs->setBool(QStringLiteral("fenwa_auto_check_updates"), true));
        auto c = containerFor(stub);
        auto& updates = c->notifier(updateNotifierProvider);
        // With the switch on, starting both checks at once and arms the timer for later checks.
        runTask(updates.startAutoCheck());
        EXPECT_EQ(c->read(updateNotifierProvider).status, UpdateStatus::available);
        EXPECT_TRUE(updates.timerArmed());
        EXPECT_EQ(stub.requests().size(), 2u);
        runTask(updates.startAutoCheck());  // once per notifier
        EXPECT_EQ(stub.requests().size(), 2u);
        // Off now: the armed timer stays until the next manual check, which arms none.
        runTask(c->notifier(autoCheckUpdatesProvider).set(false));
        EXPECT_TRUE(updates.timerArmed());
        runTask(updates.checkManually());
        EXPECT_FALSE(updates.timerArmed());
    }
}

TEST_F(UpdateCheckTest, NoFeedMeansNoRequest) {
    ProviderContainer c({overrideWithValue(updateFeedProvider, UpdateFeed{})});
    // Starting without a feed stays silent and leaves the state idle, while a manual check ends in
    // an error, so whoever asked for it gets an answer.
    runTask(c.notifier(updateNotifierProvider).startAutoCheck());
    EXPECT_EQ(c.read(updateNotifierProvider).status, UpdateStatus::idle);
    runTask(c.notifier(updateNotifierProvider).checkManually());
    EXPECT_EQ(c.read(updateNotifierProvider).status, UpdateStatus::error);
}

}  // namespace
