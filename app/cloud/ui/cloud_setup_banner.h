#pragma once

// One row shown where an upload is asked for but no provider can be offered: a muted note and
// "Set up Cloud", which opens the Cloud tab of the settings.

#include <QWidget>

class QLabel;
class QPushButton;

namespace fenwa {

class ProviderContainer;

class CloudSetupBanner : public QWidget {
public:
    explicit CloudSetupBanner(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void restyle();
    QLabel* icon_;
    QLabel* text_;
    QPushButton* button_;
};

}  // namespace fenwa
