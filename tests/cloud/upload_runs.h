#pragma once

// Running uploads and connection tests to their end in the cloud tests, and the files they send.

#include "await.h"
#include "cloud/cloud_uploader.h"
#include "core/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace fenwa::test {

inline QString fileSha256(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

inline QString randomFile(const QTemporaryDir& dir, const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        left -= f.write(block.constData(), qMin<qint64>(left, block.size()));
    }
    return path;
}

struct Outcome {
    QList<UploadProgress> events;
    QString error;
};

// Reads the upload's stream to its end, then disposes the uploader.
inline Outcome runUpload(const std::shared_ptr<CloudUploader>& uploader, const QString& local, const QString& remote) {
    Outcome o;
    try {
        runTask(uploader->upload(local, remote).drain([&](const UploadProgress& p) { o.events.append(p); }));
    } catch (const std::exception& e) {
        o.error = errorText(e);
    }
    runTask(uploader->dispose());
    return o;
}

// The connection test's failure text (empty on success), then disposes the uploader.
inline QString testError(const std::shared_ptr<CloudUploader>& uploader) {
    QString error;
    try {
        runTask(uploader->testConnection());
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    runTask(uploader->dispose());
    return error;
}

}  // namespace fenwa::test
