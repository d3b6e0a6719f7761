#pragma once

// The frames of the Pipeline page: the collapsible step card, the connector between two cards,
// and the rules that turn a step's run state into the card's slot state.

#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

#include "model/enums.h"
#include "widgets/tap_control.h"

class QLabel;
class QVBoxLayout;

namespace fenwa {

class StatusRing;

StageSlotState conversionSlotState(ConversionRunState status, bool hasSource);
StageSlotState compressionSlotState(PipelineRunState status, bool hasInput);
StageSlotState uploadSlotState(CloudUploadState status, bool hasSource);

// The border of a card in a slot state, for the card's colour.
QColor stepCardBorderColour(StageSlotState state, const QColor& cardColour);

// The numbered state circle of a card's header.
class StepStateCircle : public QWidget {
public:
    explicit StepStateCircle(int number, QWidget* parent = nullptr);
    void setState(StageSlotState state, const QColor& cardColour);
    StageSlotState state() const { return state_; }
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int number_;
    StageSlotState state_ = StageSlotState::empty;
    QColor colour_;
    StatusRing* ring_;
};

// A rounded card: a header row (state circle, title, badge, chevron) that toggles the body on a
// tap, and the body (the step's set-up part above its status part) below a thin divider.
class PipelineStepCard : public QWidget {
    Q_OBJECT
public:
    PipelineStepCard(int number, QWidget* setupPart, QWidget* statusPart, std::function<void()> onToggle,
                     QWidget* parent = nullptr);
    // A card whose parts come later, built inside body() so that they are styled once, where they stay.
    PipelineStepCard(int number, std::function<void()> onToggle, QWidget* parent = nullptr);
    void setParts(QWidget* setupPart, QWidget* statusPart);
    struct Face {
        QString title;
        QColor colour;
        StageSlotState slotState = StageSlotState::empty;
        bool expanded = true;
        std::optional<QString> badge;
    };
    void setFace(const Face& face);
    const Face& face() const { return face_; }
    TapControl* header() const { return header_; }
    QWidget* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void restyle();
    Face face_;
    QColor border_;  // the border on screen; follows the face over 120 ms
    QColor borderFrom_, borderTo_;
    QVariantAnimation borderAnim_;
    double fade_ = 1;
    QVariantAnimation fadeAnim_;
    TapControl* header_;
    StepStateCircle* circle_;
    QLabel* title_;
    QLabel* badge_;
    QLabel* chevron_;
    QWidget* body_;
    QVBoxLayout* bodyColumn_;
};

// The line between two cards; with a link, a tappable pill sits on its middle.
class StepConnector : public QWidget {
    Q_OBJECT
public:
    explicit StepConnector(std::function<void()> onTap, QWidget* parent = nullptr);
    void setFace(bool lit, const std::optional<QString>& link);
    bool lit() const { return lit_; }
    // The pill, shown only with a link.
    TapControl* link() const { return pill_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void placePill();
    bool lit_ = false;
    std::optional<QString> text_;
    TapControl* pill_;
};

}  // namespace fenwa
