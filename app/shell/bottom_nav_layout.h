#pragma once

// The layout of narrow windows: a top bar with the brand and a "More" button, the content, and a
// bar of four sections at the bottom. "More" opens a drawer over the content with the remaining
// sections, the update chip and the usage figures.

#include <QPointer>
#include <QWidget>

#include <vector>

#include "core/providers.h"

class QLabel;
class QPushButton;

namespace fenwa {

class SectionSwitcher;
class StackedDestination;

class BottomNavLayout : public QWidget {
public:
    BottomNavLayout(ProviderContainer& c, SectionSwitcher* switcher, QWidget* parent);
    QWidget* drawer() const { return drawer_; }
    void openDrawer();
    void closeDrawer();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    ProviderContainer& container_;
    QLabel* brand_;
    QPushButton* more_;
    QWidget* bar_;
    std::vector<StackedDestination*> destinations_;
    QPointer<QWidget> drawer_;
};

}  // namespace fenwa
