#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/local_notifier.h"
#include "core/providers.h"
#include "model/enums.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace fenwa {

class SegmentedButtons;

// The id of the code block copied last, for two seconds after each copy.
class CopiedBlock : public LocalNotifier<std::optional<QString>> {
public:
    using LocalNotifier::LocalNotifier;
    // Puts the code on the clipboard, marks the block and clears the mark 2 s later (every copy
    // has its own timer, which clears whatever block is marked then).
    void copy(const QString& code, const QString& id);
    static constexpr int kShownMs = 2000;
};

// Code in monospace with a "Copy" button that reads "Copied!" while its block is the copied one.
class CodeBlock : public QWidget {
    Q_OBJECT
public:
    CodeBlock(QString code, QString id, CopiedBlock& copied, QWidget* parent = nullptr);
    void setCode(QString code);
    QString code() const { return code_; }
    QString id() const { return id_; }
    QPushButton* copyButton() const { return copy_; }
    // The Copy button's description: "Copies " and the code on one line, cut short.
    static QString copyDescription(const QString& code);

private:
    void refresh();
    QString code_, id_;
    CopiedBlock& copied_;
    QLabel* text_;
    QPushButton* copy_;
};

// The installer's address, from the deployment settings ("cli_installer_url"); the install step
// shows only with an https address whose path ends in "/install-cli.sh".
extern const Provider<QString> cliInstallerUrlProvider;

struct McpPlatformTexts {
    QString binaryPath;
    std::optional<QString> linkCommand;
    QString testCommand;
    QString configJson;  // {"mcpServers": {"fenwa": {"command": binaryPath}}}, two-space indent
};
McpPlatformTexts mcpPlatformTexts(McpPlatform platform);

// The command-line program's help page.
class CliDocsPage : public QWidget {
    Q_OBJECT
public:
    explicit CliDocsPage(ProviderContainer& container, QWidget* parent = nullptr);
    CopiedBlock& copied() { return *copied_; }
    // Every section is in (the page is built over a few event-loop turns).
    bool complete() const { return complete_; }

private:
    CopiedBlock* copied_;
    bool complete_ = false;
};

// The MCP server's set-up page; the platform segment switches the paths and commands.
class McpSetupPage : public QWidget {
    Q_OBJECT
public:
    explicit McpSetupPage(QWidget* parent = nullptr);
    CopiedBlock& copied() { return *copied_; }
    McpPlatform platform() const { return platform_; }
    void setPlatform(McpPlatform platform);
    bool complete() const { return complete_; }

private:
    CopiedBlock* copied_;
    McpPlatform platform_ = McpPlatform::macos;
    bool complete_ = false;
    SegmentedButtons* segments_ = nullptr;
    CodeBlock* binary_ = nullptr;
    QWidget* symlinkLine_ = nullptr;  // the line above the symlink block
    CodeBlock* symlink_ = nullptr;
    CodeBlock* config_ = nullptr;
    CodeBlock* verify_ = nullptr;
};

}  // namespace fenwa
