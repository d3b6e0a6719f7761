/*
 * Uploads one local file or a whole folder through the job's uploader and reports the remote path,
 * the bytes sent and the time taken. A folder is listed completely first, through runOnWorker,
 * because the total size must be known before progress can be a fraction of it. Its files then go
 * up one at a time. Both coroutines take a file's signature before its upload and compare it once
 * the stream has drained, so a result is returned only for files that stayed unchanged.
 */
#include "cloud/accounts/pipeline_upload.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include "cloud/cloud_uploader.h"
#include "core/errors.h"
#include "core/file_signature.h"
#include "core/worker.h"

namespace fenwa {

namespace {

struct FolderEntry {
    QString path;
    QString key;  // relative path, components joined by "/"
    qint64 size = 0;
};

// Recursive listing without following links, in the file system's order.
std::vector<FolderEntry> listUploadable(const QString& folder) {
    std::vector<FolderEntry> entries;
    const QDir root(folder);
    for (const QString& path : uploadableFolderFiles(folder))
        // On this platform "/" is the only separator: a "\" is part of a name.
        entries.push_back({path, root.relativeFilePath(path), std::max<qint64>(QFileInfo(path).size(), 0)});
    return entries;
}

// An empty prefix must add no "/", or each key would start with one; a prefix that already ends in
// "/" gets no second.
QString joinKey(const QString& prefix, const QString& relative) {
    if (prefix.isEmpty()) return relative;
    return prefix.endsWith(QLatin1Char('/')) ? prefix + relative : prefix + QLatin1Char('/') + relative;
}

}  // namespace

bool isUploadableFolderEntry(const QString& path) {
    // Only the last component is tested for a dot: "a/.env" is refused, but "a/.git/config" is
    // accepted because its own name is "config".
    if (QFileInfo(path).fileName().startsWith(QLatin1Char('.'))) return false;
    return !path.contains(QStringLiteral("/__MACOSX/"));
}

QStringList uploadableFolderFiles(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink() && isUploadableFolderEntry(path)) files << path;
    }
    return files;
}

QCoro::Task<UploadResult> uploadFile(PipelineUploadJob job, QString localPath) {
    QElapsedTimer clock;
    clock.start();
    // A file still being written is uploaded only as far as it was: such an upload is not done.
    const FileSignature before = fileSignature(localPath);
    UploadStream stream = job.uploader->upload(localPath, job.remotePath);
    auto draining = stream.drain([&job](const UploadProgress& p) {
        // An empty file has a total of 0; it reports 0.0 instead of dividing by zero.
        if (job.onProgress) job.onProgress(p.total < 1 ? 0.0 : double(p.sent) / double(p.total));
    });
    co_await draining;
    throwIfChanged(localPath, before);
    co_return UploadResult{job.remotePath, QFileInfo(localPath).size(),
                           std::chrono::microseconds(clock.nsecsElapsed() / 1000), std::nullopt};
}

QCoro::Task<UploadResult> uploadFolder(PipelineUploadJob job, QString folderPath) {
    auto listing = runOnWorker([folderPath] { return listUploadable(folderPath); });
    const std::vector<FolderEntry> entries = co_await listing;
    if (entries.empty()) throw Exception(QStringLiteral("Folder is empty — no files to upload."));
    qint64 total = 0;
    for (const FolderEntry& e : entries) total += e.size;
    QString prefix = job.remotePath;
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    QElapsedTimer clock;
    clock.start();
    qint64 uploaded = 0;
    const int count = int(entries.size());
    for (int i = 0; i < count; ++i) {
        const FolderEntry& e = entries[size_t(i)];
        // Measured again, since the listing may be old by now; this size, not the listed one, is
        // added to `uploaded` below.
        const qint64 size = localFileSize(e.path);  // a file gone meanwhile fails the step
        const FileSignature before = fileSignature(e.path);
        UploadStream stream = job.uploader->upload(e.path, joinKey(prefix, e.key));
        // `uploaded` is captured by value as the bytes of the files already finished. With files
        // of 30 and 70 bytes, 35 bytes into the second gives (30 + 35) / 100 = 0.65. The clamp
        // holds the fraction at 1.0 when files have grown since the total was summed.
        auto draining = stream.drain([&job, uploaded, total](const UploadProgress& p) {
            if (!job.onProgress) return;
            job.onProgress(total < 1 ? 0.0 : std::clamp(double(uploaded + p.sent) / double(total), 0.0, 1.0));
        });
        co_await draining;
        throwIfChanged(e.path, before);
        if (job.onFileDone) job.onFileDone(i + 1, count);
        uploaded += size;
    }
    co_return UploadResult{prefix, uploaded, std::chrono::microseconds(clock.nsecsElapsed() / 1000), count};
}

}  // namespace fenwa
