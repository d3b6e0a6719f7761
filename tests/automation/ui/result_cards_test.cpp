// The result cards: what a finished batch sums up to, tile by tile, and how the cards answer taps.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "automation/ui/batch/batch_page.h"
#include "automation/ui/result_cards.h"
#include "theme/app_theme.h"
#include "widgets/formatters.h"
#include "style_changes.h"

using namespace fenwa;
using namespace std::chrono_literals;
using M = BatchPipelineMode;
using St = BatchItemStatus;

namespace {

// The status is set before copyWith applies c, so a test names only the results its case needs. An
// item made with St::error and no changes carries no result at all, which is how failed and
// skipped files look here.
BatchItem item(St status, BatchItem::Changes c = {}) {
    BatchItem i;
    i.path = "/data/in.csv";
    i.status = status;
    return i.copyWith(c);
}

// The time defaults to zero for cases that do not care about it. A convert tile then shows no
// duration, as the full pipeline case with converted(999) expects.
ConversionResult converted(qint64 rows, std::chrono::microseconds took = 0us) {
    ConversionResult r;
    r.rows = rows;
    r.duration = took;
    return r;
}

// The sizes are fixed at 4096 and 1024 bytes, but the expected COMPRESS tile does not add them up.
// Seven such items would give 28 KB of input, while the first case expects 68.4 KB, which comes
// from the totals passed to batch().
CompressionResult compressed(std::chrono::microseconds took) {
    CompressionResult r;
    r.inputBytes = 4096;
    r.compressedBytes = 1024;
    r.elapsed = took;
    return r;
}

// Bytes and time together give the speed on the CLOUD tile: 4 << 20 bytes in 2 s read as 2 MB/s,
// and 1024 bytes in 1 ms, about 0.98 MB/s, read as 1 MB/s.
UploadResult uploaded(qint64 bytes, std::chrono::microseconds took) {
    UploadResult r;
    r.bytes = bytes;
    r.duration = took;
    return r;
}

// The two totals are taken as given and not summed from the items, so a case must pass sizes that
// fit its story. Left at zero, they give no combined ratio and the headline figure falls back to
// the number of finished files.
BatchState batch(M mode, std::vector<BatchItem> items, qint64 input = 0, qint64 saved = 0) {
    BatchState s;
    s.config.mode = mode;
    s.runState = BatchRunState::done;
    s.items = std::move(items);
    s.totalInputBytes = input;
    s.totalSavedBytes = saved;
    return s;
}

// Flattens each tile to one line so that a failed comparison prints readable text. The duration is
// added only when the optional holds a value, which keeps "no time" apart from a time of zero.
QStringList tileTexts(const QList<StageSummary>& tiles) {
    QStringList out;
    for (const StageSummary& t : tiles) {
        QString line = t.label + " | " + t.headline + " | " + t.detail;
        if (t.duration) line += " | " + QString::number(t.duration->count()) + "us";
        out << line;
    }
    return out;
}

}  // namespace

// The content of the batch card for the kinds of batches a user finishes.
TEST(BatchResultContent, HeaderFigureAndTilesByBatch) {
    const AppColors tokens = AppColors::base(false);

    std::vector<BatchItem> mixed;
    // Seven results of 2 ms each make the 14000us of the first case. The two errors and the
    // skipped file add no time but still count in the 10 of "7/10 files done".
    for (int i = 0; i < 7; ++i) mixed.push_back(item(St::done, {.compressionResult = compressed(2ms)}));
    mixed.push_back(item(St::error));
    mixed.push_back(item(St::error));
    mixed.push_back(item(St::skipped));

    BatchState convertFailed = batch(M::convertOnly, {item(St::error), item(St::error)});
    // Rows and times are summed over both files: 2000000 + 500000 rows become "2.5M rows", and
    // 1500 + 2700 us become 4200us.
    BatchState convertBig = batch(M::convertOnly, {item(St::done, {.conversionResult = converted(2000000, 1500us)}),
                                                   item(St::done, {.conversionResult = converted(500000, 2700us)})});
    // With no bytes and no time there is no speed to work out, so the tile shows a dash and the
    // provider alone. Unlike the convert and compress tiles, the cloud tile still carries its zero
    // duration, hence the "0us" expected below.
    BatchState cloud = batch(M::cloudOnly, {item(St::done, {.uploadResult = uploaded(0, 0us)})});
    cloud.outputDir = "/out";
    cloud.config.cloudProviderType = CloudProviderType::s3;
    BatchState cloudFast = batch(M::cloudOnly, {item(St::done, {.uploadResult = uploaded(4 << 20, 2s)})});
    cloudFast.config.cloudProviderType = CloudProviderType::azure;
    // The provider type is left unset on purpose; the tile then says "cloud" in the place of a
    // provider name.
    BatchState cloudNoProvider = batch(M::cloudOnly, {item(St::done, {.uploadResult = uploaded(2 << 20, 1s)})});
    // Only the two finished files count: "2 files" and 3 + 1 ms, which is 4000us. The failed one
    // shows up in the header and the trailing text.
    BatchState decomp = batch(M::decompressOnly, {item(St::done, {.compressionResult = compressed(3ms)}),
                                                  item(St::done, {.compressionResult = compressed(1ms)}), item(St::error)});
    BatchState full = batch(M::fullPipeline,
                            {item(St::done, {.conversionResult = converted(999), .compressionResult = compressed(1ms),
                                             .uploadResult = uploaded(1024, 1ms)})},
                            4096, 3072);
    full.config.cloudProviderType = CloudProviderType::gcs;
    // Without a single compression result there are no sizes to show. The expected tile then falls
    // back to the label of the mode, "0 files" and an empty detail.
    BatchState allFailed = batch(M::compressOnly, {item(St::error), item(St::error)});

    // In the first case 70000 bytes went in and 52500 were saved, so 17500 came out: 70000 / 17500
    // is the 4.0 of the figure and 52500 / 70000 the 75%. Where nothing was saved, the tile still
    // says 1.0× but the figure counts files instead.
    const struct {
        const char* name;
        BatchState state;
        QStringList header;  // header, figure, suffix, trailing
        QStringList tiles;
    } cases[] = {
        {"compress 7 of 10", batch(M::compressOnly, mixed, 70000, 52500),
         {"7/10 files done · 2 errors · 1 skipped", "4.0", "× combined", "2 failed · 1 skipped"},
         {"COMPRESS | 68.4 KB → 17.1 KB | 4.0× · 75% smaller | 14000us"}},
        {"compress that saved nothing", batch(M::compressOnly, {item(St::done, {.compressionResult = compressed(0us)})}, 1000, 0),
         {"1/1 files done", "1", " files done", ""},
         {"COMPRESS | 1000 B → 1000 B | 1.0× · 0% smaller"}},
        {"convert of 2.5M rows", convertBig,
         {"2/2 files done", "2", " files done", ""},
         {"CONVERT | 2.5M rows | CSV → PARQUET · 2 files | 4200us"}},
        {"convert in which every file failed", convertFailed,
         {"0/2 files done · 2 errors", "0", " files done", "2 failed"},
         {"CONVERT | 0 rows | CSV → PARQUET · 0 files"}},
        {"cloud without measurable time", cloud, {"1/1 files done", "1", " files done", ""}, {"CLOUD | — | AWS S3 | 0us"}},
        {"cloud with speed", cloudFast, {"1/1 files done", "1", " files done", ""},
         {"CLOUD | ↑ 4.0 MB | 2 MB/s · Azure Blob | 2000000us"}},
        {"cloud without a provider", cloudNoProvider, {"1/1 files done", "1", " files done", ""},
         {"CLOUD | ↑ 2.0 MB | 2 MB/s · cloud | 1000000us"}},
        {"decompress", decomp, {"2/3 files done · 1 errors", "2", " files done", "1 failed"},
         {"DECOMPRESS | 2 files | restored | 4000us"}},
        {"full pipeline", full, {"1/1 files done", "4.0", "× combined", ""},
         {"CONVERT | 999 rows | CSV → PARQUET · 1 files", "COMPRESS | 4.0 KB → 1.0 KB | 4.0× · 75% smaller | 1000us",
          "CLOUD | ↑ 1.0 KB | 1 MB/s · Google Cloud | 1000us"}},
        {"compress in which every file failed", allFailed, {"0/2 files done · 2 errors", "0", " files done", "2 failed"},
         {batchModeLabel(M::compressOnly).toUpper() + " | 0 files | "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both functions work from the state alone, with no card built, so each case checks texts
        // without layout or fonts playing a part.
        const BatchResultTexts t = batchResultTexts(c.state);
        EXPECT_EQ((QStringList{t.header, t.figure, t.suffix, t.trailing}), c.header);
        EXPECT_EQ(tileTexts(batchStageSummaries(c.state, tokens)), c.tiles);
    }
    // Stage colours come from the tokens.
    const QList<StageSummary> fullTiles = batchStageSummaries(full, tokens);
    // The full pipeline has its tiles in the order of the stages, so index 0 is CONVERT and index
    // 2 is CLOUD.
    EXPECT_EQ(fullTiles[0].color, tokens.convert);
    EXPECT_EQ(fullTiles[2].color, tokens.info);
}

TEST(BatchResultContent, TotalTime) {
    // Each result counts in whole milliseconds, cut and not rounded.
    BatchState s = batch(M::fullPipeline, {item(St::done, {.conversionResult = converted(1, 1999us),
                                                           .compressionResult = compressed(2999us),
                                                           .uploadResult = uploaded(1, 999us)}),
                                           item(St::error), item(St::done, {.compressionResult = compressed(5ms)})});
    // Cutting each result first gives 1 + 2 + 0 + 5 = 8. Adding the microseconds first would give
    // 10997 us and so 10 ms, which is the mistake this sum would reveal. The failed item in the
    // middle adds nothing.
    EXPECT_EQ(batchTotalMs(s), 1 + 2 + 0 + 5);
}

class ResultCardWidgets : public ::testing::Test {
protected:
    // With motion reduced the cards can be measured and clicked right after show(). The override
    // is global to the process, so the destructor has to clear it for the tests that follow.
    ResultCardWidgets() { setReducedMotionForTesting(true); }
    ~ResultCardWidgets() override { setReducedMotionForTesting(std::nullopt); }
};

TEST_F(ResultCardWidgets, BatchCardShowsTilesArrowsAndFolder) {
    BatchState full = batch(M::fullPipeline,
                            {item(St::done, {.conversionResult = converted(10), .compressionResult = compressed(1ms),
                                             .uploadResult = uploaded(1024, 1ms)})},
                            4096, 3072);
    full.outputDir = "/home/me/Fenwa/output";
    BatchResultCard card(full);
    // The geometry checks below need a laid-out card, so it gets a fixed size and is shown first.
    card.resize(900, 200);
    card.show();
    QStringList labels;
    for (StageSummaryTile* t : card.tiles()) labels << t->summary().label;
    EXPECT_EQ(labels, (QStringList{"CONVERT", "COMPRESS", "CLOUD"}));
    // An arrow stands before every tile but the first: tiles and arrows alternate in one row.
    const QList<StageSummaryTile*> tiles = card.tiles();
    // QRect::right() is the last pixel inside the tile, so this demands at least 11 free pixels
    // between the two tiles for the arrow.
    EXPECT_LT(tiles[0]->geometry().right(), tiles[1]->geometry().left() - 11);
    // One pixel of difference is allowed because the width of the row need not divide evenly among
    // the tiles.
    EXPECT_NEAR(tiles[0]->width(), tiles[2]->width(), 1);
    EXPECT_EQ(tiles[0]->height(), tiles[1]->height());
    ASSERT_TRUE(card.folderRow());
    EXPECT_EQ(card.folderRow()->path(), "/home/me/Fenwa/output");
    QString opened;
    // Replacing the open callback records the path here in place of the action the row would
    // otherwise take.
    card.folderRow()->open = [&opened](const QString& p) { opened = p; };
    for (QPushButton* b : card.folderRow()->findChildren<QPushButton*>())
        if (b->text() == "Open folder") b->click();
    EXPECT_EQ(opened, "/home/me/Fenwa/output");
    // 4096 bytes in and 3072 saved leave 1024, hence 4.0. The time is 0 ms for the conversion plus
    // 1 ms each for compression and upload.
    EXPECT_EQ(card.headerTexts(), (QStringList{"1/1 files done", "4.0", "× combined", formatDurationMs(2)}));

    // The batch card has no tap and no focus; a cloud-only batch has no folder row.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(card.focusPolicy(), Qt::NoFocus);
    BatchState cloud = batch(M::cloudOnly, {item(St::done, {.uploadResult = uploaded(10, 0us)})});
    cloud.outputDir = "/out";
    // The same card takes the new state and its parts change with it, so the row and the tiles are
    // asked for again below; the tiles list from above belongs to the old face. The output folder
    // is set, which shows that the mode hides the row and not a missing path.
    card.setState(cloud);
    EXPECT_EQ(card.folderRow(), nullptr);
    EXPECT_EQ(card.tiles().size(), 1);
}

// A new face builds its widgets where they stay: a part styled and then moved into the card would
// be polished again, with its whole subtree, in the turn that shows the result.
TEST_F(ResultCardWidgets, ANewFaceStylesEachWidgetOnce) {
    QWidget host;
    host.resize(900, 300);
    host.show();
    BatchResultCard card(batch(M::compressOnly, {item(St::done, {.compressionResult = compressed(1ms)})}, 4096, 3072),
                         &host);
    card.show();
    // Lets the first face finish its styling before the counter starts, or its events would be
    // mixed with those of the new face.
    QApplication::processEvents();
    test::StyleChanges styles;
    BatchState next = batch(M::fullPipeline,
                            {item(St::done, {.conversionResult = converted(10), .compressionResult = compressed(1ms),
                                             .uploadResult = uploaded(1024, 1ms)}),
                             item(St::error)},
                            4096, 3072);
    next.outputDir = "/home/me/Fenwa/output";
    card.setState(next);
    QApplication::processEvents();
    const auto [again, all] = styles.again();
    // Makes sure a whole new face was really built and seen by the counter; a ratio over a handful
    // of widgets would prove little.
    EXPECT_GT(all, 20);
    // Fewer than a quarter of the widgets may be styled twice: of 40, nine pass (36 < 40) and ten
    // do not.
    EXPECT_LT(again * 4, all) << again << " of " << all << " widgets styled again";
}

TEST_F(ResultCardWidgets, PipelineCardDismissesOnTapAndTilesCopy) {
    const AppColors tokens = AppColors::base(false);
    // The card's callback holds a reference to this counter, so it is declared before the card and
    // outlives it.
    int dismissed = 0;
    // Only the first stage has a copyText, and that alone decides whether a tile gets a copy
    // button. The total is passed in by the caller and need not match the stage times: 1250 here
    // against a single stage of 850 ms.
    PipelineSummaryCard card({.flow = "CSV → Parquet → .zl",
                              .ratio = 4.25,
                              .stages = {{.label = "CONVERT", .headline = "1.2K rows", .detail = "/out/a.parquet",
                                          .duration = 850ms, .copyText = "/out/a.parquet", .color = tokens.convert},
                                         {.label = "COMPRESS", .headline = "4.0 KB → 1.0 KB", .detail = "4.0×",
                                          .color = tokens.accent}},
                              .totalMs = 1250},
                             [&dismissed] { ++dismissed; });
    card.resize(700, 200);
    card.show();
    EXPECT_LE(card.maximumWidth(), 720);
    // 4.25 lies halfway between two values of one decimal and is expected to be shown rounded up,
    // as 4.3.
    EXPECT_EQ(card.headerTexts(), (QStringList{"CSV → Parquet → .zl", "4.3", "× smaller", formatDurationMs(1250)}));
    const QList<StageSummaryTile*> tiles = card.tiles();
    ASSERT_EQ(tiles.size(), 2);
    ASSERT_TRUE(tiles[0]->copyButton());
    EXPECT_EQ(tiles[1]->copyButton(), nullptr);

    // The copy icon copies without dismissing; anywhere else on the card dismisses.
    QApplication::clipboard()->clear();
    QTest::mouseClick(tiles[0]->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "/out/a.parquet");
    EXPECT_EQ(dismissed, 0);
    // A tile without a copy button has nothing of its own to do with a click, so the tap must
    // reach the card and count once, not twice.
    QTest::mouseClick(tiles[1], Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(dismissed, 1);
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(dismissed, 2);
    // This card answers a tap, so it must be reachable by keyboard too, unlike the batch card
    // above.
    EXPECT_EQ(card.focusPolicy(), Qt::TabFocus);
}

// The entrance plays once: a later state of the finished batch redraws the same card.
TEST(ResultCardEntrance, PlaysOnceAndEndsVisible) {
    // Forces motion on, whatever the system asks for, so that there is an entrance to wait for.
    // This is also why the test does not use the fixture above, which turns motion off.
    setReducedMotionForTesting(false);
    QWidget window;
    // The window owns the card through Qt's parent link and deletes it at the end of the test.
    auto* card = new BatchResultCard(batch(M::compressOnly, {item(St::done)}), &window);
    window.resize(800, 300);
    window.show();
    EXPECT_FALSE(card->entranceFinished());
    EXPECT_TRUE(QTest::qWaitFor([card] { return card->entranceFinished(); }, 3000));
    // No effect may stay on the card once the entrance is over. The same check after setState()
    // shows that a later state does not start the entrance again.
    EXPECT_EQ(card->graphicsEffect(), nullptr);
    card->setState(batch(M::compressOnly, {item(St::done), item(St::error)}));
    EXPECT_EQ(card->graphicsEffect(), nullptr);
    EXPECT_EQ(card->headerTexts().front(), "1/2 files done · 1 errors");
    // The checks above are all EXPECTs, which do not leave the test, so this reset is reached even
    // when one fails. An ASSERT before it could skip it and leave motion forced on for later
    // tests.
    setReducedMotionForTesting(std::nullopt);
}
