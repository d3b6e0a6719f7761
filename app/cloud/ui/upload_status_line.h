#pragma once

// The cloud step's status area: one display picked from the cloud state.

#include <QString>
#include <QWidget>

#include <optional>

#include "cloud/accounts/cloud_state.h"

class QProgressBar;
class QVBoxLayout;

namespace fenwa {

class ElidedLabel;
class ProviderContainer;

enum class UploadDisplay { nothing, credentialsNeeded, ready, testing, progress, done, error };

UploadDisplay uploadDisplayFor(const CloudState& state);
// "File 4 / 4 · 99%" for a folder, "50%  uploading…" for a file.
QString uploadProgressLine(bool folder, int fileCount, int filesDone, double progress);
// The first line of a done card: the remote path, or "12 files → backups" for a folder.
QString uploadDoneLine(const UploadResult& result);

class UploadProgressCard : public QWidget {
public:
    UploadProgressCard(bool folder, int fileCount, int filesDone, double progress, QWidget* parent = nullptr);
    // New figures for the same upload; the elapsed time keeps running.
    void setProgress(bool folder, int fileCount, int filesDone, double progress);
    QString line() const;
    int barValue() const;  // 0 to 1000

private:
    void restyle();
    QProgressBar* bar_;
    ElidedLabel* line_;
};

class UploadDoneCard : public QWidget {
public:
    explicit UploadDoneCard(const std::optional<UploadResult>& result, QWidget* parent = nullptr);
};

class UploadStatusLine : public QWidget {
public:
    explicit UploadStatusLine(ProviderContainer& container, QWidget* parent = nullptr);
    UploadDisplay display() const { return display_; }
    // The card shown while uploading, else null.
    UploadProgressCard* progressCard() const { return progressCard_; }

private:
    void rebuild(const CloudState& state);

    QVBoxLayout* layout_ = nullptr;
    UploadProgressCard* progressCard_ = nullptr;
    UploadDisplay display_ = UploadDisplay::nothing;
    std::optional<CloudState> shown_;
};

}  // namespace fenwa
