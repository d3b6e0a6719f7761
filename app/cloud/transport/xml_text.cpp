#include "cloud/transport/xml_text.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace fenwa {

std::optional<QString> xmlFirstElementText(const QString& xml, const QString& name) {
    QXmlStreamReader reader(xml);
    std::optional<QString> found;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!found && reader.isStartElement() && reader.name() == name) {
            found = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    if (reader.hasError()) return std::nullopt;
    return found.value_or(QString());
}

QString firstTagMatch(const QString& text, const QString& tag) {
    const QString t = QRegularExpression::escape(tag);
    const QRegularExpression re(QStringLiteral("<%1>(.*?)</%1>").arg(t));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace fenwa
