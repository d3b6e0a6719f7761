#pragma once

// The compress step's two parts: the mode toggle and file choice, progress, the finished file or
// the way back (CompressStepPanel), and the status below them (CompressStepSummary). Both follow
// CompressionState and change it only through CompressionNotifier.

#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "compression/compression_notifier.h"
#include "core/providers.h"
#include "widgets/face_panel.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace fenwa {

class ElapsedTicker;

// The 35 extensions of the card's file dialog, in order.
const QStringList& compressDialogExtensions();

// What the panel shows for a state.
enum class CompressFace { dropZone, chosen, running, done, failed };
CompressFace compressFace(const CompressionState& state);

// The line under the progress bar: "Verifying integrity…", "N% — compressing…" or "Starting…".
QString compressProgressText(const CompressionState& state);

// The four figures of a finished run as (label, value): saved/restored, speed, ratio/expansion, time.
std::vector<std::pair<QString, QString>> compressResultFigures(const CompressionJobResult& result, CompressionOp op);

// The summary's single line for states that show one: "Ready to compress", the error, ...
QString compressSummaryText(const CompressionState& state);

// "Compress" and "Decompress" side by side; the current one is highlighted (animated over 120 ms).
class CompressionModeToggle : public QWidget {
    Q_OBJECT
public:
    CompressionModeToggle(CompressionOp op, std::function<void(CompressionOp)> onChoose, QWidget* parent = nullptr);
    CompressionOp op() const { return op_; }
    void setOp(CompressionOp op);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void restyle();
    void sync();  // the segments' checked states from op_
    CompressionOp op_;
    bool syncing_ = false;
    double position_;  // 0 on Compress, 1 on Decompress
    QVariantAnimation anim_;
    QPushButton* compress_;
    QPushButton* decompress_;
};

// "OpenZL · up to 11× ratio on structured data"
class OpenZlRatioBadge : public QWidget {
    Q_OBJECT
public:
    explicit OpenZlRatioBadge(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void restyle();
    QLabel* text_;
};

class CompressStepPanel : public StateFacePanel<CompressionState> {
    Q_OBJECT
public:
    explicit CompressStepPanel(ProviderContainer& container, QWidget* parent = nullptr);
    // A dropped or picked file: conversion and upload start over, then the file is chosen.
    void takeFile(const QString& path);

protected:
    void fill(QVBoxLayout* body, const CompressionState& state) override;
    void refresh(const CompressionState& state) override;

private:
    ProviderContainer& container_;
    CompressionModeToggle* toggle_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* line_ = nullptr;
};

class CompressStepSummary : public StateFacePanel<CompressionState> {
    Q_OBJECT
public:
    explicit CompressStepSummary(ProviderContainer& container, QWidget* parent = nullptr);

protected:
    void fill(QVBoxLayout* body, const CompressionState& state) override;
    void refresh(const CompressionState& state) override;

private:
    ElapsedTicker* ticker_ = nullptr;
};

}  // namespace fenwa
