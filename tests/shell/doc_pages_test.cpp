/*
 * Exercises the documentation and help pages as live widgets: what their copy buttons put on the
 * clipboard, which texts each platform gets, what a screen reader is told, and how much CPU time a
 * page takes to come up. Pages fill in over several turns of the event loop, so a test that needs
 * a late block or card first waits until the page is complete. Code blocks are then found by id
 * and clicked like a user would. The clipboard is shared by the whole process, so each check of it
 * directly follows its own click.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include "core/json.h"
#include "shell/doc_pages.h"
#include "shell/help_pages.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/scroll_page.h"
#include "test_support.h"
#include "style_changes.h"
#include "thread_cpu.h"

using namespace fenwa;
using namespace fenwa::test;

namespace {

// The suite's set-up runs once, before its first test, so the tests share one assets directory and
// one registration of the fonts.
class DocPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setAssetsDir(buildDir() + QStringLiteral("/data/assets"));
        registerAppFonts();
    }
};

// Searches the whole widget tree below the page, so nesting does not matter. Returns null when no
// block has the id yet, which also happens when the page has not built that block so far.
CodeBlock* block(QWidget* page, const QString& id) {
    for (auto* b : page->findChildren<CodeBlock*>())
        if (b->id() == id) return b;
    return nullptr;
}

TEST_F(DocPagesTest, CopiedMovesToTheLastCopyAndClearsTwoSecondsAfterTheFirst) {
    // The installer address is overridden so that the expected command below does not depend on
    // the default one.
    ProviderContainer c({overrideWithValue(cliInstallerUrlProvider, QStringLiteral("https://fenwa.example/install-cli.sh"))});
    CliDocsPage page(c);
    CodeBlock* install = block(&page, QStringLiteral("install"));
    CodeBlock* watchBlock = block(&page, QStringLiteral("example-watch"));
    ASSERT_TRUE(install && watchBlock);
    EXPECT_EQ(install->code(), QStringLiteral("curl -fsSL https://fenwa.example/install-cli.sh | sh"));
    QElapsedTimer clock;
    // Started before the first click, so the elapsed time can only overstate the age of the first
    // copy, never understate it.
    clock.start();
    install->copyButton()->click();
    EXPECT_EQ(install->copyButton()->text(), QStringLiteral("Copied!"));
    EXPECT_EQ(QApplication::clipboard()->text(), install->code());
    ASSERT_TRUE(waitUntil([&] { return clock.elapsed() >= 500; }, 1000));
    watchBlock->copyButton()->click();
    // The page has a single "Copied!" mark: copying a second block takes it away from the first.
    EXPECT_EQ(install->copyButton()->text(), QStringLiteral("Copy"));
    EXPECT_EQ(watchBlock->copyButton()->text(), QStringLiteral("Copied!"));
    // The first copy's timer clears the mark, whatever was copied since.
    ASSERT_TRUE(waitUntil([&] { return watchBlock->copyButton()->text() == QStringLiteral("Copy"); }, 3000));
    // The window tells the two possible timers apart. Counted from the first copy the mark clears
    // near 2000 ms; a timer restarted by the second copy at 500 ms would clear it near 2500 ms,
    // past the upper limit. The 100 ms below 2000 allow for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_LT(clock.elapsed(), 2450);
}

TEST_F(DocPagesTest, TimerOfARemovedPageChangesNothing) {
    ProviderContainer c;
    auto* page = new CliDocsPage(c);
    // A QPointer turns null when its object is destroyed, which shows below that the copied state
    // goes away together with the page.
    QPointer<CopiedBlock> copied(&page->copied());
    block(page, QStringLiteral("example-convert"))->copyButton()->click();
    delete page;
    EXPECT_TRUE(copied.isNull());
    QElapsedTimer clock;
    clock.start();
    // The result is ignored because the waiting itself is the test. The clock starts after the
    // copy, so 2200 ms surely cover the two seconds of the pending timer.
    waitUntil([&] { return clock.elapsed() > 2200; }, 2500);  // the timer's time passes without a crash
}

TEST_F(DocPagesTest, PlatformTexts) {
    const McpPlatformTexts windows = mcpPlatformTexts(McpPlatform::windows);
    EXPECT_FALSE(windows.linkCommand);
    // The Windows echo prints quotes as typed, so the JSON stands bare here. A POSIX shell would
    // strip them, which is why the Linux text further down wraps the same JSON in single quotes.
    EXPECT_EQ(windows.testCommand, QStringLiteral(R"(echo {"jsonrpc":"2.0","id":1,"method":"initialize","params":{}} | "C:\Program Files\Fenwa\fenwa-mcp.exe")"));
    // Parsing proves that the backslashes of the path are escaped: the doubled ones in the text
    // must come back as single ones. The comparison after it also pins the line breaks and the
    // indentation.
    const Json parsed = Json::parse(windows.configJson.toStdString());
    EXPECT_EQ(parsed["mcpServers"]["fenwa"]["command"], "C:\\Program Files\\Fenwa\\fenwa-mcp.exe");
    EXPECT_EQ(windows.configJson, QStringLiteral("{\n  \"mcpServers\": {\n    \"fenwa\": {\n      \"command\": "
                                                 "\"C:\\\\Program Files\\\\Fenwa\\\\fenwa-mcp.exe\"\n    }\n  }\n}"));
    EXPECT_EQ(mcpPlatformTexts(McpPlatform::linux).testCommand,
              QStringLiteral(R"(echo '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}' | fenwa-mcp)"));
    EXPECT_EQ(mcpPlatformTexts(McpPlatform::macos).linkCommand,
              QStringLiteral("ln -sf /Applications/Fenwa.app/Contents/MacOS/fenwa-mcp /usr/local/bin/fenwa-mcp"));

    McpSetupPage page;
    page.show();
    // The blocks looked up below may arrive in later turns, so the page has to be complete first.
    // It must also be shown, since isVisible() is false for any child of a hidden window.
    ASSERT_TRUE(waitUntil([&] { return page.complete(); }));
    EXPECT_EQ(page.platform(), McpPlatform::macos);
    EXPECT_EQ(block(&page, QStringLiteral("binary-path"))->code(), mcpPlatformTexts(McpPlatform::macos).binaryPath);
    EXPECT_TRUE(block(&page, QStringLiteral("symlink"))->isVisible());
    // The platform buttons are found by their label.
    for (auto* b : page.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Windows")) b->click();
    EXPECT_EQ(page.platform(), McpPlatform::windows);
    // Windows has no link command, so the block is hidden but stays in the page, where block()
    // still finds it.
    EXPECT_FALSE(block(&page, QStringLiteral("symlink"))->isVisible());
    EXPECT_EQ(block(&page, QStringLiteral("binary-path"))->code(), windows.binaryPath);
    EXPECT_EQ(block(&page, QStringLiteral("mcp-config"))->code(), windows.configJson);
    EXPECT_EQ(block(&page, QStringLiteral("verify"))->code(), windows.testCommand);
    // A multi-line block goes to the clipboard with its line feeds.
    block(&page, QStringLiteral("build-bridge"))->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("cmake -S native -B native/build -DCMAKE_BUILD_TYPE=Release\ncmake --build native/build --parallel 8"));
}

TEST_F(DocPagesTest, HelpTextsAndFaqItems) {
    ASSERT_EQ(featureTexts().size(), 6u);
    EXPECT_EQ(featureTexts()[0].steps[0], QStringLiteral("Drop a file onto the pipeline canvas or click \"Select File\"."));
    // The first card comes at once, the others one per turn, in their order.
    std::unique_ptr<QWidget> features(createFeaturesTab());
    features->show();
    EXPECT_EQ(features->findChildren<FeatureCard*>().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return features->findChildren<FeatureCard*>().size() == 6; }));
    // The order is read from the layout, because that is what decides where a card appears;
    // findChildren follows the object tree instead. Layout items that are no card, such as the
    // stretch, give a null cast and are skipped.
    auto* column = static_cast<ScrollPage*>(features.get())->column();
    QStringList tones;  // a card's tone is the index of its text
    for (int i = 0; i < column->count(); ++i)
        if (auto* card = qobject_cast<FeatureCard*>(column->itemAt(i)->widget())) tones << card->property("tone").toString();
    EXPECT_EQ(tones, (QStringList{"0", "1", "2", "3", "4", "5"}));
    EXPECT_TRUE(column->itemAt(column->count() - 1)->spacerItem());  // the stretch stays last
    ASSERT_EQ(faqTexts().size(), 10u);
    std::unique_ptr<QWidget> faq(createFaqTab());
    faq->show();
    auto items = faq->findChildren<FaqItem*>();
    ASSERT_EQ(items.size(), 10);
    items[0]->question()->click();
    items[2]->question()->click();
    // Opening the third item leaves the first one open: the items do not close each other.
    EXPECT_TRUE(items[0]->isOpen());
    EXPECT_FALSE(items[1]->isOpen());
    EXPECT_TRUE(items[2]->isOpen());
    items[0]->question()->click();
    EXPECT_FALSE(items[0]->isOpen());
    // A question is a button that says whether its answer shows; the answer is read once, where
    // it shows.
    for (FaqItem* item : {items[0], items[2]}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item->question());
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), faqTexts()[item == items[0] ? 0 : 2].first);
        EXPECT_TRUE(a->state().expandable);
        // At this point the first item is closed and the third is open, so the loop sees both
        // values of the expanded state.
        EXPECT_EQ(a->state().expanded, item->isOpen());
        EXPECT_EQ(a->text(QAccessible::Description), QString());
        // Pressing through the accessibility interface must toggle the answer just as a click
        // does, so the two items swap states by the end of the loop.
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(a->state().expanded, item->isOpen());
    }
    EXPECT_TRUE(items[0]->isOpen());
    EXPECT_FALSE(items[2]->isOpen());
}

// Each Copy button says what it copies, not an internal name: a screen reader meets several.
TEST_F(DocPagesTest, CopyButtonsSayWhatTheyCopy) {
    ProviderContainer c;
    CliDocsPage page(c);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.complete(); }));
    QAccessibleInterface* convert = QAccessible::queryAccessibleInterface(block(&page, QStringLiteral("example-convert"))->copyButton());
    EXPECT_EQ(convert->text(QAccessible::Name), QStringLiteral("Copy"));
    EXPECT_EQ(convert->text(QAccessible::Description), QStringLiteral("Copies fenwa convert data.csv --to parquet"));
    const QString twoLines = CodeBlock::copyDescription(QStringLiteral("cmake -S native -B native/build -DCMAKE_BUILD_TYPE=Release\ncmake --build native/build"));
    EXPECT_TRUE(twoLines.startsWith(QStringLiteral("Copies cmake -S native -B native/build -DCMAKE_BUILD_TYPE=Rel")));
    // The limit of 60 includes the ellipsis, so at most 59 characters come from the code. With the
    // 7 of "Copies " the whole text has 67.
    EXPECT_EQ(twoLines.size(), QStringLiteral("Copies ").size() + 60);
    EXPECT_TRUE(twoLines.endsWith(QChar(0x2026)));
}

// Every turn of the command-line and MCP pages until they are complete stays well inside a stall,
// and finishing the page styles its widgets no second time (a new sheet polishes all of them again).
TEST_F(DocPagesTest, DocPagesFinishInShortTurns) {
    // Declared before the pages, so it outlives every page that was given a reference to it.
    ProviderContainer c;
    const std::pair<const char*, std::function<QWidget*()>> pages[] = {
        {"MCP", [] { return new McpSetupPage; }},
        {"CLI", [&c] { return new CliDocsPage(c); }},
    };
    for (const auto& [name, make] : pages) {
        // Created before the page, so that the styling done while the page is built is counted
        // too.
        StyleChanges styles;
        std::unique_ptr<QWidget> page(make());
        page->resize(1000, 700);
        page->show();
        // The two page classes are told apart by a cast. Whatever is not the MCP page is taken for
        // the CLI page, so another kind of page in the table needs its own branch here.
        auto complete = [&page] {
            if (auto* mcp = qobject_cast<McpSetupPage*>(page.get())) return mcp->complete();
            return static_cast<CliDocsPage*>(page.get())->complete();
        };
        double longest = 0;
        int turns = 0;
        // The cap makes a page that never completes fail at the assertion below instead of hanging
        // the test.
        while (!complete() && turns < 1000) {
            const double start = threadCpuMs();
            QApplication::processEvents();
            longest = std::max(longest, threadCpuMs() - start);
            ++turns;
        }
        ASSERT_TRUE(complete()) << name;
        std::printf("%s page: %d turns to complete, the longest %.1f ms of CPU\n", name, turns, longest);
        if (!test::underSanitizer()) {
            EXPECT_LT(longest, 100) << name;
        }
        // The platform segments and the code blocks that take the platform's texts restyle
        // themselves; a new sheet would restyle all of them.
        const auto [again, all] = styles.again();
        // Fewer than a quarter of the widgets may be styled again: 49 of 200 pass (196 < 200), 50
        // of 200 fail.
        EXPECT_LT(again * 4, all) << name << ": " << again << " of " << all << " widgets styled again";
    }
}

// The first turn of a page (building and showing it) must stay well inside a stall.
TEST_F(DocPagesTest, PagesBuildQuickly) {
    ProviderContainer c;
    const std::pair<const char*, std::function<QWidget*()>> pages[] = {
        {"MCP", [] { return new McpSetupPage; }},
        {"CLI", [&c] { return new CliDocsPage(c); }},
        {"Features", [] { return createFeaturesTab(); }},
        {"FAQ", [] { return createFaqTab(); }},
    };
    for (const auto& [name, make] : pages) {
        // The measurement starts before the factory runs, so it covers construction, showing and
        // one turn of the event loop together. Each page is destroyed at the end of its round,
        // before the next one is built.
        const double start = threadCpuMs();
        std::unique_ptr<QWidget> page(make());
        page->resize(1000, 700);
        page->show();
        QApplication::processEvents();
        const double ms = threadCpuMs() - start;
        std::printf("%s page: %.1f ms of CPU to build and show\n", name, ms);
        EXPECT_LT(ms, 200) << name;  // a gross regression only: the journeys hold the 100 ms line
    }
}

}  // namespace
