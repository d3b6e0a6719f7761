#pragma once

#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

#include "theme/icons.h"
#include "widgets/file_dialogs.h"

namespace fenwa {

// Strokes a dashed rounded outline (dash 5, gap 4, corner radius 20) inside the rectangle.
void paintDashedBorder(QPainter& painter, const QRectF& rect, const QColor& color, double strokeWidth);

struct FileDropZoneOptions {
    std::function<void(const QString&)> onFile;
    std::function<void(const QStringList&)> onFiles;  // empty: only onFile is used
    bool allowMultiple = false;
    QString title;
    QString subtitle;
    // Optional, one small line under the subtitle of the compact layout: how to pick, and what the
    // zone takes.
    QString tapHint;
    QString note;
    std::optional<QStringList> allowedExtensions;  // without dots; none means any file
    bool compact = false;
    IconGlyph icon = icons::solid(0xF0EE);  // cloud arrow up
};

// A drop area with a dashed outline: files dropped on it or picked by a click go to the callbacks.
// The click opens the container's file dialog (fileDialogsProvider).
class FileDropZone : public QWidget {
    Q_OBJECT
public:
    FileDropZone(ProviderContainer& container, FileDropZoneOptions options, QWidget* parent = nullptr);
    bool dragOver() const { return dragOver_; }
    bool deliversSeveral() const { return options_.allowMultiple && bool(options_.onFiles); }
    // The file dialog's filter: the allowed extensions, or any file.
    static QString dialogFilter(const std::optional<QStringList>& extensions);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Hands dropped or chosen paths to the callbacks, by the zone's rules.
    void deliver(const QStringList& paths);
    // The tap hint and the note on one line ("Tap to choose a file · Supports common data formats").
    QString hintLine() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setDragOver(bool value);
    void pickFiles();
    FileDropZoneOptions options_;
    std::function<QStringList(QWidget*, const QString&, bool)> pick_;
    bool dragOver_ = false;
    double progress_ = 0;  // 0 at rest, 1 while files are over the zone
    QVariantAnimation anim_;
};

}  // namespace fenwa
