#include "cloud/transport/resumable_session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace fenwa {

qint64 resumableConfirmedBytes(const HttpResponse& answer) {
    static const QRegularExpression re(QStringLiteral("^bytes=0-(\\d{1,18})$"));
    const auto m = re.match(QString::fromLatin1(answer.header("range")).trimmed());
    return m.hasMatch() ? m.captured(1).toLongLong() + 1 : 0;
}

qint64 resumableResourceSize(const HttpResponse& answer) {
    const QJsonValue size = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("size"));
    bool ok = size.isDouble();
    const qint64 n = ok ? qint64(size.toDouble()) : size.toString().toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

}  // namespace fenwa
