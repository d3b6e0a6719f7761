#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace fenwa {

// The extensions the convert step takes (without dots); a file without extension is taken too.
const QStringList& convertibleExtensions();

// Why the convert step cannot take the file, or none when it can.
std::optional<QString> unsupportedInputMessage(const QString& path);

}  // namespace fenwa
