// Compares the generated tonal-spot schemes with the reference package run under node.
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "theme/app_colors.h"
#include "theme/color_scheme.h"
#include "test_support.h"

using namespace fenwa;

// One node run answers for all seeds, each then compared role by role in light and dark.
TEST(SchemeOracleTest, TonalSpotMatchesReferenceForEveryPaletteAndMore) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    ASSERT_FALSE(node.isEmpty()) << "node is required (scripts/setup)";
    const QString script = test::sourceDir() + QStringLiteral("/tests/peers/scheme_oracle.mjs");

    QStringList seeds;
    for (const QString& palette : AppColors::paletteNames())
        for (bool dark : {false, true}) seeds << AppColors::forPalette(palette, dark).accent.name().toUpper();
    // Edge seeds: greys, black, white, pure primaries and a disliked yellow-green.
    seeds << "#000000" << "#FFFFFF" << "#808080" << "#FF0000" << "#00FF00" << "#0000FF" << "#8B8B00" << "#123456";
    // The reply is an object keyed by seed, so a repeated seed would make it smaller than the list
    // and fail the size check. Repeats do occur: flame has the accent #F97316 in both light and
    // dark.
    seeds.removeDuplicates();

    QStringList roleNames;
    for (const auto& [name, color] : ColorScheme().roles()) roleNames << name;
    const auto result = test::runProcess(node, QStringList{script, roleNames.join(',')} + seeds);
    // A program that failed to start keeps the exit code -1 and stops the test here with its error
    // text.
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QJsonObject all = QJsonDocument::fromJson(result.out).object();
    ASSERT_EQ(all.size(), seeds.size());

    for (const QString& seed : seeds) {
        for (bool dark : {false, true}) {
            const QJsonObject expected = all.value(seed).toObject().value(dark ? "dark" : "light").toObject();
            const ColorScheme mine = tonalSpotScheme(QColor(seed).rgb(), dark);
            for (const auto& [name, color] : mine.roles()) {
                // A role missing from the reply reads as an empty string, which never equals a
                // colour name, so gaps fail too. Lower-casing both sides leaves only the digits to
                // compare.
                EXPECT_EQ(color.name().toLower(), expected.value(name).toString().toLower())
                    << seed.toStdString() << (dark ? " dark " : " light ") << name.toStdString();
            }
        }
    }
}
