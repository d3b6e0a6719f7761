#include "core/staged_output.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/errors.h"

namespace fenwa {

StagedOutput::StagedOutput(const QString& output) : output_(output) {
    const QFileInfo info(output);
    path_ = info.absolutePath() + QStringLiteral("/.fenwa-") + QUuid::createUuid().toString(QUuid::Id128).left(12) +
            QLatin1Char('-') + info.fileName();
}

StagedOutput::~StagedOutput() {
    if (!landed_) QFile::remove(path_);
}

void StagedOutput::land() {
    if (std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(output_).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(path_);
        throw Exception(QStringLiteral("Cannot write ") + output_ + QStringLiteral(": ") + reason);
    }
    landed_ = true;
}

}  // namespace fenwa
