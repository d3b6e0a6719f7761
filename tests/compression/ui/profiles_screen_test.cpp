// The profiles tab and the training dialog: ages on a fixed clock, the filter chips and the cards
// they leave, the Train rule, a preset's set-up view, the elapsed time and the result view.

#include <gtest/gtest.h>

#include <QPointer>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "compression/ui/profiles_page.h"
#include "compression/ui/train_profile_dialog.h"
#include "theme/app_theme.h"
#include "app_data_home.h"
#include "test_support.h"

using namespace fenwa;

namespace {

// Exists in memory only; no file is written. Good for the functions that take a list of profiles,
// while the page tests put real files into the profiles folder.
TrainedProfile profile(const QString& name, QStringList formats) {
    TrainedProfile p;
    p.name = name;
    p.formats = std::move(formats);
    p.hasCompressor = true;
    return p;
}

// Trained profiles come before presets, so the expected lists below check the order as well as the
// choice.
QStringList titles(const ProfileCards& cards) {
    QStringList t;
    for (const auto& p : cards.trained) t << p.name;
    for (const auto& p : cards.presets) t << p.title;
    return t;
}

// Keeps duplicates, which lets a test count the preset cards by their "Use This" buttons. The
// events due are run first, so cards built on a later turn can appear while a test polls.
QStringList shown(QWidget* root) {
    QCoreApplication::processEvents();
    QStringList texts;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) texts << label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) texts << button->text();
    }
    return texts;
}

// Matches the whole text, and gives null when no such push button is visible. It does not turn the
// event loop, so the caller must have let a rebuild finish.
QPushButton* button(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(root)) return b;
    return nullptr;
}

// The profile cards on show, after the events due.
QList<QFrame*> shownCards(QWidget* page) {
    QCoreApplication::processEvents();
    QList<QFrame*> cards;
    for (QFrame* f : page->findChildren<QFrame*>("profileCard"))
        if (f->isVisibleTo(page)) cards << f;
    return cards;
}

// A trainer that succeeds at once. It ignores its arguments and writes nothing, so the profile
// file found at the end of the preset test is written by the code around the trainer.
QCoro::Task<void> succeed(QStringList, QString, int) { co_return; }

}  // namespace

TEST(ProfilesScreen, AgesOnAFixedClock) {
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    // Months start after day 30: 45 days read "1mo ago", exactly 30 still read "30d ago". Anything
    // under an hour, 59 minutes included, is "just now", and so is a time in the future, as a
    // changed clock can give.
    EXPECT_EQ(profileAgeText(now.addDays(-45), now), "1mo ago");
    EXPECT_EQ(profileAgeText(now.addDays(-30), now), "30d ago");
    EXPECT_EQ(profileAgeText(now.addSecs(-5 * 3600), now), "5h ago");
    EXPECT_EQ(profileAgeText(now.addSecs(-59 * 60), now), "just now");
    EXPECT_EQ(profileAgeText(now.addSecs(3600), now), "just now");
}

TEST(ProfilesScreen, FilterLabelsAndTheCardsTheyLeave) {
    // Without trained profiles the labels are the formats of the presets. Capitals sort before
    // small letters, which is why GPX comes before GeoJSON.
    EXPECT_EQ(profileFilterLabels({}),
              (QStringList{"ARFF", "Arrow", "Avro", "CLF", "CSV", "FASTA", "FASTQ", "GPX", "GeoJSON", "GraphML", "JSON",
                           "JSONL", "NDJSON", "OpenMetrics", "Parquet", "Prometheus", "Protobuf", "TSV", "XML", "YAML"}));
    // No filter leaves all nine presets.
    EXPECT_EQ(profileCardsFor({}, std::nullopt).presets.size(), 9u);
    const std::vector<TrainedProfile> mine{profile("mine", {"CSV", "PARQ"})};
    // A trained profile's format is a label as it is written: "PARQ" is not merged with "Parquet",
    // so the Parquet filter below leaves "mine" out.
    EXPECT_TRUE(profileFilterLabels(mine).contains("PARQ"));
    EXPECT_EQ(titles(profileCardsFor(mine, QString("Parquet"))), (QStringList{"ML Training Data", "Time Series"}));
    EXPECT_EQ(titles(profileCardsFor(mine, QString("CSV"))), (QStringList{"mine", "Tabular Data", "Time Series"}));
    // The match depends on case: "csv" finds nothing although "CSV" finds three cards.
    EXPECT_EQ(titles(profileCardsFor(mine, QString("csv"))), QStringList{});
}

TEST(ProfilesScreen, ChipsSelectAndClearAndAFilterWithoutCardsSaysSo) {
    test::AppDataHome home;
    ProviderContainer container;
    ProfilesPage page(container);
    page.resize(900, 700);
    page.show();
    // The grid is built after the tab is shown, the cards a turn after the chips.
    auto uses = [&] { return shown(&page).count("Use This"); };
    ASSERT_TRUE(test::waitUntil([&] { return uses() == 9; }));
    EXPECT_TRUE(shown(&page).contains("Train New"));
    // A second tap on the same chip clears the filter. filter() changes at once, while the cards
    // follow on later turns and have to be waited for.
    page.tapFilter(QString("GPX"));
    EXPECT_EQ(page.filter(), QString("GPX"));
    ASSERT_TRUE(test::waitUntil([&] { return uses() == 1; }));
    page.tapFilter(QString("GPX"));
    EXPECT_EQ(page.filter(), std::nullopt);
    page.tapFilter(QString("GPX"));
    page.tapFilter(std::nullopt);  // "All"
    EXPECT_EQ(page.filter(), std::nullopt);
    page.tapFilter(QString("PARQ"));  // a label no card holds (left from a deleted profile)
    ASSERT_TRUE(test::waitUntil([&] { return shown(&page).contains("No profiles match \"PARQ\"."); }));
}

// Relisting the trained profiles (after a training) builds their cards only: the presets' nine
// cards and the chips stay, so the page behind the training dialog does not stall its loop.
TEST(ProfilesScreen, ARelistKeepsThePresetCardsAndAThemeBuildsThemAnew) {
    test::AppDataHome home;
    const QString folder = home.appDir() + "/profiles";
    ProviderContainer container;
    ProfilesPage page(container);
    page.resize(900, 700);
    page.show();
    auto cards = [&] { return shownCards(&page); };
    ASSERT_TRUE(test::waitUntil([&] { return cards().size() == 9; }));
    // The pointers are kept to tell a card that stayed from one that was built again with the same
    // content.
    const QList<QFrame*> presets = cards();
    QPushButton* all = button(&page, "All");
    ASSERT_NE(all, nullptr);

    QDir().mkpath(folder);
    // CSV is already among the presets' formats, so this profile adds a card but no chip: 9 + 1 =
    // 10.
    test::writeAll(folder + "/logs.zl-profile", R"({"version": 1, "formats": ["CSV"]})");
    container.notifier(trainedProfilesProvider).refresh();
    ASSERT_TRUE(test::waitUntil([&] { return cards().size() == 10; }));
    for (QFrame* preset : presets) EXPECT_TRUE(cards().contains(preset));
    EXPECT_EQ(button(&page, "All"), all);  // the same formats: the same chips

    // A click would normally uncheck a checkable button, so the page has to set it back. The two
    // turns after it give a delayed update time to arrive before the check.
    all->click();  // "All" pressed while it is the choice: it stays the choice
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(all->isChecked());
    page.tapFilter(QString("GPX"));
    ASSERT_TRUE(test::waitUntil([&] { return cards().size() == 1; }));
    page.tapFilter(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return cards().size() == 10; }));
    // The same preset cards come back after the filter is lifted, so filtering hides them and does
    // not delete them.
    for (QFrame* preset : presets) EXPECT_TRUE(cards().contains(preset));

    // The theme belongs to the whole process, so it is put back further down; otherwise the tests
    // that follow would run with the other one.
    const AppTheme before = currentTheme();
    ThemeHub::instance().apply(buildAppTheme(true, QStringLiteral("ocean")));
    // The result is stored and checked with EXPECT. An ASSERT failing here would leave the test
    // before the old theme is restored.
    const bool rebuilt = test::waitUntil([&] { return cards().size() == 10 && !cards().contains(presets.first()); });
    EXPECT_TRUE(rebuilt);
    // Hidden (another tab shown), the page keeps its cards through a change of theme and builds
    // them anew when it shows again.
    const QPointer<QFrame> dark = cards().first();
    page.hide();
    ThemeHub::instance().apply(before);
    // Carries out the deletions that are due. A card marked for deletion by the theme change would
    // be gone now and the QPointer null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(dark.isNull());
    // Works on a hidden page too, because visibility is asked relative to the page and not to the
    // screen.
    EXPECT_TRUE(cards().contains(dark.data()));
    page.show();
    // When the old card is deleted the QPointer becomes null, and the list never contains null, so
    // the wait cannot hang on a stale address.
    EXPECT_TRUE(test::waitUntil([&] { return cards().size() == 10 && !cards().contains(dark.data()); }));
}

// Every part of a card lies inside it, and its format tags show whole, over a second line when
// one is too short ("Prometheus", "OpenMetrics", "JSON"); only a tag too long for a line of its own
// is cut, its whole text then in its tooltip and accessible name.
TEST(ProfilesScreen, FormatTagsShowWholeInsideTheirCard) {
    test::AppDataHome home;
    const QString folder = home.appDir() + "/profiles";
    QDir().mkpath(folder);
    // Thirty letters without a space, too long for a line of its own in a card. CSV and JSON
    // around it must still show whole.
    const QString endless = "ColumnarTelemetryArchiveFormat";
    test::writeAll(folder + "/logs.zl-profile",
                   QString(R"({"version": 1, "formats": ["CSV", "%1", "JSON"]})").arg(endless).toUtf8());
    ProviderContainer container;
    ProfilesPage page(container);
    page.resize(900, 700);
    page.show();
    auto cards = [&] { return shownCards(&page); };
    ASSERT_TRUE(test::waitUntil([&] { return cards().size() == 10; }));
    QStringList cut;
    int twoLines = 0;
    for (QFrame* card : cards()) {
        QSet<int> tagLines;
        for (QWidget* part : card->findChildren<QWidget*>()) {
            if (!part->isVisibleTo(card)) continue;
            // Moves the part's rectangle into the card's coordinates, since its own position is
            // relative to its direct parent.
            const QRect inCard(part->mapTo(card, QPoint(0, 0)), part->size());
            EXPECT_TRUE(card->rect().contains(inCard)) << part->metaObject()->className();
            auto* tag = qobject_cast<QLabel*>(part);
            if (!tag || tag->text().isEmpty()) continue;
            EXPECT_GE(tag->width(), tag->sizeHint().width()) << tag->text().toStdString();  // never clipped
            if (tag->text().endsWith(QChar(0x2026))) {
                // A cut label is recorded by its accessible name, so the comparison below is made
                // on the whole text.
                cut << tag->accessibleName();
                EXPECT_EQ(tag->toolTip(), tag->accessibleName());
            }
            // Tags share a parent, so equal y values mean the same line and the size of the set is
            // the number of lines.
            if (tag->parentWidget()->objectName() == "formatTags") tagLines.insert(tag->y());
        }
        if (tagLines.size() == 2) ++twoLines;
    }
    // Covers all the labels of the cards, not just the tags: a title or description cut with an
    // ellipsis would appear here as well.
    EXPECT_EQ(cut, QStringList{endless});
    EXPECT_GT(twoLines, 0);  // "Metrics / APM" at least
}

TEST(TrainingDialog, TrainFollowsTheNameAndTheSamples) {
    test::AppDataHome home;
    QTemporaryDir dir;
    test::writeAll(dir.filePath("a.csv"), "id,v\n1,2\n");
    ProviderContainer container;
    // No preset, no parent window, and the trainer that succeeds at once.
    TrainProfileDialog dialog(container, std::nullopt, nullptr, succeed);
    dialog.show();
    EXPECT_TRUE(shown(&dialog).contains("Pick files or a folder of representative sample data"));
    QPushButton* train = button(&dialog, "Train");
    ASSERT_NE(train, nullptr);
    EXPECT_FALSE(train->isEnabled());
    auto* name = dialog.findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->placeholderText(), "e.g. my-json-logs");
    name->setText("first");  // a name typed before the samples stays through their rebuild

    ASSERT_TRUE(test::waitUntil([&] {
        static bool started = false;
        if (!started) {
            started = true;
            dialog.session().addFiles({dir.filePath("a.csv")});
        }
        return dialog.session().samples().size() == 1;
    }));
    // The arrival of the samples rebuilds this part of the dialog, so the button and the field are
    // looked up again; the earlier pointers may be dead.
    train = button(&dialog, "Train");
    name = dialog.findChild<QLineEdit*>();
    EXPECT_EQ(name->text(), "first");
    EXPECT_TRUE(train->isEnabled());
    name->clear();
    // Typed as key presses, so the rule is tested through the same path as a user's input.
    QTest::keyClicks(name, "   ");
    EXPECT_FALSE(train->isEnabled());  // blanks only
    QTest::keyClicks(name, "x");
    EXPECT_TRUE(train->isEnabled());
    EXPECT_EQ(dialog.findChild<QLineEdit*>(), name);  // typing keeps the field
    // Takes away the only sample. The name is still valid, so the disabled button shows that both
    // conditions are needed.
    dialog.session().removeSample(0);
    EXPECT_FALSE(button(&dialog, "Train")->isEnabled());
    EXPECT_TRUE(shown(&dialog).contains("Pick files or a folder of representative sample data"));
}

TEST(TrainingDialog, APresetFillsTheSetUpAndASuccessShowsTheResult) {
    // Seconds stay in the text at a full minute: 60 gives "1m 0s", and 75 gives "1m 15s".
    EXPECT_EQ(trainingElapsedText(1), "1s");
    EXPECT_EQ(trainingElapsedText(60), "1m 0s");
    EXPECT_EQ(trainingElapsedText(75), "1m 15s");

    test::AppDataHome home;
    QTemporaryDir dir;
    // The header "id,v\n" is 5 bytes, so the files are exactly 1 MB and 0.5 MB. Together they give
    // the "1.5 MB of training data" expected in the result.
    test::writeAll(dir.filePath("a.csv"), QByteArray("id,v\n") + QByteArray(1048576 - 5, '1'));
    test::writeAll(dir.filePath("b.csv"), QByteArray("id,v\n") + QByteArray(524288 - 5, '2'));
    // The preset is taken by position; the assertion on its title stops the test if the order of
    // the list changes.
    const BuiltInProfilePreset preset = builtInProfilePresets()[5];
    ASSERT_EQ(preset.title, "Time Series");
    EXPECT_EQ(presetSummaryText(preset), "CSV · JSON · Parquet  ·  Expected 5–9×");
    ProviderContainer container;
    TrainProfileDialog dialog(container, preset, nullptr, succeed);
    dialog.show();
    const QStringList setup = shown(&dialog);
    EXPECT_TRUE(setup.contains(presetSummaryText(preset)));
    EXPECT_TRUE(setup.contains(description(ProfileType::sddl)));
    EXPECT_EQ(dialog.findChild<QLineEdit*>()->text(), "Time Series");
    EXPECT_TRUE(button(&dialog, "SDDL")->isChecked());

    bool added = false;
    // The coroutine reaches its captures through this lambda object, so the lambda must live until
    // the coroutine has ended. That is why it has a name and is not called as a temporary. The
    // flag tells the wait below that the files are in.
    auto adding = [&]() -> QCoro::Task<void> {
        auto a = dialog.session().addFiles({dir.filePath("a.csv"), dir.filePath("b.csv")});
        co_await a;
        added = true;
    };
    auto task = adding();
    ASSERT_TRUE(test::waitUntil([&] { return added; }));
    button(&dialog, "Train")->click();
    ASSERT_TRUE(test::waitUntil([&] { return dialog.session().phase() == TrainPhase::done; }));
    const QStringList result = shown(&dialog);
    for (const char* text : {"Profile Ready", "Time Series", "SDDL · saved to profiles", "1.5 MB of training data", "Done"})
        EXPECT_TRUE(result.contains(text)) << text << " in " << result.join(" | ").toStdString();
    // The file is named after the preset's title, space included, because the name field was left
    // as filled in.
    EXPECT_TRUE(QFile::exists(home.appDir() + "/profiles/Time Series.zl-profile"));
}

TEST(ProfilesScreen, DeletingAfterTheConfirmationRemovesTheCard) {
    test::AppDataHome home;
    const QString folder = home.appDir() + "/profiles";
    QDir().mkpath(folder);
    test::writeAll(folder + "/logs.zl-profile", R"({"version": 1, "formats": ["LOG"]})");
    test::writeAll(folder + "/logs.zl-compressor", "c");
    ProviderContainer container;
    ProfilesPage page(container);
    page.resize(900, 700);
    page.show();
    // Finds the button by its accessible name, which contains the profile's name. It is looked up
    // afresh on every call, since the button goes away with its card.
    auto deleteButton = [&]() -> QToolButton* {
        for (QToolButton* b : page.findChildren<QToolButton*>())
            if (b->accessibleName() == "Delete logs" && b->isVisibleTo(&page)) return b;
        return nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return deleteButton() != nullptr;
    }));
    // The click returns while the question is still open, so the test can find the box as a child
    // of the page and answer it.
    deleteButton()->click();
    QMessageBox* box = page.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Delete \"logs\"? This cannot be undone.");
    QAbstractButton* yes = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Delete") yes = b;
    ASSERT_NE(yes, nullptr);
    yes->click();
    // Three things must hold together: the profile file is gone from disk, its card has left the
    // page, and the nine presets are still there.
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !QFile::exists(folder + "/logs.zl-profile") && deleteButton() == nullptr &&
               shown(&page).count("Use This") == 9;
    }));
}
