/*
 * Checks how trained profiles are listed from a folder, matched to a file format, written as JSON
 * text, and served through a provider that lists again after a delete. The listing and provider
 * tests work on real files in temporary folders, while the matching test uses profiles built in
 * memory. The JSON test compares the text byte for byte and then has python3 parse it, so that
 * program must be installed. Listing order matters throughout: profiles come newest first, and the
 * matching test relies on that order to settle ties.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <utime.h>

#include <ctime>

#include "compression/trained_profiles.h"
#include "core/app_log.h"
#include "app_data_home.h"
#include "test_support.h"

using namespace fenwa;

namespace {

// Writes the file first and sets its times afterwards, because writing would move the modification
// time to now. The time is in whole seconds since the epoch and is applied to both access and
// modification time.
void touch(const QString& path, const QByteArray& content, qint64 mtime) {
    test::writeAll(path, content);
    utimbuf t{time_t(mtime), time_t(mtime)};
    utime(QFile::encodeName(path).constData(), &t);
}

// Builds a profile with no file behind it. Only these five fields are set, so in the matching test
// the age of a profile is expressed by its position in the list.
TrainedProfile profile(QString name, QStringList formats, double ratio, bool compressor) {
    TrainedProfile p;
    p.name = name;
    p.profilePath = "/p/" + name + ".zl-profile";
    p.formats = formats;
    p.avgRatio = ratio;
    p.hasCompressor = compressor;
    return p;
}

}  // namespace

// The modification times are well apart, so the expected order never hangs on a tie: a 3000,
// broken 2000, array 1500, logs 1000. The two entries that must be left out have the newest times,
// 4000 and 5000, and would show up at the front if the suffix match ignored case or subfolders
// were entered.
TEST(TrainedProfiles, ListingNamesFiltersAndTolerance) {
    QTemporaryDir dir;
    const QString d = dir.path();
    touch(d + "/logs.zl-profile", R"({"formats": ["LOG"], "avg_ratio": 3})", 1000);
    touch(d + "/logs.zl-compressor", QByteArray(77, 'c'), 1000);
    // Three tolerances in one file: the repeated suffix is stripped completely, giving the name
    // "a"; the number 1 in formats becomes the string "1"; and a ratio given as the string "2.5"
    // counts as 0.0 instead of being converted.
    touch(d + "/a.zl-profile.zl-profile", R"({"formats": [1, "CSV"], "avg_ratio": "2.5"})", 3000);
    touch(d + "/broken.zl-profile", "{not json", 2000);
    // Valid JSON, but not an object. It is logged as a parse failure like the broken file, yet
    // both profiles stay in the list.
    touch(d + "/array.zl-profile", "[1,2]", 1500);
    touch(d + "/notes.ZL-PROFILE", "{}", 4000);
    QDir(d).mkdir("sub");
    touch(d + "/sub/inner.zl-profile", "{}", 5000);

    QStringList logged;
    setAppLogHook([&](const QString& line) { logged << line; });
    const auto list = listTrainedProfiles(d);
    // The hook holds a reference to the local list of lines, so it has to be removed before the
    // test returns.
    setAppLogHook({});

    QStringList names;
    for (const auto& p : list) names << p.name;
    EXPECT_EQ(names, (QStringList{"a", "broken", "array", "logs"}));  // newest first
    EXPECT_EQ(list[0].formats, (QStringList{"1", "CSV"}));
    EXPECT_EQ(list[0].avgRatio, 0.0);
    EXPECT_FALSE(list[0].hasCompressor);
    EXPECT_EQ(list[3].avgRatio, 3.0);
    EXPECT_TRUE(list[3].hasCompressor);
    // The size is that of the compressor when there is one, here 77 bytes. Without one it is the
    // size of the profile file itself: "{not json" is 9 bytes.
    EXPECT_EQ(list[3].sizeBytes, 77);
    EXPECT_EQ(list[1].sizeBytes, 9);
    EXPECT_TRUE(list[1].formats.isEmpty());
    // An assertion that stops the test, because the next lines index both entries. The broken file
    // is reported before the array one, which is the newest-first order and not the alphabetical
    // one.
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].startsWith("[Profile] Failed to parse " + d + "/broken.zl-profile: ")) << logged[0].toStdString();
    EXPECT_TRUE(logged[1].startsWith("[Profile] Failed to parse " + d + "/array.zl-profile: "));
    // Every occurrence of the profile suffix in the file name is replaced, not just the last.
    EXPECT_EQ(compressorPathFor(list[0]), d + "/a.zl-compressor.zl-compressor");
}

// Profiles without a compressor are passed over, then the highest ratio wins, and on equal ratios
// the earlier one, which is the newer. For CSV, "newest" and "older" tie at 0.0, so the first is
// taken. For JSON, "noCompressor" is skipped despite its 9.0, and "oldBetter" with 2.0 beats
// "older" with 0.0. The unknown format matches profiles listing "BIN".
TEST(TrainedProfiles, BestProfileFor) {
    const std::vector<TrainedProfile> list = {
        profile("newest", {"CSV"}, 0.0, true),
        profile("older", {"CSV", "JSON"}, 0.0, true),
        profile("noCompressor", {"JSON"}, 9.0, false),
        profile("oldBetter", {"JSON"}, 2.0, true),
        profile("bin", {"BIN"}, 0.0, true),
    };
    struct Case {
        FileFormat format;
        // Null means that no profile may be returned.
        const char* expected;
    };
    for (const auto& c : {Case{FileFormat::csv, "newest"}, Case{FileFormat::json, "oldBetter"},
                          Case{FileFormat::unknown, "bin"}, Case{FileFormat::sqlite, nullptr},
                          Case{FileFormat::parquet, nullptr}}) {
        const auto best = bestProfileFor(list, c.format);
        if (c.expected) {
            ASSERT_TRUE(best.has_value()) << c.expected;
            EXPECT_EQ(best->name, c.expected);
        } else {
            EXPECT_FALSE(best.has_value());
        }
    }
    // A lone match with a good ratio is still refused when it has no compressor.
    EXPECT_FALSE(bestProfileFor({profile("only", {"CSV"}, 5.0, false)}, FileFormat::csv).has_value());
}

TEST(TrainedProfiles, GoldenProfileJson) {
    ProfileDescription d;
    // The outer blanks and the tab must be trimmed, the inner quotes escaped, and the accented
    // letter kept as plain UTF-8.
    d.name = "  Données \"logs\"\t ";
    d.type = ProfileType::ace;
    d.createdAtMicros = 1767225600123000;  // whole milliseconds
    d.sampleFiles = {"a.csv", "b.json"};
    d.totalSampleBytes = 30;
    d.formats = {"CSV", "JSON"};
    const QString created = isoLocalMillisOrMicros(d.createdAtMicros);
    // 23 characters is date and time with three decimals; a value that is not a whole millisecond
    // gets six decimals and 26 characters.
    EXPECT_EQ(created.size(), 23);
    {
        // The exact text in a known zone.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "UTC");
        // Changing the variable is not enough by itself: tzset makes the C library read the zone
        // again, both here and after the restore.
        tzset();
        EXPECT_EQ(isoLocalMillisOrMicros(d.createdAtMicros), "2026-01-01T00:00:00.123");
        EXPECT_EQ(isoLocalMillisOrMicros(d.createdAtMicros + 456), "2026-01-01T00:00:00.123456");
        EXPECT_EQ(isoLocalMillisOrMicros(1767225600000000), "2026-01-01T00:00:00.000");
        // A null value means the variable was not set before, so it is removed again and not left
        // behind as an empty string.
        if (zone.isNull()) qunsetenv("TZ");
        else qputenv("TZ", zone);
        tzset();
    }
    // The creation time is spliced in because it depends on the zone of the machine. It was
    // computed before the switch to UTC, so the zone must be restored before the two texts are
    // compared.
    const QByteArray expected = QByteArray("{\n"
                                           "  \"version\": 1,\n"
                                           "  \"name\": \"Données \\\"logs\\\"\",\n"
                                           "  \"type\": \"ace\",\n"
                                           "  \"created_at\": \"") + created.toUtf8() + "\",\n"
                                           "  \"sample_count\": 2,\n"
                                           "  \"sample_files\": [\n"
                                           "    \"a.csv\",\n"
                                           "    \"b.json\"\n"
                                           "  ],\n"
                                           "  \"total_sample_bytes\": 30,\n"
                                           "  \"avg_ratio\": 0.0,\n"
                                           "  \"min_ratio\": 0.0,\n"
                                           "  \"max_ratio\": 0.0,\n"
                                           "  \"avg_throughput_mbps\": 0.0,\n"
                                           "  \"formats\": [\n"
                                           "    \"CSV\",\n"
                                           "    \"JSON\"\n"
                                           "  ]\n"
                                           "}";
    EXPECT_EQ(profileJsonText(d), expected);
    // Adding 456 microseconds moves the time off a whole millisecond, so the long form is used.
    // Empty lists are written as [] on one line.
    d.createdAtMicros += 456;
    d.sampleFiles.clear();
    d.formats.clear();
    const QByteArray micro = profileJsonText(d);
    EXPECT_TRUE(micro.contains(isoLocalMillisOrMicros(d.createdAtMicros).toUtf8()));
    EXPECT_EQ(isoLocalMillisOrMicros(d.createdAtMicros).size(), 26);
    EXPECT_TRUE(micro.contains("\"sample_files\": [],\n"));
    EXPECT_TRUE(micro.endsWith("\"formats\": []\n}"));
    // Python's json reads it back with the same keys in order.
    const QString python = QStringLiteral("python3");
    const auto r = test::runProcess(python, {"-c", "import json,sys; d=json.load(sys.stdin); print(list(d)); print(d['name'])"}, expected);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(r.out),
              "['version', 'name', 'type', 'created_at', 'sample_count', 'sample_files', 'total_sample_bytes', "
              "'avg_ratio', 'min_ratio', 'max_ratio', 'avg_throughput_mbps', 'formats']\nDonnées \"logs\"\n");
}

TEST(TrainedProfiles, ProviderListsCreatesFolderAndRefreshesAfterDelete) {
    // Declared before the container so that the private folder is in place first and is removed
    // only after the container is gone.
    const test::AppDataHome home;
    ProviderContainer c;
    ASSERT_TRUE(test::waitUntil([&] { return !c.read(trainedProfilesProvider).isLoading(); }));
    EXPECT_TRUE(c.read(trainedProfilesProvider).value().empty());
    // Nothing in the test has created this folder; reading the provider did.
    const QString folder = home.path() + "/fenwa/profiles";
    EXPECT_TRUE(QDir(folder).exists());

    test::writeAll(folder + "/p.zl-profile", R"({"formats":["CSV"]})");
    test::writeAll(folder + "/p.zl-compressor", "x");
    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {  // named: a coroutine lambda's captures live in the closure
        // The two files were written after the first listing, so they only appear once the
        // provider lists again.
        auto refreshing = c.notifier(trainedProfilesProvider).refresh();
        co_await refreshing;
        auto listing = c.notifier(trainedProfilesProvider).future();
        auto list = co_await listing;
        EXPECT_EQ(list.size(), 1u);
        // Deleting also brings the provider up to date, which is why the check after the wait
        // reads the state without another refresh.
        auto deleting = deleteTrainedProfileFiles(c.notifier(trainedProfilesProvider), list.front());
        co_await deleting;
        done = true;
    };
    // A QCoro task starts running at once, up to its first suspension. The flag is set by its last
    // statement, so waiting for it also waits for the delete.
    auto t = body();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_TRUE(c.read(trainedProfilesProvider).value().empty());
    EXPECT_FALSE(QFile::exists(folder + "/p.zl-profile"));
}
