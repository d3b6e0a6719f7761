#pragma once

// The provider select of a run's stage strip: "No upload" or a provider, with a dot that says
// whether the chosen provider is configured. With nothing configured the open list starts with
// "Set up cloud provider…", which opens the Settings section.

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "model/enums.h"
#include "widgets/searchable_select.h"

namespace fenwa {

class ProviderContainer;

class CloudProviderPicker : public SearchableSelect<std::optional<CloudProviderType>> {
public:
    struct Choice {
        std::optional<CloudProviderType> selected;  // none: no upload
        bool selectedConfigured = false;
        std::set<CloudProviderType> configured;
    };
    using ChangeAction = std::function<void(std::optional<CloudProviderType>)>;

    CloudProviderPicker(ProviderContainer& container, Choice choice, ChangeAction onChange, QWidget* parent = nullptr);
    void setChoice(Choice choice);
    const Choice& choice() const { return *choice_; }

private:
    CloudProviderPicker(ProviderContainer& container, std::shared_ptr<Choice> choice, ChangeAction onChange,
                        QWidget* parent);
    static Config configFor(ProviderContainer& container, const std::shared_ptr<Choice>& choice,
                            CloudProviderPicker* self, ChangeAction onChange);
    std::shared_ptr<Choice> choice_;  // shared with the builders the base class holds
};

// "No upload" for none, else the provider's label.
QString providerOptionLabel(const std::optional<CloudProviderType>& provider);

}  // namespace fenwa
