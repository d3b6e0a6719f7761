#pragma once

// The pipeline's upload of one file or one folder through an uploader.
//
//   PipelineUploadJob job{uploader, "backups/2024", onProgress, onFileDone};
//   UploadResult r = co_await uploadFolder(job, folder);

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "cloud/transport/upload_progress.h"

namespace fenwa {

class CloudUploader;

struct PipelineUploadJob {
    std::shared_ptr<CloudUploader> uploader;
    QString remotePath;
    std::function<void(double fraction)> onProgress;
    std::function<void(int filesDone, int fileCount)> onFileDone;
};

// One file under job.remotePath; progress is sent / total of each event. A file that changed while
// it was uploaded throws InputChangedException (core/file_signature.h), here and in uploadFolder.
QCoro::Task<UploadResult> uploadFile(PipelineUploadJob job, QString localPath);

// Every accepted file under the folder (links not followed), one after another, each under the
// remote path joined with its relative path by "/" (an empty remote path adds no prefix; a "\" in
// a file name stays part of the name). Throws "Folder is empty — no files to upload." when none is
// accepted.
QCoro::Task<UploadResult> uploadFolder(PipelineUploadJob job, QString folderPath);

// False for names beginning with "." and for paths through a "__MACOSX" folder.
bool isUploadableFolderEntry(const QString& path);
// Files under the folder (links not followed) that isUploadableFolderEntry accepts, in listing order.
QStringList uploadableFolderFiles(const QString& folder);

}  // namespace fenwa
