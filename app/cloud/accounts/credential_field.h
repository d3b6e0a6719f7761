#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace fenwa {

// One input of a credential form; `key` names the value in CloudProfile::creds.
struct CredentialField {
    QString key;
    QString label;
    QString hint;  // placeholder, possibly empty
    bool required = false;
    bool secret = false;     // the input hides what is typed
    bool multiline = false;
    std::optional<QStringList> options;  // a fixed choice in display order; the first is offered
    // Why a value cannot be used, shown under the input; none for a usable value.
    std::optional<QString> (*problem)(const QString& value) = nullptr;

    bool operator==(const CredentialField&) const = default;
};

}  // namespace fenwa
