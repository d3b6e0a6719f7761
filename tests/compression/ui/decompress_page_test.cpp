// The decompression page: its count texts and plurals, the row texts a screen reader hears, and
// the two views with the control row's states.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "compression/ui/decompress_page.h"
#include "model/active_operation.h"
#include "test_support.h"

using namespace fenwa;

TEST(DecompressPageTexts, CountsAndRows) {
    EXPECT_EQ(queueDoneText(3), "3 done");
    EXPECT_EQ(queueErrorText(1), "1 error");
    EXPECT_EQ(queueErrorText(2), "2 errors");
    EXPECT_EQ(queuePendingText(4), "4 pending");

    DecompressQueueItem item{.key = "1", .path = "/d/data.csv.zl", .sizeBytes = 2048};
    EXPECT_EQ(queueRowText(item), "data.csv.zl, 2.0 KB, pending");
    item.status = JobStatus::done;
    item.result = DecompressionResult{.decompressedBytes = 10240};
    EXPECT_EQ(queueRowText(item), "data.csv.zl, 2.0 KB, done → 10.0 KB");
    item.status = JobStatus::error;
    EXPECT_EQ(queueRowText(item), "data.csv.zl, 2.0 KB, Failed");
    item.error = "Cannot read decompressed size from frame header";
    EXPECT_EQ(queueRowText(item), "data.csv.zl, 2.0 KB, Cannot read decompressed size from frame header");
}

TEST(DecompressPageView, PendingFilesShowTheQueueAndClearAllReturnsToTheDropZone) {
    QTemporaryDir dir;
    test::writeAll(dir.filePath("a.zl"), "x");
    test::writeAll(dir.filePath("b.zl"), "y");
    ProviderContainer container;
    // Another operation runs: the files wait as pending.
    container.notifier(activeOperationProvider).begin(AppOp::pipeline, "Compression");
    DecompressPage page(container);
    page.resize(800, 600);
    page.show();
    auto* views = page.findChild<QStackedWidget*>();
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views->currentIndex(), 0);
    // The idle view says where the outputs go: beside their compressed files.
    QStringList idle;
    for (QLabel* l : page.findChildren<QLabel*>())
        if (l->isVisibleTo(&page)) idle << l->text();
    EXPECT_TRUE(idle.contains(".zl / .czl only · restored beside each file")) << idle.join(" | ").toStdString();
    EXPECT_FALSE(idle.join(' ').contains("Documents"));

    page.addFiles({dir.filePath("a.zl"), dir.filePath("b.zl")});
    EXPECT_EQ(views->currentIndex(), 1);
    EXPECT_EQ(page.findChild<QListView*>()->model()->rowCount(), 2);
    QCoreApplication::processEvents();  // a widget added to a shown layout shows on the next turn
    QStringList labels;
    for (QLabel* l : page.findChildren<QLabel*>())
        if (l->isVisibleTo(&page)) labels << l->text();
    EXPECT_TRUE(labels.contains("2 pending"));
    EXPECT_TRUE(labels.contains("· starts when Compression ends")) << labels.join(" | ").toStdString();
    EXPECT_FALSE(labels.contains("0 done"));
    QPushButton* clear = nullptr;
    for (QPushButton* b : page.findChildren<QPushButton*>())
        if (b->text() == "Clear all") clear = b;
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isEnabled());
    clear->click();
    EXPECT_EQ(views->currentIndex(), 0);
    EXPECT_TRUE(page.queue().state().items.empty());
}
