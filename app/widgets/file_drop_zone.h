#pragma once

#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

#include "theme/icons.h"

namespace fenwa {

// Strokes a dashed rounded outline (dash 5, gap 4, corner radius 20) inside the rectangle.
void paintDashedBorder(QPainter& painter, const QRectF& rect, const QColor& color, double strokeWidth);

struct FileDropZoneOptions {
    std::function<void(const QString&)> onFile;
    std::function<void(const QStringList&)> onFiles;  // empty: only onFile is used
    bool allowMultiple = false;
    QString title;
    QString subtitle;
    std::optional<QStringList> allowedExtensions;  // without dots; none means any file
    bool compact = false;
    IconGlyph icon = icons::solid(0xF0EE);  // cloud arrow up
};

// A drop area with a dashed outline: files dropped on it or picked by a click go to the callbacks.
class FileDropZone : public QWidget {
    Q_OBJECT
public:
    explicit FileDropZone(FileDropZoneOptions options, QWidget* parent = nullptr);
    bool dragOver() const { return dragOver_; }
    bool deliversSeveral() const { return options_.allowMultiple && bool(options_.onFiles); }
    // The file dialog's filter: the allowed extensions, or any file.
    static QString dialogFilter(const std::optional<QStringList>& extensions);

    // Replaces the platform file dialog (tests): (filter, several) -> chosen paths.
    using PickFiles = std::function<QStringList(QWidget* parent, const QString& filter, bool several)>;
    static void setPickFilesForTesting(PickFiles pick);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Hands dropped or chosen paths to the callbacks, by the zone's rules.
    void deliver(const QStringList& paths);

protected:
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setDragOver(bool value);
    void pickFiles();
    FileDropZoneOptions options_;
    bool dragOver_ = false;
    double progress_ = 0;  // 0 at rest, 1 while files are over the zone
    QVariantAnimation anim_;
};

}  // namespace fenwa
