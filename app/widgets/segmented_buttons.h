#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "theme/icons.h"

class QButtonGroup;
class QPushButton;

namespace fenwa {

// A row of segments of which exactly one is selected: checkable buttons in one bordered strip.
class SegmentedButtons : public QWidget {
public:
    struct Segment {
        QString label;
        std::optional<IconGlyph> icon;
    };
    SegmentedButtons(std::vector<Segment> segments, bool compact = false, QWidget* parent = nullptr);
    void setSelected(int index);
    int selected() const;
    QPushButton* button(int index) const { return buttons_[size_t(index)]; }
    // Called when the user picks a segment (not on setSelected).
    std::function<void(int)> onSelect;

private:
    void restyle();
    std::vector<Segment> segments_;
    std::vector<QPushButton*> buttons_;
    QButtonGroup* group_;
    bool compact_;
    bool applying_ = false;
};

}  // namespace fenwa
