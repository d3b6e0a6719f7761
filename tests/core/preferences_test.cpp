/*
 * Checks a typed preferences store kept as one JSON object in a file. Getters answer from memory,
 * while setters return tasks that carry the write to disk, so a test that cares about the file
 * opens a second store at the same path and compares. Two helpers run those tasks on the event
 * loop and turn a thrown exception into text. Other tests cover damaged files, failing writes, the
 * order of overlapping writes, and the one store shared by callers of open().
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "core/errors.h"
#include "core/json.h"
#include "core/pending_writes.h"
#include "core/preferences.h"
#include "app_data_home.h"
#include "await.h"
#include "test_support.h"

using namespace fenwa;
using fenwa::test::readAll;
using fenwa::test::writeAll;

namespace {

// Runs a task to its end on the event loop; returns its error text, empty when it succeeded.
QString errorOf(QCoro::Task<void> task) {
    // An exception raised in the task comes out of runTask(), so failure can be compared as plain
    // text.
    try {
        test::runTask(std::move(task));
    } catch (const std::exception& x) {
        return errorText(x);
    }
    return {};
}

// The tests count on openFile() reading the path anew; a shared instance would answer from memory
// and prove nothing about the file.
std::shared_ptr<Preferences> openAt(const QString& path) { return test::runTask(Preferences::openFile(path)); }

}  // namespace

TEST(Preferences, TypedValuesSurviveAReopen) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fenwa_preferences.json"));
    auto prefs = openAt(path);
    // A missing file is not an error and opens as an empty store.
    EXPECT_TRUE(prefs->keys().isEmpty());
    EXPECT_EQ(errorOf(prefs->setString(QStringLiteral("fenwa_theme_mode"), QStringLiteral("dark é"))), QString());
    EXPECT_EQ(errorOf(prefs->setBool(QStringLiteral("fenwa_auto_chain"), false)), QString());
    EXPECT_EQ(errorOf(prefs->setInt(QStringLiteral("fenwa_terms_version"), 2)), QString());
    // 0.1 has no exact binary form, so the exact comparison after reopening holds only if enough
    // digits were written.
    EXPECT_EQ(errorOf(prefs->setDouble(QStringLiteral("ratio"), 0.1)), QString());
    // The comma inside an item would split it if the list were stored as joined text.
    EXPECT_EQ(errorOf(prefs->setStringList(QStringLiteral("recent"), {QStringLiteral("a"), QStringLiteral("b,c")})), QString());
    EXPECT_EQ(errorOf(prefs->setString(QStringLiteral("gone"), QStringLiteral("x"))), QString());
    EXPECT_EQ(errorOf(prefs->remove(QStringLiteral("gone"))), QString());

    auto again = openAt(path);
    EXPECT_EQ(again->getString(QStringLiteral("fenwa_theme_mode")), QStringLiteral("dark é"));
    EXPECT_EQ(again->getBool(QStringLiteral("fenwa_auto_chain")), false);
    EXPECT_EQ(again->getInt(QStringLiteral("fenwa_terms_version")), 2);
    EXPECT_EQ(again->getDouble(QStringLiteral("ratio")), 0.1);
    EXPECT_EQ(again->getStringList(QStringLiteral("recent")), (QStringList{QStringLiteral("a"), QStringLiteral("b,c")}));
    EXPECT_FALSE(again->contains(QStringLiteral("gone")));
    EXPECT_EQ(again->keys(), (QStringList{QStringLiteral("fenwa_theme_mode"), QStringLiteral("fenwa_auto_chain"),
                                          QStringLiteral("fenwa_terms_version"), QStringLiteral("ratio"), QStringLiteral("recent")}));

    // The file is plain JSON in insertion order.
    const auto json = Json::parse(readAll(path).toStdString());
    // Alphabetical order would put fenwa_auto_chain first, so this tells insertion order from
    // sorted keys.
    EXPECT_EQ(json.begin().key(), "fenwa_theme_mode");
    EXPECT_EQ(json["fenwa_terms_version"], 2);
}

TEST(Preferences, ValuesOfAnotherTypeReadAsAbsent) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.json"));
    // Each value almost fits the type asked for: "true" is text, 1 is not a string, and
    // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer.
    writeAll(path, R"({"b": "true", "i": 2.5, "n": 7, "s": 1, "l": ["a", 1], "big": 18446744073709551615})");
    auto prefs = openAt(path);
    EXPECT_EQ(prefs->getBool(QStringLiteral("b")), std::nullopt);
    // 2.5 is not cut down to 2; a number with a fraction counts as no integer at all.
    EXPECT_EQ(prefs->getInt(QStringLiteral("i")), std::nullopt);
    EXPECT_EQ(prefs->getDouble(QStringLiteral("i")), 2.5);
    EXPECT_EQ(prefs->getDouble(QStringLiteral("n")), 7.0);  // an integer reads as a double
    EXPECT_EQ(prefs->getString(QStringLiteral("s")), std::nullopt);
    // One item that is not a string makes the whole list absent, rather than returning it
    // shortened to "a".
    EXPECT_EQ(prefs->getStringList(QStringLiteral("l")), std::nullopt);
    EXPECT_EQ(prefs->getInt(QStringLiteral("big")), std::nullopt);
    EXPECT_EQ(prefs->getBool(QStringLiteral("missing")), std::nullopt);
}

TEST(Preferences, UnreadableFileIsMovedAsideBeforeAnyWrite) {
    // Three ways to be unreadable: JSON cut off before its closing brace, valid JSON that is not
    // an object, and an empty file.
    for (const QByteArray& garbage : {QByteArray("{\"fenwa_palette\": \"ocean\""), QByteArray("[1, 2]"), QByteArray()}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fenwa_preferences.json"));
        writeAll(path, garbage);
        auto prefs = openAt(path);
        EXPECT_TRUE(prefs->keys().isEmpty());
        const QString aside = prefs->movedAsidePath();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("/fenwa_preferences\\.json\\.unreadable-\\d{8}_\\d{6}$")).match(aside).hasMatch()) << aside.toStdString();
        EXPECT_EQ(readAll(aside), garbage);
        // The file was moved, not copied, so the first write starts a new file and cannot
        // overwrite the old content.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(errorOf(prefs->setString(QStringLiteral("fenwa_palette"), QStringLiteral("flame"))), QString());
        EXPECT_EQ(openAt(path)->getString(QStringLiteral("fenwa_palette")), QStringLiteral("flame"));
        // Neither the write nor the second opening may touch the copy set aside.
        EXPECT_EQ(readAll(aside), garbage);
    }
}

TEST(Preferences, FailedWriteReportsAndKeepsTheValueForTheRun) {
    QTemporaryDir dir;
    // A regular file stands where the parent folder should be, so the write fails whatever rights
    // the user running the test has.
    writeAll(dir.filePath(QStringLiteral("not-a-folder")), "x");
    auto prefs = openAt(dir.filePath(QStringLiteral("not-a-folder/fenwa_preferences.json")));
    const QString error = errorOf(prefs->setBool(QStringLiteral("fenwa_auto_check_updates"), false));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Exception: Cannot store preferences: "))) << error.toStdString();
    // The setter changes memory even though the write failed, so the choice holds until the
    // program ends.
    EXPECT_EQ(prefs->getBool(QStringLiteral("fenwa_auto_check_updates")), false);
}

TEST(Preferences, WritesLandInCallOrderAndQuitCanWaitForThem) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fenwa_preferences.json"));
    auto prefs = openAt(path);
    std::vector<int> finished;
    std::vector<QCoro::Task<void>> pending;
    for (int i = 1; i <= 40; ++i) {
        // The lambda captures nothing and takes its state as parameters, because those are kept in
        // the coroutine frame. Captures would live in the temporary lambda object, which is gone
        // when the coroutine resumes.
        pending.push_back([](std::shared_ptr<Preferences> p, int i, std::vector<int>& done) -> QCoro::Task<void> {
            co_await p->setInt(QStringLiteral("n"), i);
            done.push_back(i);
        }(prefs, i, finished));
    }
    // No event loop has run since the last call, yet the newest value is visible: setters update
    // memory before they first wait.
    EXPECT_EQ(prefs->getInt(QStringLiteral("n")), 40);  // memory first
    const QFuture<void> settled = PendingWrites::settled(5000);  // what quitting waits for
    // The wait of 6000 is longer than the 5000 given to settled(), so that limit runs out first.
    ASSERT_TRUE(fenwa::test::waitUntil([&] { return settled.isFinished(); }, 6000));
    // Checked as well as the future, so that a finished future alone is not taken for finished
    // writes.
    EXPECT_EQ(PendingWrites::pending(), 0);
    EXPECT_EQ(openAt(path)->getInt(QStringLiteral("n")), 40);
    // The awaiting coroutines may resume a little after the writes have settled, so they are
    // waited for separately.
    ASSERT_TRUE(fenwa::test::waitUntil([&] { return finished.size() == 40; }));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(finished[i], i + 1);
}

TEST(Preferences, OpenSharesOneStorePerApplicationFolder) {
    const fenwa::test::AppDataHome home;
    // Written before open() is first called, so the value read back shows that the shared store
    // loaded this file.
    writeAll(home.appFile(QStringLiteral("fenwa_preferences.json")), R"({"fenwa_terms_version": 1})");
    std::shared_ptr<Preferences> a, b;
    // Both calls start before the test waits on the event loop, so the second can arrive while the
    // first is still loading; they must still end with one instance.
    auto first = [](std::shared_ptr<Preferences>& out) -> QCoro::Task<void> { out = co_await Preferences::open(); }(a);
    auto second = [](std::shared_ptr<Preferences>& out) -> QCoro::Task<void> { out = co_await Preferences::open(); }(b);
    ASSERT_TRUE(fenwa::test::waitUntil([&] { return a && b; }));
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->getInt(QStringLiteral("fenwa_terms_version")), 1);
    EXPECT_EQ(a->path(), home.appDir() + QStringLiteral("/fenwa_preferences.json"));
}
