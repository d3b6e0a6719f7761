/*
 * Builds the two documentation pages, one for the command line tool and one for the MCP server,
 * out of titles, text, term rows and copyable code blocks. A page creates a column helper that
 * appends widgets and can queue further sections for later event-loop turns, run one per turn in
 * the order given. The code blocks of a page share one "copied" state holding the id of the block
 * last copied, so a click on one block also resets the others. The MCP page creates its
 * platform-dependent blocks empty and fills them once the last queued step has run; until then a
 * platform choice is only remembered.
 */
#include "shell/doc_pages.h"

#include <QApplication>

#include <deque>
#include <functional>

#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "core/json.h"
#include "model/deployment_settings.h"
#include "shell/external_link.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/animations.h"
#include "widgets/scroll_page.h"
#include "widgets/segmented_buttons.h"
#include "widgets/text_block.h"
#include "widgets/wrapping_label.h"

namespace fenwa {

// Yields the configured URL only if it is absolute https and its path ends in the script's name; a
// missing or unfitting setting gives an empty string, on which the CLI page leaves out its install
// step. The test looks at the path alone, so a query after the script name does not matter.
const Provider<QString> cliInstallerUrlProvider("cliInstallerUrl", [](Ref&) {
    const QString url = deploymentSetting(QStringLiteral("cli_installer_url")).value_or(QString());
    return isAbsoluteHttpsUrl(url) && QUrl(url).path().endsWith(QLatin1String("/install-cli.sh")) ? url : QString();
});

namespace {

// A JSON-RPC request that the test commands pipe into the server. It is full of double quotes, so
// each command has to quote it to suit its shell.
const QString kInitialize = QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");

// Plain lines; only the code blocks are selectable (a selectable label keeps a text document).
QLabel* line(const QString& text) {
    auto* l = new WrappingLabel(text);
    // A label left on automatic format would interpret text that looks like markup; plain text
    // shows it as written.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// A column of the doc pages with its labels, lines, tables and code blocks, restyled with the theme.
class DocColumn : public QObject {
public:
    // The helper is a child of the page, so it lives as long as the page and its queued steps can
    // use it by pointer. The copied state is held by reference and must outlive the code blocks;
    // both pages make it their own child.
    DocColumn(QWidget* page, CopiedBlock& copied) : QObject(page), page_(page), copied_(copied) {
        scroll_ = new ScrollPage(900, QMargins(32, 56, 32, 24));
        auto* outer = new QVBoxLayout(page);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(scroll_);
        connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] { restyle(); });
        restyle();  // before the children exist: each is polished once, when shown
    }
    QVBoxLayout* col() const { return scroll_->column(); }
    void title(const QString& text) {
        auto* l = line(text);
        l->setProperty("doc", "title");
        col()->addWidget(l);
        col()->addSpacing(8);
    }
    // The block is filed in the list of its style so that a theme change can restyle it, since it
    // takes its font and colour from code and not from the page's sheet. It is returned for
    // callers that need to hide it later.
    TextBlock* body(const QString& text, int after = 8, bool strong = false) {
        auto* l = new TextBlock(text);
        (strong ? strong_ : bodies_).push_back(l);
        styleBlock(l, strong);
        col()->addWidget(l);
        col()->addSpacing(after);
        return l;
    }
    void section(const QString& label) {
        col()->addSpacing(24);
        auto* l = line(label);
        l->setProperty("doc", "section");
        col()->addWidget(l);
        col()->addSpacing(8);
    }
    void row(const QString& term, const QString& description) {
        // This layout has no parent yet; its two widgets become children of the page's content
        // when it is added to the column below.
        auto* r = new QHBoxLayout;
        r->setSpacing(8);
        auto* t = line(term);
        t->setProperty("doc", "term");
        // The fixed width without wrapping keeps the descriptions of successive rows aligned at
        // the same left edge.
        t->setFixedWidth(220);
        t->setWordWrap(false);
        auto* d = new TextBlock(description);
        bodies_.push_back(d);
        styleBlock(d, false);
        r->addWidget(t, 0, Qt::AlignTop);
        r->addWidget(d, 1);
        col()->addLayout(r);
        col()->addSpacing(8);
    }
    // The id names the block in the shared copied state, so it must be unique within the page: two
    // blocks with the same id would both read "Copied!" after one click.
    CodeBlock* code(const QString& text, const QString& id, int after = 12) {
        auto* block = new CodeBlock(text, id, copied_);
        col()->addWidget(block);
        col()->addSpacing(after);
        return block;
    }
    // Runs the step in a later event-loop turn, after the steps given before it: a long page
    // is built a few sections per turn, so showing it never holds the loop for long.
    void later(std::function<void()> step) {
        steps_.push_back(std::move(step));
        // Only the step that finds the queue empty starts the chain; later ones are picked up by
        // it. With three steps queued in a row the size goes 1, 2, 3 and one turn is scheduled
        // here, while the other two are scheduled as each step finishes.
        if (steps_.size() == 1) inLaterTurn(this, [this] { runStep(); });
    }
    // The closing space and stretch go through the queue as well, so they land below every section
    // queued before. The callback runs last, when all those widgets exist.
    void end(std::function<void()> done = {}) {
        later([this, done] {
            col()->addSpacing(48);
            col()->addStretch();
            if (done) done();
        });
    }
    // One style sheet for the whole page: a sheet per label costs a style sheet parse each.
    void restyle() {
        const AppTheme& t = currentTheme();
        const ColorScheme& c = t.scheme;
        const QString text = textFontFamily(), mono = monospaceFontFamily();
        // The order of the arg calls matters, as each replaces the lowest placeholder numbers
        // left: the first fills %1 and %2, the second %3, the third %4 to %9. The second literal
        // starts again at %1 and is filled on its own before the two are joined.
        page_->setStyleSheet(
            QStringLiteral("QLabel[doc=\"title\"] { font-family: \"%1\"; font-size: %3px; font-weight: 700; color: %4; }"
                           "QLabel[doc=\"body\"] { font-family: \"%1\"; font-size: 13px; color: %5; }"
                           "QLabel[doc=\"strong\"] { font-family: \"%1\"; font-size: 13px; font-weight: 600; color: %4; }"
                           "QLabel[doc=\"section\"] { font-family: \"%1\"; font-size: 12px; font-weight: 700; color: %5;"
                           " letter-spacing: 0.8px; }"
                           "QLabel[doc=\"term\"] { font-family: \"%2\"; font-size: 13px; color: %6; background: %7;"
                           " border-radius: 4px; padding: 2px 6px; }"
                           "QWidget#codeBlock { background: %8; border: 1px solid %9; border-radius: 12px; }")
                .arg(text, mono)
                .arg(t.text.titleLarge.size)
                .arg(cssColor(c.onSurface), cssColor(t.mutedText()), cssColor(c.primary), cssColor(withAlpha(c.primary, 0.08)),
                     cssColor(c.surfaceContainerLow), cssColor(c.outlineVariant)) +
            QStringLiteral("QLabel#codeText { font-family: \"%1\"; font-size: 13px; color: %2; }"
                           "QPushButton#copyButton { font-size: 12px; color: %3; min-height: 28px; }"
                           "QPushButton#copyButton[copied=\"true\"] { color: %4; }")
                .arg(mono, cssColor(c.onSurface), cssColor(t.mutedText()), cssColor(c.primary)));
        // The sheet does not style these blocks, so each is given the new theme's font and colour
        // directly. Both lists are still empty on the call from the constructor.
        for (TextBlock* b : bodies_) styleBlock(b, false);
        for (TextBlock* b : strong_) styleBlock(b, true);
    }
    // A block takes its style when it is made, so the finished page needs no new sheet (setting
    // one polishes every widget of the page again, in one turn).
    static void styleBlock(TextBlock* b, bool strong) {
        const AppTheme& t = currentTheme();
        b->setStyle(appFont(textFontFamily(), 13, strong ? 600 : 400), strong ? t.scheme.onSurface : t.mutedText());
    }

private:
    void runStep() {
        if (steps_.empty()) return;
        // The step is moved out and removed before it runs, so the function stays alive during its
        // own call and the queue holds only work still to do.
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step();
        // One step per turn: the rest waits for the next one, which lets painting and input in
        // between.
        if (!steps_.empty()) inLaterTurn(this, [this] { runStep(); });
    }
    std::deque<std::function<void()>> steps_;
    QWidget* page_;
    CopiedBlock& copied_;
    ScrollPage* scroll_;
    std::vector<TextBlock*> bodies_, strong_;
};

}  // namespace

QString CodeBlock::copyDescription(const QString& code) {
    // What the button puts on the clipboard, on one line and cut short.
    constexpr int kShown = 60;
    // Line breaks and runs of spaces become single spaces, so a command of two lines is described
    // on one.
    const QString line = code.simplified();
    // The ellipsis counts towards the limit: 60 characters are kept whole, while 61 are cut to 59
    // plus the ellipsis, again 60. The clipboard still gets the full code.
    return QStringLiteral("Copies ") + (line.size() > kShown ? line.left(kShown - 1) + QChar(0x2026) : line);
}

void CopiedBlock::copy(const QString& code, const QString& id) {
    QApplication::clipboard()->setText(code);
    // Setting the id makes the matching block show "Copied!" and any other fall back to "Copy", as
    // there is room for one id only.
    setState(id);
    // Passing this object as context drops the pending call if the page goes away before the time
    // is up.
    QTimer::singleShot(kShownMs, this, [this] { setState(std::nullopt); });
}

// The shared state is kept by reference and is read on each refresh, so it has to outlive the
// block. Text that is not known yet may be passed empty and supplied later through setCode.
CodeBlock::CodeBlock(QString code, QString id, CopiedBlock& copied, QWidget* parent)
    : QWidget(parent), code_(std::move(code)), id_(std::move(id)), copied_(copied), text_(new QLabel), copy_(new QPushButton) {
    setObjectName(QStringLiteral("codeBlock"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 8, 14);
    column->setSpacing(0);
    copy_->setProperty("kind", QStringLiteral("text"));
    copy_->setObjectName(QStringLiteral("copyButton"));
    copy_->setCursor(Qt::PointingHandCursor);
    column->addWidget(copy_, 0, Qt::AlignRight);
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // One line per line of code (no wrapping: a wrapped selectable label lays its document out at
    // every layout pass); the longest command fits the page's column.
    text_->setMinimumWidth(0);
    // The ignored width hint keeps a long command from forcing the page wider; the label takes
    // whatever width the column gives.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text_->setObjectName(QStringLiteral("codeText"));
    column->addWidget(text_);
    connect(copy_, &QPushButton::clicked, this, [this] { copied_.copy(code_, id_); });
    text_->setText(code_);
    text_->setAccessibleName(code_);
    watch(this, copied, [this](const std::optional<QString>&) { refresh(); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &CodeBlock::refresh);
}

// Replaces everything derived from the code: the visible text, the accessible name and the
// button's description. The button's caption and icon depend only on the copied state and the
// theme, so no refresh is needed. The click handler reads the member when clicked and therefore
// copies the new code.
void CodeBlock::setCode(QString code) {
    if (code == code_) return;
    code_ = std::move(code);
    text_->setText(code_);
    text_->setAccessibleName(code_);
    copy_->setAccessibleDescription(copyDescription(code_));
}

void CodeBlock::refresh() {
    const AppTheme& t = currentTheme();
    // An empty state equals no id, so with nothing copied each block takes the "Copy" branch.
    const bool copied = copied_.state() == id_;
    copy_->setText(copied ? QStringLiteral("Copied!") : QStringLiteral("Copy"));
    copy_->setAccessibleDescription(copyDescription(code_));
    const QColor color = copied ? t.scheme.primary : t.mutedText();
    // The colour is fixed in the icon when it is made, so it is made again for each state and
    // theme.
    copy_->setIcon(makeIcon(copied ? icons::solid(0xF00C) : icons::regular(0xF0C5), 12, color));
    // A style sheet rule that selects on a property is not evaluated again when the property
    // changes, so the button is unpolished and polished to pick up its colour. Doing so only on a
    // real change spares the cost; at first the property is unset, which reads as false and
    // matches the uncopied state.
    if (copy_->property("copied").toBool() != copied) {
        copy_->setProperty("copied", copied);
        copy_->style()->unpolish(copy_);
        copy_->style()->polish(copy_);
    }
}

// Gives the paths and commands shown for one platform. The link command is optional and stays
// unset on Windows, and the page hides its symlink part by that.
McpPlatformTexts mcpPlatformTexts(McpPlatform platform) {
    McpPlatformTexts texts;
    switch (platform) {
        case McpPlatform::macos:
            texts.binaryPath = QStringLiteral("/Applications/Fenwa.app/Contents/MacOS/fenwa-mcp");
            texts.linkCommand = QStringLiteral("ln -sf /Applications/Fenwa.app/Contents/MacOS/fenwa-mcp /usr/local/bin/fenwa-mcp");
            // Single quotes keep a POSIX shell from consuming the double quotes in the JSON. The
            // full path is used, so the test works without the optional symlink.
            texts.testCommand = QStringLiteral("echo '") + kInitialize + QStringLiteral("' | ") + texts.binaryPath;
            break;
        case McpPlatform::windows:
            texts.binaryPath = QStringLiteral("C:\\Program Files\\Fenwa\\fenwa-mcp.exe");
            // The Windows command prompt echoes single quotes literally, so the JSON stands bare
            // here. The path needs double quotes because it contains a space.
            texts.testCommand = QStringLiteral("echo ") + kInitialize + QStringLiteral(" | \"") + texts.binaryPath + u'"';
            break;
        case McpPlatform::linux:
            texts.binaryPath = QStringLiteral("/usr/bin/fenwa-mcp");
            texts.linkCommand = QStringLiteral("ln -sf /usr/bin/fenwa-mcp ~/.local/bin/fenwa-mcp");
            // Calls the program by its bare name, so the shell has to find it on the PATH.
            texts.testCommand = QStringLiteral("echo '") + kInitialize + QStringLiteral("' | fenwa-mcp");
            break;
    }
    Json config;
    // Indexing creates the nested objects on the way. Writing the path through the JSON library
    // also escapes it: each backslash of the Windows path comes out doubled, as the config file
    // needs it.
    config["mcpServers"]["fenwa"]["command"] = texts.binaryPath.toStdString();
    texts.configJson = QString::fromStdString(config.dump(2));
    return texts;
}

// All sections are added right here in the constructor; only the closing space and the completion
// flag wait for a later turn.
CliDocsPage::CliDocsPage(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), copied_(new CopiedBlock(std::nullopt, this)) {
    auto* doc = new DocColumn(this, *copied_);
    doc->title(QStringLiteral("CLI"));
    doc->body(QStringLiteral("Run Fenwa's pipeline from the terminal — convert, compress, upload, and watch folders without opening the app."));
    doc->body(QStringLiteral("Supports macOS and Linux. Windows not yet supported."));
    doc->section(QStringLiteral("AVAILABLE COMMANDS"));
    const std::pair<const char*, const char*> commands[] = {
        {"fenwa convert", "Convert between formats (CSV, JSON, Parquet, NDJSON, TSV — 18 ops)"},
        {"fenwa compress", "Compress a file with OpenZL; auto-chunks files > 500 MB"},
        {"fenwa decompress", "Decompress a .zl or .czl file"},
        {"fenwa upload", "Upload a file to a configured cloud provider"},
        {"fenwa batch", "Process a folder of files through the pipeline"},
        {"fenwa pipeline", "Run Convert → Compress → Cloud as a single chained command"},
        {"fenwa watch", "Watch a folder and auto-process new files continuously"},
        {"fenwa cloud add", "Add a cloud provider profile"},
        {"fenwa cloud list", "List configured cloud profiles"},
        {"fenwa cloud test", "Test a cloud connection"},
        {"fenwa cloud remove", "Remove a cloud profile"},
    };
    // The descriptions hold arrows and dashes outside ASCII, so the bytes must be read as UTF-8.
    for (const auto& [term, description] : commands) doc->row(QString::fromUtf8(term), QString::fromUtf8(description));
    // Read once while building, so a page already open keeps the install step it was built with,
    // or its absence.
    const QString installer = container.read(cliInstallerUrlProvider);
    if (!installer.isEmpty()) {
        doc->section(QStringLiteral("STEP 1 — INSTALL"));
        doc->body(QStringLiteral("Run the installer from your terminal:"));
        doc->code(QStringLiteral("curl -fsSL ") + installer + QStringLiteral(" | sh"), QStringLiteral("install"));
    }
    doc->section(QStringLiteral("USAGE EXAMPLES"));
    doc->code(QStringLiteral("fenwa convert data.csv --to parquet"), QStringLiteral("example-convert"));
    doc->code(QStringLiteral("fenwa compress data.parquet --upload --profile prod-s3"), QStringLiteral("example-compress"));
    doc->code(QStringLiteral("fenwa pipeline data.json --to parquet --profile gcs-backup"), QStringLiteral("example-pipeline"));
    doc->code(QStringLiteral("fenwa watch ~/exports --workflow nightly-backup"), QStringLiteral("example-watch"));
    // Set from the queue, so it is still false when the constructor returns.
    doc->end([this] { complete_ = true; });
}

// The title, introduction and tools table are built at once, so the page has content when first
// shown. The remaining sections are queued in the order they appear, and the members that point to
// their widgets are assigned only as those steps run.
McpSetupPage::McpSetupPage(QWidget* parent) : QWidget(parent), copied_(new CopiedBlock(std::nullopt, this)) {
    auto* doc = new DocColumn(this, *copied_);
    doc->title(QStringLiteral("MCP Server"));
    doc->body(QStringLiteral("Expose Fenwa's pipeline as 12 MCP tools and 4 resources that any MCP-compatible AI agent can call "
                             "directly — convert, compress, upload, run workflows, and manage watch folders without opening the app."));
    doc->section(QStringLiteral("AVAILABLE MCP TOOLS"));
    const std::pair<const char*, const char*> tools[] = {
        {"fenwa_convert", "Convert a file between formats (CSV, JSON, Parquet, NDJSON, TSV)"},
        {"fenwa_compress", "Compress a file with OpenZL — up to 11× ratio on structured data"},
        {"fenwa_decompress", "Decompress a .zl file back to its original format"},
        {"fenwa_pipeline", "Run convert → compress → upload as a single chained operation"},
        {"fenwa_list_providers", "List configured cloud providers with verified profiles"},
        {"fenwa_batch", "Run the pipeline over multiple files in one call"},
        {"fenwa_list_workflows", "List saved batch workflows with pipeline config details"},
        {"fenwa_run_workflow", "Run a saved workflow over one or more files by name or id"},
        {"fenwa_list_watch_folders", "List all configured watch folders and their status"},
        {"fenwa_add_watch_folder", "Create a watch folder that auto-processes files using a workflow"},
        {"fenwa_remove_watch_folder", "Remove a watch folder by name or id"},
        {"fenwa_toggle_watch_folder", "Enable or disable a watch folder without removing it"},
    };
    for (const auto& [term, description] : tools) doc->row(QString::fromUtf8(term), QString::fromUtf8(description));
    // The rest a few sections per event-loop turn; the platform's texts go in at the end.
    doc->later([this, doc] {
        doc->section(QStringLiteral("AVAILABLE MCP RESOURCES"));
        doc->body(QStringLiteral("Resources provide read-only data that agents can query for context before calling tools."));
        const std::pair<const char*, const char*> resources[] = {
            {"fenwa://stats", "Cumulative compression stats: bytes saved, ratio, throughput"},
            {"fenwa://providers", "Configured cloud providers with verified profiles"},
            {"fenwa://workflows", "Saved batch pipeline configurations"},
            {"fenwa://watch_folders", "Watch folders that auto-process files using workflows"},
        };
        for (const auto& [term, description] : resources) doc->row(QString::fromUtf8(term), QString::fromUtf8(description));
        doc->section(QStringLiteral("YOUR PLATFORM"));
        // The button order must match the order of the McpPlatform values, because the selected
        // index is used directly to pick one and the enum value is cast back to an index.
        segments_ = new SegmentedButtons({{QStringLiteral("macOS"), std::nullopt},
                                          {QStringLiteral("Windows"), std::nullopt},
                                          {QStringLiteral("Linux"), std::nullopt}},
                                         true);
        segments_->onSelect = [this](int i) { setPlatform(allValues<McpPlatform>()[size_t(i)]); };
        doc->col()->addWidget(segments_);
        doc->section(QStringLiteral("STEP 1 — LOCATE THE BINARY"));
        doc->body(QStringLiteral("The MCP binary is bundled inside the installed app:"));
        // Created without text: the blocks whose content depends on the platform are all filled in
        // one place, setPlatform, after the last step.
        binary_ = doc->code(QString(), QStringLiteral("binary-path"));
        symlinkLine_ = doc->body(QStringLiteral("Optional — symlink for easy terminal access:"));
        symlink_ = doc->code(QString(), QStringLiteral("symlink"));
    });
    doc->later([this, doc] {
        doc->section(QStringLiteral("STEP 2 — REGISTER WITH YOUR AI AGENT"));
        doc->body(QStringLiteral("Add the following to your agent's MCP config (merge with existing mcpServers):"));
        config_ = doc->code(QString(), QStringLiteral("mcp-config"));
        doc->body(QStringLiteral("Config file locations by client:"), 8, true);
        const std::pair<const char*, const char*> clients[] = {
            {"Claude Desktop", "~/.claude/config.json"},
            {"Claude Code", "~/.claude/config.json"},
            {"Cursor", "~/.cursor/mcp.json"},
            {"Windsurf", "~/.codeium/windsurf/mcp_config.json"},
            {"VS Code (Copilot)", ".vscode/mcp.json (per project)"},
        };
        for (const auto& [term, description] : clients) doc->row(QString::fromUtf8(term), QString::fromUtf8(description));
        doc->body(QStringLiteral("Restart your agent after saving. Most clients show an indicator when MCP servers are connected."));
    });
    doc->later([this, doc] {
        doc->section(QStringLiteral("STEP 3 — VERIFY"));
        doc->body(QStringLiteral("Test from a terminal — should print a JSON response:"));
        verify_ = doc->code(QString(), QStringLiteral("verify"));
        doc->body(QStringLiteral("Or ask your AI agent: \"List my Fenwa cloud providers\" — it will call fenwa_list_providers automatically."));
        doc->section(QStringLiteral("DEVELOPER MODE (WITHOUT INSTALLING)"));
        doc->body(QStringLiteral("Build the native bridge first (one-time):"));
        // Two commands in one block: the line break is kept, so the copy button puts both on the
        // clipboard.
        doc->code(QStringLiteral("cmake -S native -B native/build -DCMAKE_BUILD_TYPE=Release\ncmake --build native/build --parallel 8"),
                  QStringLiteral("build-bridge"));
        doc->body(QStringLiteral("Then run the server straight from its source repository with Node.js:"));
        doc->code(QStringLiteral("echo '") + kInitialize + QStringLiteral("' | node bin/fenwa-mcp.js"), QStringLiteral("dev-run"));
        doc->body(QStringLiteral("In developer mode, MCP clients run node with the script as its argument:"));
        Json dev;
        dev["mcpServers"]["fenwa-dev"]["command"] = "node";
        // The script is given by a relative path, which is why the entry also carries a working
        // directory.
        dev["mcpServers"]["fenwa-dev"]["args"] = Json::array({"bin/fenwa-mcp.js"});
        dev["mcpServers"]["fenwa-dev"]["cwd"] = "/path/to/fenwa";
        doc->code(QString::fromStdString(dev.dump(2)), QStringLiteral("dev-config"));
    });
    doc->end([this] {
        // The flag has to be set first, since setPlatform returns early without it. The call then
        // applies the platform held at this moment, including a choice made while the page was
        // still being built.
        complete_ = true;
        setPlatform(platform_);
    });
}

// Can be called at any time. Before the page is complete it only records the platform, because the
// segments and code blocks used below may not have been created yet; the final build step calls it
// again to show the result.
void McpSetupPage::setPlatform(McpPlatform platform) {
    platform_ = platform;
    if (!complete_) return;
    segments_->setSelected(int(platform));
    const McpPlatformTexts texts = mcpPlatformTexts(platform);
    binary_->setCode(texts.binaryPath);
    // The line and its block go together: both disappear when the platform has no link command,
    // and come back when one that has it is chosen.
    symlinkLine_->setVisible(texts.linkCommand.has_value());
    symlink_->setVisible(texts.linkCommand.has_value());
    symlink_->setCode(texts.linkCommand.value_or(QString()));
    config_->setCode(texts.configJson);
    verify_->setCode(texts.testCommand);
}

}  // namespace fenwa
