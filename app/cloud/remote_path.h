#pragma once

#include <QByteArray>
#include <QString>

namespace fenwa {

// RFC 3986 unreserved characters kept, every other UTF-8 byte as "%XX" (upper-case hex).
QByteArray percentEncodeUnreserved(const QString& text);
// encodeURIComponent: also keeps ! ~ * ' ( ).
QByteArray percentEncodeComponent(const QString& text);
// A remote path encoded segment by segment ("/" kept). Refuses "." and ".." segments, which a
// server or a URL parser would fold away, so the path that is signed is the path that is sent.
QByteArray encodeRemotePath(const QString& remotePath);

}  // namespace fenwa
