/*
 * Percent-encodes text byte by byte over its UTF-8 form, with one shared encoder behind the
 * strict, component and path variants, the last of which keeps the slashes.
 */
#include "cloud/remote_path.h"

#include "core/errors.h"

#include <QStringList>

#include <cstring>

namespace fenwa {

namespace {

QByteArray encode(const QString& text, const char* alsoKeep) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        // strchr() also matches the terminating zero, so without the `u != 0` test a NUL would be
        // kept instead of becoming "%00".
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                          u == '_' || u == '.' || u == '~' || (u != 0 && std::strchr(alsoKeep, c) != nullptr);
        if (keep) {
            out += c;
        } else {
            out += '%';
            // High half first: "é" is the bytes C3 A9 and gives "%C3%A9".
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    return out;
}

}  // namespace

QByteArray percentEncodeUnreserved(const QString& text) { return encode(text, ""); }

QByteArray percentEncodeComponent(const QString& text) { return encode(text, "!*'()"); }

QByteArray encodeRemotePath(const QString& remotePath) {
    const QStringList segments = remotePath.split(QLatin1Char('/'));
    QByteArray out;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& s = segments[i];
        if (s == QLatin1String(".") || s == QLatin1String(".."))
            throw Exception(QStringLiteral("Remote path \"%1\" has a \".\" or \"..\" segment").arg(remotePath));
        // Empty segments keep their slashes: "/a b//c" gives "/a%20b//c".
        if (i > 0) out += '/';
        out += percentEncodeUnreserved(s);
    }
    return out;
}

}  // namespace fenwa
