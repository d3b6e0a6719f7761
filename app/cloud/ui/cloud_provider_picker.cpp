/*
 * Configures a searchable select whose value is a provider or none. The public constructor wraps
 * the caller's Choice in a shared_ptr, and configFor hands that pointer to the lambdas that the
 * base class calls later. Those lambdas read the Choice when they run, so what setChoice writes
 * reaches widgets built afterwards. A pick goes out through the change action and is not written
 * back to the Choice here; the owner answers with setChoice when the selection or the dot has to
 * follow.
 */
#include "cloud/ui/cloud_provider_picker.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "cloud/accounts/cloud_providers.h"
#include "model/navigation_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

namespace fenwa {

namespace {

// The 6 px dot before the closed field's text.
class ConfiguredDot : public QWidget {
public:
    explicit ConfiguredDot(bool configured) : configured_(configured) { setFixedSize(6, 6); }
    QSize sizeHint() const override { return {6, 6}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& t = currentTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Unconfigured is the muted text colour at 40% opacity, so the dot recedes instead of
        // looking like an error.
        p.setBrush(configured_ ? t.colors.success : withAlpha(t.mutedText(), 0.40));
        p.drawEllipse(QRectF(0, 0, 6, 6));
    }

private:
    bool configured_;
};

std::vector<std::optional<CloudProviderType>> pickerOptions() {
    // The empty option comes first and stands for "No upload"; the providers follow in the order
    // of cloudProviders().
    std::vector<std::optional<CloudProviderType>> options{std::nullopt};
    for (const CloudProviderInfo& p : cloudProviders()) options.push_back(p.type);
    return options;
}

}  // namespace

QString providerOptionLabel(const std::optional<CloudProviderType>& provider) {
    return provider ? label(*provider) : QStringLiteral("No upload");
}

// Runs while the base class is still waiting for its constructor argument, so `self` may only be
// captured here, not used. The container is captured by reference and must outlive the picker.
CloudProviderPicker::Config CloudProviderPicker::configFor(ProviderContainer& container,
                                                           const std::shared_ptr<Choice>& choice,
                                                           CloudProviderPicker* self, ChangeAction onChange) {
    Config c;
    c.items = pickerOptions();
    c.labelOf = providerOptionLabel;
    c.onChanged = [onChange = std::move(onChange)](const std::optional<CloudProviderType>& provider) {
        if (onChange) onChange(provider);
    };
    // Ignores the value passed in: the colour comes from the shared Choice, so selectedConfigured
    // has to describe the same provider as `selected`.
    c.leadingBuilder = [choice](const std::optional<std::optional<CloudProviderType>>&) -> QWidget* {
        return new ConfiguredDot(choice->selectedConfigured);
    };
    c.extraEntries = [choice, self, &container]() -> std::vector<QWidget*> {
        // One configured provider is enough to drop the setup entry, whichever provider is
        // selected.
        if (!choice->configured.empty()) return {};
        const AppTheme& t = currentTheme();
        auto* entry = new QPushButton(QStringLiteral("Set up cloud provider…"));
        entry->setProperty("kind", QStringLiteral("text"));
        entry->setIcon(makeIcon(icons::solid(0xF013), 13, t.scheme.primary));
        entry->setProperty("menuEntry", true);
        // Guards the click against a picker that is gone by then; the navigation to Settings still
        // happens.
        QPointer<CloudProviderPicker> picker(self);
        QObject::connect(entry, &QPushButton::clicked, entry, [picker, &container] {
            if (picker) picker->close();
            container.notifier(appNavProvider).set(AppNav::settings);
        });
        auto* divider = new QFrame;
        divider->setProperty("hairline", true);
        divider->setFixedHeight(1);
        return {entry, divider};
    };
    c.options.pill = true;
    return c;
}

CloudProviderPicker::CloudProviderPicker(ProviderContainer& container, Choice choice, ChangeAction onChange,
                                         QWidget* parent)
    : CloudProviderPicker(container, std::make_shared<Choice>(std::move(choice)), std::move(onChange), parent) {}

// The base is initialised before choice_, so configFor copies the pointer into its lambdas before
// it is moved into the member.
CloudProviderPicker::CloudProviderPicker(ProviderContainer& container, std::shared_ptr<Choice> choice,
                                         ChangeAction onChange, QWidget* parent)
    : SearchableSelect(configFor(container, choice, this, std::move(onChange)), parent), choice_(std::move(choice)) {
    setValue(choice_->selected);
}

// Assigns into the shared object instead of replacing the pointer, because the lambdas hold that
// same object. This comes before setValue, so a dot built during that call already reads the new
// selectedConfigured.
void CloudProviderPicker::setChoice(Choice choice) {
    *choice_ = std::move(choice);
    setValue(choice_->selected);
}

}  // namespace fenwa
