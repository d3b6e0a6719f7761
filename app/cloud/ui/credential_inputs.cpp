/*
 * Decides how a credential field is presented and builds the text inputs for it. The kind comes
 * from the field's flags, its provider and the editing state; the input then creates either a
 * one-line or a multi-line editor and hides that difference behind shared accessors. Text changes
 * reach the owner through one callback, while problems and a suffix widget fill places that stay
 * hidden until used.
 */
#include "cloud/ui/credential_inputs.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/screen_parts.h"

namespace fenwa {

bool isMaskedSecretKey(const CredentialField& field) {
    return field.secret || field.key == u"accessKey" || field.key == u"serviceAccountJson";
}

// The order of the tests decides. A stored secret is masked first; once it is being changed, or if
// its text is empty, the same field falls through to an ordinary input. Browse targets win over
// options, and multiline wins over secret, so a multi-line secret is typed in plain view. Eight
// options give a plain select, nine the searchable one.
CredentialInputKind credentialInputKind(CloudProviderType provider, const CredentialField& field, bool editing,
                                        bool changing, const QString& text) {
    if (editing && isMaskedSecretKey(field) && !changing && !text.isEmpty()) return CredentialInputKind::masked;
    if (browseTargetFor(provider, field.key)) return CredentialInputKind::browseTarget;
    if (field.options)
        return field.options->size() > 8 ? CredentialInputKind::searchableSelect : CredentialInputKind::select;
    if (field.multiline) return CredentialInputKind::multiline;
    if (field.secret) return CredentialInputKind::obscured;
    return CredentialInputKind::text;
}

// The result points into the provider's own entry, so the caller does not own it. It is null both
// when the provider has nothing to browse and when another key is asked for.
const BrowseTarget* browseTargetFor(CloudProviderType provider, const QString& key) {
    const std::optional<BrowseTarget>& browse = cloudProvider(provider).browse;
    return browse && browse->key == key ? &*browse : nullptr;
}

QString fieldCaption(const CredentialField& field) {
    return field.required ? field.label + QStringLiteral(" *") : field.label;
}

CredentialTextInput::CredentialTextInput(const CredentialField& field, CredentialInputKind kind, const QString& text,
                                         QWidget* parent)
    : QWidget(parent) {
    const AppTheme& t = currentTheme();
    const QString caption = fieldCaption(field);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(textLabel(caption, t.text.labelSmall, t.mutedText()));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Exactly one of the two editors is created here and the other pointer stays null; the
    // accessors below choose by testing the one-line pointer.
    if (kind == CredentialInputKind::multiline) {
        lines_ = new QPlainTextEdit;
        lines_->setPlainText(text);
        lines_->setPlaceholderText(field.hint);
        // Tab moves on to the next field instead of being typed into the value.
        lines_->setTabChangesFocus(true);
        lines_->setAccessibleName(caption);
        // Four to eight lines of the editor's font plus 12 pixels: a line spacing of 16 gives
        // heights from 76 to 140.
        const int line = QFontMetrics(lines_->font()).lineSpacing();
        lines_->setMinimumHeight(line * 4 + 12);
        lines_->setMaximumHeight(line * 8 + 12);
        connect(lines_, &QPlainTextEdit::textChanged, this, [this] {
            if (onEdited) onEdited();
        });
        row->addWidget(lines_, 1);
    } else {
        line_ = new QLineEdit(text);
        if (kind != CredentialInputKind::browseTarget) line_->setPlaceholderText(field.hint);
        line_->setAccessibleName(caption);
        if (kind == CredentialInputKind::obscured) {
            line_->setEchoMode(QLineEdit::Password);
            // A field takes its password character when it is made or its own sheet changes, not
            // from a rule of the application's sheet that matches it later.
            line_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
            line_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData |
                                       Qt::ImhNoAutoUppercase);
        }
        // The initial text was set before this connection, so building the input reports no edit.
        // A later setText that changes the text does report one, since textChanged also covers
        // changes made by code.
        connect(line_, &QLineEdit::textChanged, this, [this] {
            if (onEdited) onEdited();
        });
        row->addWidget(line_, 1);
    }
    suffixHost_ = new QWidget;
    auto* suffixLayout = new QHBoxLayout(suffixHost_);
    suffixLayout->setContentsMargins(0, 0, 0, 0);
    suffixHost_->hide();
    row->addWidget(suffixHost_);
    column->addLayout(row);
    problem_ = textLabel(QString(), t.text.bodySmall, t.scheme.error);
    problem_->setWordWrap(true);
    problem_->hide();
    column->addWidget(problem_);
}

QString CredentialTextInput::text() const { return line_ ? line_->text() : lines_->toPlainText(); }

void CredentialTextInput::setText(const QString& text) {
    if (line_) line_->setText(text);
    else lines_->setPlainText(text);
}

QWidget* CredentialTextInput::editor() const { return line_ ? static_cast<QWidget*>(line_) : lines_; }

// The sentence is also set as the editor's accessible description, so assistive tools can read it
// from the focused input; passing none clears both.
void CredentialTextInput::setProblem(const std::optional<QString>& problem) {
    problem_->setText(problem.value_or(QString()));
    problem_->setVisible(problem.has_value());
    editor()->setAccessibleDescription(problem.value_or(QString()));
}

void CredentialTextInput::setSuffix(QWidget* suffix) {
    suffixHost_->layout()->addWidget(suffix);
    suffixHost_->show();
}

}  // namespace fenwa
