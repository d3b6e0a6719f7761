#pragma once

// One row of the Watch Folders tab: status dot, name, watched path, the workflow's stage tags,
// the counters, the status pill and the actions. The card keeps only the dot's pulse; the
// actions go to the watch-folder notifier.

#include <QColor>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QTextOption>
#include <QVariantAnimation>

#include <functional>
#include <optional>

#include "automation/watch_folder_notifier.h"
#include "core/providers.h"
#include "theme/icons.h"

class QHBoxLayout;
class QLabel;

namespace fenwa {

// Column widths shared by the header and the cards; the watch path takes the rest.
struct WatchFolderColumns {
    static constexpr int dot = 8;
    static constexpr int dotBox = dot + 8;  // the dot and room for its glow
    static constexpr int name = 150;
    static constexpr int pipeline = 120;
    static constexpr int processed = 70;
    static constexpr int status = 80;
    static constexpr int actions = 108;
    static constexpr int spacing = 12;
    static constexpr int leftMargin = 10;
    static constexpr int rightMargin = 14;
};

struct WatchFolderStatusLook {
    QString label;
    QColor color;
    bool tinted = true;  // idle has no tint: muted text on the neutral surface
};
WatchFolderStatusLook watchFolderStatusLook(WatchFolderStatus status);

// The text in at most `lines` lines of `width` pixels, the last cut with an ellipsis when the text
// goes on; lines broken anywhere are kept apart by line breaks.
QString elideToLines(const QString& text, const QFont& font, int width, int lines,
                     QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere);

// "12 done", "12 done · 3 failed".
QString watchFolderProcessedText(const WatchFolderState& state);
// The width of the Processed column for these folders: WatchFolderColumns::processed, or what the
// longest count needs on one line, with the error mark beside it.
int watchFolderProcessedWidth(const std::vector<WatchFolderState>& states);

// The line under a watching card with a last error: the cloud note of the last run (with the
// way to settings) or why its files failed; without the "Exception: " prefix.
struct WatchFolderNote {
    QString text;
    bool cloud = false;
};
WatchFolderNote watchFolderNote(const QString& lastError);

// A 32 x 32 icon button with a rounded border. Without an action it is disabled and its icon
// fades; with one, its icon is red when destructive. Changes of look animate over 120 ms.
class CardIconButton : public QPushButton {
    Q_OBJECT
public:
    CardIconButton(IconGlyph icon, const QString& name, bool destructive, QWidget* parent = nullptr);
    // None disables the button.
    void setAction(std::function<void()> action);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor targetColor() const;
    IconGlyph icon_;
    bool destructive_;
    std::function<void()> action_;
    QVariantAnimation anim_;
    double shown_ = 1;  // 0: the disabled look, 1: the enabled one
};

// The status dot: a circle in the status colour, glowing and pulsing while the folder is watching
// or processing (900 ms from 0.4 to full opacity and back, ease-in-out).
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(QWidget* parent = nullptr);
    void setLook(const QColor& color, bool pulsing);
    bool isPulsing() const { return pulse_.state() == QAbstractAnimation::Running; }
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
    bool glow_ = false;
    QVariantAnimation pulse_;
    double opacity_ = 1;
};

class WatchFolderCard : public QFrame {
    Q_OBJECT
public:
    WatchFolderCard(ProviderContainer& container, const WatchFolderState& state, QWidget* parent = nullptr);
    void setState(const WatchFolderState& state);
    const WatchFolderState& state() const { return state_; }

    StatusDot* dot() const { return dot_; }
    CardIconButton* editButton() const { return edit_; }
    CardIconButton* pauseButton() const { return pause_; }
    CardIconButton* resumeButton() const { return resume_; }
    CardIconButton* deleteButton() const { return delete_; }
    QWidget* pipelineColumn() const { return pipeline_; }
    // The Processed column's width, shared with the other cards and the header.
    void setProcessedWidth(int width);
    QLabel* processedLabel() const { return processed_; }
    QLabel* errorIcon() const { return errorIcon_; }
    QLabel* statusPill() const { return pill_; }
    QWidget* cloudWarning() const { return warning_; }
    // The border colour the card is drawn with.
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    void refreshPipeline();
    QCoro::Task<void> editFolder();
    QCoro::Task<void> deleteFolder();
    // Pause or resume; a failed write is said in a floating message.
    void change(QCoro::Task<void> (WatchFolderNotifier::*action)(QString), const QString& folderId);
    WatchFolderNotifier& folders() const;

    ProviderContainer& container_;
    WatchFolderState state_;
    std::optional<QString> shownWorkflowId_;
    std::optional<PipelineConfig> shownConfig_;
    StatusDot* dot_;
    QLabel* name_;
    QLabel* path_;
    QHBoxLayout* pipelineRow_;
    QWidget* pipeline_ = nullptr;
    QWidget* processedColumn_ = nullptr;
    QLabel* processed_;
    QLabel* errorIcon_;
    QLabel* pill_;
    CardIconButton* edit_;
    CardIconButton* pause_;
    CardIconButton* resume_;
    QWidget* toggleGap_;
    CardIconButton* delete_;
    QWidget* warning_;
    QLabel* warningText_;
    QPushButton* fix_;
};

}  // namespace fenwa
