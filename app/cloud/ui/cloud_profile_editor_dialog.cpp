#include "cloud/ui/cloud_profile_editor_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "cloud/accounts/cloud_providers.h"
#include "cloud/ui/bucket_picker_dialog.h"
#include "cloud/ui/credential_inputs.h"
#include "cloud/ui/masked_secret_field.h"
#include "cloud/ui/provider_icons.h"
#include "cloud/ui/provider_setup_guide.h"
#include "core/later_turn.h"
#include "core/signal_wait.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/box_layout.h"
#include "widgets/busy_spinner.h"
#include "widgets/elided_label.h"
#include "widgets/screen_parts.h"
#include "widgets/searchable_select.h"

namespace fenwa {

namespace {

const char* const kNotice =
    "Encrypted in your OS keychain (Secure Enclave / TPM where available) — never sent to Fenwa servers.";

// Shows a spinner in place of the button's label while `busy`; the button keeps its width and name.
void showBusy(QPushButton* button, bool busy, const QString& label, const QColor& color) {
    auto* spinner = button->findChild<BusySpinner*>();
    if (!spinner && busy) {
        spinner = new BusySpinner(14, color, label, button);
    }
    if (busy) {
        if (!button->text().isEmpty()) button->setFixedWidth(button->sizeHint().width());
        button->setText(QString());
        spinner->move((button->width() - spinner->width()) / 2, (button->height() - spinner->height()) / 2);
        spinner->show();
    } else {
        if (spinner) spinner->hide();
        button->setText(label);
        button->setMinimumWidth(0);
        button->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    button->setAccessibleName(label);
}

}  // namespace

QWidget* keychainNoticeBox() {
    const AppTheme& t = currentTheme();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("keychainNotice"));
    box->setAttribute(Qt::WA_StyledBackground);
    QColor fill = t.colors.accent;
    fill.setAlphaF(0.10);
    QColor border = t.colors.accent;
    border.setAlphaF(0.30);
    box->setStyleSheet(QStringLiteral("#keychainNotice { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->addWidget(iconLabel(icons::solid(0xF023), t.colors.accent, 13), 0, Qt::AlignTop);
    QLabel* text = textLabel(QString::fromUtf8(kNotice), t.text.bodySmall, t.scheme.onSurface);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return box;
}

CloudProfileEditorDialog::CloudProfileEditorDialog(ProviderContainer& container, CloudProviderType provider,
                                                   std::optional<CloudProfile> profile, QWidget* parent)
    : QDialog(parent), container_(container) {
    const AppTheme& t = currentTheme();
    session_ = new ProfileEditorSession(container, provider, profile, this);
    values_ = initialFieldValues(session_->fields(), profile);
    editing_ = profile.has_value();
    const QString title = profile ? QStringLiteral("Edit \"") + profile->name + QStringLiteral("\"")
                                  : QStringLiteral("Add ") + label(provider) + QStringLiteral(" Profile");
    setWindowTitle(title);
    setModal(true);

    auto* mark = new QLabel;
    mark->setPixmap(providerBrandIcon(provider, 18, providerAccentColor(provider), devicePixelRatioF()));
    column({rowOf({mark, textLabel(title, t.text.titleMedium, t.scheme.onSurface)}), grow(form(provider, profile)), actions()})
        .margins(20, 18, 20, 14)
        .spacing(12)
        .on(this);

    rebuildFields();
    present(session_->state());
    watch(this, *session_, [this](const ProfileEditorState& s) { present(s); });
}

// The scrolling form: the notice, the name, the set-up guide, the sign-in card, the credential
// fields and the test's result.
QWidget* CloudProfileEditorDialog::form(CloudProviderType provider, const std::optional<CloudProfile>& profile) {
    const AppTheme& t = currentTheme();
    name_ = new QLineEdit(profile ? profile->name : QString());
    name_->setPlaceholderText(QStringLiteral("e.g. Dev, Prod, Staging"));
    name_->setAccessibleName(QStringLiteral("Profile name *"));

    guideToggle_ = new QPushButton;
    guideToggle_->setFlat(true);
    guideToggle_->setProperty("kind", QStringLiteral("text"));
    guideToggle_->setCursor(Qt::PointingHandCursor);
    connect(guideToggle_, &QPushButton::clicked, this, [this] { session_->toggleGuide(); });
    guideArea_ = new ProviderSetupGuide(provider, label(provider));
    guideArea_->setMaximumHeight(0);
    guideArea_->hide();
    guideAnim_ = new QVariantAnimation(this);
    guideAnim_->setDuration(200);
    guideAnim_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(guideAnim_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { guideArea_->setMaximumHeight(v.toInt()); });
    connect(guideAnim_, &QVariantAnimation::finished, this, [this] {
        if (!session_->state().showGuide) guideArea_->hide();
    });

    if (cloudProvider(provider).signIn) driveCard_ = column({}).margins(0).widget();
    const Box fields = column({}).margins(0).spacing(12);
    fieldsLayout_ = fields.layout();

    resultIcon_ = new QLabel;
    resultText_ = new QLabel;
    resultText_->setWordWrap(true);
    resultText_->setTextFormat(Qt::PlainText);
    resultBox_ = row({align(resultIcon_, Qt::AlignTop), grow(resultText_)}).margins(10, 8, 10, 8).widget();
    resultBox_->setObjectName(QStringLiteral("testResultBox"));
    resultBox_->setAttribute(Qt::WA_StyledBackground);
    resultBox_->hide();

    QWidget* content =
        column({keychainNoticeBox(), columnOf({textLabel(QStringLiteral("Profile name *"), t.text.labelSmall, t.mutedText()), name_}, 4),
                align(guideToggle_, Qt::AlignLeft), guideArea_, driveCard_, fields.widget(), resultBox_, stretch()})
            .margins(0, 0, 8, 0)
            .spacing(12)
            .widget();
    content->setFixedWidth(440);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(content);
    scroll_->setMinimumWidth(460);
    scroll_->setMinimumHeight(520);
    return scroll_;
}

// "Test connection" over its error, then "Cancel" and the save button at the right.
Box CloudProfileEditorDialog::actions() {
    testButton_ = new QPushButton(QStringLiteral("Test connection"));
    testButton_->setAutoDefault(false);
    connect(testButton_, &QPushButton::clicked, this, [this] { session_->test(values_); });
    errorLabel_ = new QLabel;
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(currentTheme().scheme.error.name()));
    errorLabel_->hide();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    saveButton_ = new QPushButton(editing_ ? QStringLiteral("Save profile") : QStringLiteral("Add profile"));
    saveButton_->setProperty("kind", QStringLiteral("filled"));
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, [this] { session_->save(name_->text(), values_); });
    return row({column({align(testButton_, Qt::AlignLeft), errorLabel_}).spacing(2), stretch(), cancel, saveButton_});
}

void CloudProfileEditorDialog::done(int result) {
    session_->end();
    QDialog::done(result);
}

bool CloudProfileEditorDialog::setValue(const QString& key, const QString& text) {
    const bool changed = values_.value(key) != text;
    values_[key] = text;
    if (auto* input = dynamic_cast<CredentialTextInput*>(inputs_.value(key).data())) {
        if (input->text() != text) input->setText(text);
    } else if (auto* select = dynamic_cast<SearchableSelect<QString>*>(inputs_.value(key).data())) {
        select->setValue(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    }
    return changed;
}

void CloudProfileEditorDialog::refreshBrowseButtons() {
    for (auto it = browseButtons_.begin(); it != browseButtons_.end(); ++it) {
        QPushButton* button = it.value();
        if (!button) continue;
        const auto target = browseTargetFor(session_->provider(), it.key());
        bool ready = true;
        for (const QString& k : target->readyKeys) ready = ready && !values_.value(k).trimmed().isEmpty();
        const bool browsing = session_->state().browsing;
        button->setEnabled(ready && !browsing);
        button->setToolTip(ready ? target->readyTip : target->notReadyTip);
        button->setAccessibleDescription(button->toolTip());
        button->setIcon(makeIcon(icons::solid(0xF07C), 13, currentTheme().mutedText()));
        button->setVisible(!browsing);
        if (auto* spinner = browseSpinners_.value(it.key()).data()) spinner->setVisible(browsing);
    }
}

void CloudProfileEditorDialog::rebuildFields() {
    clearLayout(fieldsLayout_, TakenWidgets::hideAndDeleteLater);
    inputs_.clear();
    browseButtons_.clear();
    browseSpinners_.clear();
    const AppTheme& t = currentTheme();
    const ProfileEditorState& s = session_->state();
    const CloudProviderType provider = session_->provider();
    for (const CredentialField& field : session_->fields()) {
        const QString key = field.key;
        const CredentialInputKind kind =
            credentialInputKind(provider, field, session_->editing(), s.changingSecrets.count(key) > 0, values_.value(key));
        switch (kind) {
        case CredentialInputKind::masked: {
            auto* masked = new MaskedSecretField(key, field.label, field.required, values_.value(key), [this, key] {
                values_[key].clear();
                session_->changeSecret(key);
            });
            fieldsLayout_->addWidget(masked);
            break;
        }
        case CredentialInputKind::select:
        case CredentialInputKind::searchableSelect: {
            auto* block = new QWidget;
            auto* layout = new QVBoxLayout(block);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(4);
            layout->addWidget(textLabel(fieldCaption(field), t.text.labelSmall, t.mutedText()));
            SearchableSelect<QString>::Config config;
            config.items = std::vector<QString>(field.options->begin(), field.options->end());
            config.labelOf = [](const QString& o) { return o; };
            if (!values_.value(key).isEmpty()) config.value = values_.value(key);
            config.options.placeholder = field.label;
            config.options.searchable = kind == CredentialInputKind::searchableSelect;
            config.onChanged = [this, key](const QString& option) {
                setValue(key, option);
                session_->credentialsEdited();
            };
            auto* select = new SearchableSelect<QString>(std::move(config));
            select->setAccessibleName(fieldCaption(field));
            layout->addWidget(select);
            inputs_[key] = select;
            fieldsLayout_->addWidget(block);
            break;
        }
        default: {
            auto* input = new CredentialTextInput(field, kind, values_.value(key));
            input->setProblem(fieldProblem(provider, key, values_.value(key)));
            input->onEdited = [this, input, key, provider] {
                values_[key] = input->text();
                input->setProblem(fieldProblem(provider, key, input->text()));
                session_->credentialsEdited();
                refreshBrowseButtons();
            };
            if (kind == CredentialInputKind::browseTarget) {
                auto* browse = new QPushButton;
                browse->setAccessibleName(QStringLiteral("Browse"));
                browse->setCursor(Qt::PointingHandCursor);
                browse->setFixedWidth(40);
                connect(browse, &QPushButton::clicked, this, [this, key] { runBrowse(key); });
                auto* spinner = new BusySpinner(16, t.scheme.primary, QStringLiteral("Listing…"));
                spinner->hide();
                auto* suffix = rowOf({browse, spinner}, false, 0);
                input->setSuffix(suffix);
                browseButtons_[key] = browse;
                browseSpinners_[key] = spinner;
            }
            inputs_[key] = input;
            fieldsLayout_->addWidget(input);
            break;
        }
        }
    }
    refreshBrowseButtons();
}

QCoro::Task<void> CloudProfileEditorDialog::runBrowse(QString key) {
    QPointer<CloudProfileEditorDialog> self(this);
    auto pick = [self](QStringList names, QString noun) -> QCoro::Task<std::optional<QString>> {
        if (!self) co_return std::nullopt;
        // Read before the picker goes: deleted on close, its choice would be lost.
        QPointer<BucketPickerDialog> picker = new BucketPickerDialog(names, noun, self);
        SignalWait finished(picker.data(), &QDialog::finished);
        picker->open();
        co_await finished;
        if (!picker) co_return std::nullopt;
        const std::optional<QString> chosen = picker->chosen();
        picker->deleteLater();
        co_return chosen;
    };
    auto apply = [self](QString k, QString text) { return self && self->isVisible() && self->setValue(k, text); };
    QCoro::Task<void> browsing = session_->browse(key, values_, pick, apply);
    co_await browsing;
}

void CloudProfileEditorDialog::present(const ProfileEditorState& s) {
    const AppTheme& t = currentTheme();
    const bool rebuild = s.changingSecrets != shown_.changingSecrets;
    const bool guideChanged = s.showGuide != shown_.showGuide;
    shown_ = s;
    if (rebuild) rebuildFields();
    refreshBrowseButtons();

    guideToggle_->setText(s.showGuide ? QStringLiteral("Hide setup guide") : QStringLiteral("How to get credentials"));
    guideToggle_->setIcon(makeIcon(s.showGuide ? icons::solid(0xF077) : icons::regular(0xF059), 13, t.scheme.primary));
    if (guideChanged) {
        guideArea_->show();
        const int full = guideArea_->sizeHint().height();
        guideAnim_->stop();
        guideAnim_->setStartValue(guideArea_->maximumHeight());
        guideAnim_->setEndValue(s.showGuide ? full : 0);
        if (reducedMotion()) {
            guideArea_->setMaximumHeight(s.showGuide ? full : 0);
            guideArea_->setVisible(s.showGuide);
        } else {
            guideAnim_->start();
        }
    }

    if (driveCard_) {
        clearLayout(driveCard_->layout(), TakenWidgets::hideAndDeleteLater);
        const InteractiveSignIn& signIn = *cloudProvider(session_->provider()).signIn;
        const QColor accent = providerAccentColor(session_->provider());
        if (session_->driveConnected()) {
            const QString email = s.driveTokens.value(signIn.accountKey);
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("driveConnected"));
            box->setAttribute(Qt::WA_StyledBackground);
            QColor fill = t.colors.success;
            fill.setAlphaF(0.10);
            box->setStyleSheet(QStringLiteral("#driveConnected { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                   .arg(fill.name(QColor::HexArgb), t.colors.success.name()));
            auto* row = new QHBoxLayout(box);
            row->setContentsMargins(10, 6, 6, 6);
            row->addWidget(iconLabel(icons::solid(0xF058), t.colors.success, 14));
            auto* connectedText =
                new ElidedLabel(email.isEmpty() ? signIn.connectedLabel : QStringLiteral("Connected as ") + email);
            styleText(connectedText, t.text.bodySmall, t.colors.success);
            row->addWidget(connectedText, 1);
            QPushButton* reconnect = textButton(QStringLiteral("Reconnect"), [this] { session_->connectDrive(); });
            reconnect->setEnabled(!s.connectingDrive);
            row->addWidget(reconnect);
            driveCard_->layout()->addWidget(box);
        } else {
            auto* connectButton =
                new QPushButton(s.connectingDrive ? QStringLiteral("Opening browser…") : signIn.connectLabel);
            connectButton->setEnabled(!s.connectingDrive);
            connectButton->setAccessibleName(connectButton->text());
            connectButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                                        "border-radius: 6px; padding: 8px; font-weight: 600; }"
                                                        "QPushButton:disabled { background: %2; color: white; }")
                                             .arg(accent.name(), withAlpha(accent, 0.70).name(QColor::HexArgb)));
            if (s.connectingDrive) {
                connectButton->setIcon(QIcon());
                auto* spinner = new BusySpinner(14, Qt::white, QStringLiteral("Opening browser…"), connectButton);
                spinner->move(10, 9);
                spinner->show();
            }
            connect(connectButton, &QPushButton::clicked, this, [this] { session_->connectDrive(); });
            driveCard_->layout()->addWidget(connectButton);
        }
    }

    const bool newResult = s.testResult != resultText_->property("shown").toString();
    resultText_->setProperty("shown", s.testResult);
    resultBox_->setVisible(!s.testResult.isEmpty());
    if (!s.testResult.isEmpty()) {
        const bool passed = s.testResult.startsWith(QStringLiteral("✓"));
        const QColor colour = passed ? t.colors.success : t.scheme.error;
        QColor fill = colour;
        fill.setAlphaF(0.10);
        resultBox_->setStyleSheet(QStringLiteral("#testResultBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                      .arg(fill.name(QColor::HexArgb), colour.name()));
        resultIcon_->setPixmap(iconPixmap(passed ? icons::solid(0xF058) : icons::solid(0xF06A), 14, colour,
                                          devicePixelRatioF()));
        resultText_->setText(s.testResult.size() > 2 ? s.testResult.mid(2) : s.testResult);
        resultText_->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        resultText_->setAccessibleName(resultText_->text());
        // A new answer is brought into view below the inputs.
        if (newResult)
            inLaterTurn(resultBox_, [this] { scroll_->ensureWidgetVisible(resultBox_); });
    }

    const bool testing = s.phase == FormPhase::testing;
    testButton_->setEnabled(!testing);
    showBusy(testButton_, testing, QStringLiteral("Test connection"), t.scheme.primary);
    errorLabel_->setText(s.errorText);
    errorLabel_->setVisible(!s.errorText.isEmpty());
    saveButton_->setEnabled(s.phase != FormPhase::saving);
    showBusy(saveButton_, s.phase == FormPhase::saving, editing_ ? QStringLiteral("Save profile") : QStringLiteral("Add profile"),
             t.scheme.onPrimary);
    if (s.closed && isVisible()) accept();
}

QCoro::Task<void> showCloudProfileEditor(QWidget* parent, ProviderContainer& container, CloudProviderType provider,
                                         std::optional<CloudProfile> profile) {
    if (parent && !parent->isVisible()) co_return;
    // Deleted after the wait resumes: deleted on close, it would be gone before its queued
    // `finished` arrives, and a wait whose sender is gone never resumes.
    QPointer<CloudProfileEditorDialog> dialog = new CloudProfileEditorDialog(container, provider, std::move(profile), parent);
    SignalWait finished(dialog.data(), &QDialog::finished);
    dialog->open();
    co_await finished;
    if (dialog) dialog->deleteLater();
}

}  // namespace fenwa
