#pragma once

#include <QString>

#include <optional>

namespace fenwa {

// The text of the first element named `name` anywhere in a well-formed XML document: empty when
// there is no such element; std::nullopt when the document is not well-formed.
std::optional<QString> xmlFirstElementText(const QString& xml, const QString& name);
// Group 1 of the first match of "<tag>(.*?)</tag>" (not spanning lines), or empty.
QString firstTagMatch(const QString& text, const QString& tag);

}  // namespace fenwa
