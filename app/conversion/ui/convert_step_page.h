#pragma once

#include <QWidget>

#include "core/providers.h"

class QLabel;
class QPushButton;

namespace fenwa {

class ConvertInputPanel;

// The convert step as the pipeline page: the two panels in a card and the control that runs the conversion.
class ConvertStepPage : public QWidget {
    Q_OBJECT
public:
    explicit ConvertStepPage(ProviderContainer& container, QWidget* parent = nullptr);
    ConvertInputPanel* inputPanel() const { return input_; }

private:
    void restyle();
    QLabel* heading_;
    QWidget* card_;
    QLabel* title_;
    ConvertInputPanel* input_;
    QPushButton* run_;
};

}  // namespace fenwa
