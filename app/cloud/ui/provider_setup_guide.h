#pragma once

// The short guide to getting a provider's credentials, shown in the profile editor.

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "model/enums.h"

namespace fenwa {

struct SetupStep {
    QString text;
    std::optional<QString> snippet;
};

std::vector<SetupStep> setupStepsFor(CloudProviderType provider);

// A bordered box with the policy as selectable monospace text and a "Copy" button at its top right.
class PolicySnippetBox : public QWidget {
public:
    explicit PolicySnippetBox(const QString& text, QWidget* parent = nullptr);
};

// Header line, then one numbered row per step.
class ProviderSetupGuide : public QWidget {
public:
    ProviderSetupGuide(CloudProviderType provider, const QString& providerLabel, QWidget* parent = nullptr);
};

}  // namespace fenwa
