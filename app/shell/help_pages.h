#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

#include "theme/app_colors.h"
#include "theme/icons.h"

class QLabel;
class QPushButton;

namespace fenwa {

class TextBlock;

struct FeatureText {
    IconGlyph icon;
    QColor AppColors::*color;
    QString title, subtitle, description;
    QStringList steps;
};
// The six feature cards, in order.
const std::vector<FeatureText>& featureTexts();
// The ten questions and answers, in order.
const std::vector<std::pair<QString, QString>>& faqTexts();

// One feature: icon, title and subtitle, description, "How to use" and numbered steps.
class FeatureCard : public QWidget {
    Q_OBJECT
public:
    explicit FeatureCard(const FeatureText& text, QWidget* parent = nullptr);

private:
    void restyle();
    const FeatureText& text_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* subtitle_;
    TextBlock* description_;
    QLabel* howTo_;
    std::vector<std::pair<QLabel*, TextBlock*>> steps_;
};

// A question that opens to show its answer; starts closed.
class FaqItem : public QWidget {
    Q_OBJECT
public:
    FaqItem(QString question, QString answer, QWidget* parent = nullptr);
    bool isOpen() const { return open_; }
    void setOpen(bool open);
    QPushButton* question() const { return question_; }

private:
    void restyle();
    QPushButton* question_;
    QWidget* answerBox_;
    TextBlock* answer_;
    bool open_ = false;
};

// The Features and FAQ tabs of the help section.
QWidget* createFeaturesTab(QWidget* parent = nullptr);
QWidget* createFaqTab(QWidget* parent = nullptr);

}  // namespace fenwa
