#pragma once

// How each credential field of the profile editor is rendered, and the inputs themselves.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "cloud/accounts/cloud_providers.h"
#include "cloud/accounts/credential_field.h"
#include "model/enums.h"

class QLabel;
class QToolButton;

namespace fenwa {

enum class CredentialInputKind {
    masked,            // a stored secret, shown masked until "Change"
    browseTarget,      // bucket or container name with a browse button
    text,              // one plain line
    obscured,          // one line, typed characters hidden
    multiline,         // 4 to 8 lines
    select,            // a short list of options
    searchableSelect,  // more than 8 options, with a search box
};

// Whether a field shows its stored value masked: secrets and the S3 access key and the service
// account JSON, when editing, not being changed and not empty.
bool isMaskedSecretKey(const CredentialField& field);
CredentialInputKind credentialInputKind(CloudProviderType provider, const CredentialField& field, bool editing,
                                        bool changing, const QString& text);

// The provider's field that can list what the credentials reach, when `key` is that field.
const BrowseTarget* browseTargetFor(CloudProviderType provider, const QString& key);

// "Label *" for a required field.
QString fieldCaption(const CredentialField& field);

// One line or several lines of text behind one interface, so the editor reads every field alike.
class CredentialTextInput : public QWidget {
public:
    CredentialTextInput(const CredentialField& field, CredentialInputKind kind, const QString& text,
                        QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    QWidget* editor() const;
    // Called on every change of the text.
    std::function<void()> onEdited;
    // Puts a widget (the browse button) at the input's right end.
    void setSuffix(QWidget* suffix);
    // Says under the input why its value cannot be used; none hides the sentence.
    void setProblem(const std::optional<QString>& problem);

private:
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* lines_ = nullptr;
    QWidget* suffixHost_ = nullptr;
    QLabel* problem_ = nullptr;
};

}  // namespace fenwa
