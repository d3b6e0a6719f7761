#pragma once

#include <QMap>
#include <QString>

namespace fenwa {

// The stored fields of one credential profile; a missing key reads as empty text.
using CredentialMap = QMap<QString, QString>;

}  // namespace fenwa
