#pragma once

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QScrollArea;

namespace fenwa {

class StatusRing;

constexpr int kCurrentTermsVersion = 2;

struct TermsSection {
    QString heading;  // "1. Agreement to Terms"
    QString body;     // paragraphs separated by one empty line
};
// The nine sections of the terms of use, in order.
std::vector<TermsSection> termsSections();

// The accepted version stored under "fenwa_terms_version"; none when missing.
QCoro::Task<std::optional<qint64>> readTermsVersion();
// Whether the stored version is at least the current one. A store that cannot be read counts as
// not accepted, so the terms show.
QCoro::Task<bool> termsAccepted();
QCoro::Task<void> saveTermsVersion();

// The terms of use with "Accept & Continue", enabled once the text has been scrolled to its end.
class TermsScreen : public QWidget {
    Q_OBJECT
public:
    explicit TermsScreen(QWidget* parent = nullptr);
    ~TermsScreen() override;
    bool reachedEnd() const { return reachedEnd_; }
    bool accepting() const { return accepting_; }
    QPushButton* acceptButton() const { return button_; }
    QScrollArea* scrollArea() const { return scroll_; }
    double hintOpacity() const;
    void checkScrolledToEnd();

signals:
    void accepted();  // the version has been stored

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> acceptTerms();
    void restyle();
    void refreshButton();
    QScrollArea* scroll_;
    QWidget* content_;
    QWidget* bar_;
    QWidget* hint_;
    QLabel* hintIcon_;
    QLabel* hintText_;
    QPushButton* button_;
    StatusRing* ring_;
    QGraphicsOpacityEffect* hintEffect_;
    QPropertyAnimation* hintFade_;
    QLabel* logo_;
    QLabel* title_;
    QLabel* subtitle_;
    std::vector<std::pair<QLabel*, QLabel*>> sections_;
    bool reachedEnd_ = false;
    bool accepting_ = false;
    bool firstFrameChecked_ = false;
};

}  // namespace fenwa
