#pragma once

// The Profiles tab: the trained profiles, then the built-in presets, in one grid that a format
// filter narrows; "Train New" and "Use This" open the training dialog.

#include <QDateTime>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

#include "compression/profile_presets.h"
#include "compression/trained_profiles.h"
#include "core/providers.h"

class QGridLayout;
class QLabel;
class QHBoxLayout;
class QStackedWidget;

namespace fenwa {

// "1mo ago", "30d ago", "5h ago", "just now".
QString profileAgeText(const QDateTime& modified, const QDateTime& now);
// The filter chips after "All": every preset's and profile's format, once, in code-point order.
QStringList profileFilterLabels(const std::vector<TrainedProfile>& profiles);
// The cards a filter leaves: trained profiles first (list order), then presets (table order).
struct ProfileCards {
    std::vector<TrainedProfile> trained;
    std::vector<BuiltInProfilePreset> presets;
};
ProfileCards profileCardsFor(const std::vector<TrainedProfile>& profiles, const std::optional<QString>& filter);

class ProfilesPage : public QWidget {
    Q_OBJECT
public:
    explicit ProfilesPage(ProviderContainer& container, QWidget* parent = nullptr);
    const std::optional<QString>& filter() const { return filter_; }
    void tapFilter(const std::optional<QString>& label);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildChips(const QStringList& labels);
    void rebuildCards();
    // Forgets the chips and preset cards built in the old theme; the cards go when new ones are there.
    void dropBuiltFaces();
    void layoutCards();
    QWidget* trainedCard(const TrainedProfile& profile);
    QWidget* presetCard(const BuiltInProfilePreset& preset);

    ProviderContainer& container_;
    std::optional<QString> filter_;
    QStackedWidget* states_;
    QLabel* error_;
    QWidget* chips_;
    QHBoxLayout* chipRow_;
    QWidget* gridHost_;
    QGridLayout* grid_;
    QLabel* noMatch_;
    std::vector<QWidget*> cards_;  // in the grid, in order
    std::vector<QWidget*> trainedCards_;
    std::vector<std::pair<QString, QWidget*>> presetCards_;  // by title, built once per theme
    std::vector<QWidget*> stalePresetCards_;                 // of the theme before
    struct ChipsShown {
        QStringList labels;
        std::optional<QString> filter;
    };
    std::optional<ChipsShown> chipsShown_;
    int columns_ = 0;
    bool following_ = false;
    bool restyleWhenShown_ = false;
};

}  // namespace fenwa
