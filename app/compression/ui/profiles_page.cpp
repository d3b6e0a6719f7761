/*
 * Shows trained profiles and built-in presets as cards in a grid, narrowed by a row of format
 * chips. The page starts following the trained profiles when it is first shown; from then on a
 * change of data, filter or theme leads to rebuild(), which picks the loading, error or content
 * page, updates the chips and leaves the cards to a later turn. Chips and preset cards are kept
 * between rebuilds, so a change of theme must call dropBuiltFaces() before rebuild() to have them
 * made in new colours. Trained cards are made anew each time, and layoutCards() places whatever is
 * in cards_ by the page's width.
 */
#include "compression/ui/profiles_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "compression/ui/train_profile_dialog.h"
#include "core/later_turn.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/formatters.h"
#include "widgets/screen_parts.h"
#include "widgets/status_ring.h"

namespace fenwa {

namespace {

constexpr int kTileWidth = 178;
constexpr int kTileHeight = 150;
// Both the grid's spacing and part of the column count in layoutCards(), which would be wrong if
// the two differed.
constexpr int kGap = 8;
// The number of preset cards rebuildCards() may build before it gives the event loop a turn.
constexpr int kPresetCardsPerTurn = 3;

constexpr int kTagPadding = 5;  // each side
constexpr int kTagSpacing = 4;

QLabel* formatTag(const QString& text, const QColor& color) {
    const AppTheme& t = currentTheme();
    auto* tag = new QLabel(text);
    // The first arg() call fills %1 to %3 and the second fills %4, the lowest marker left.
    tag->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 4px; padding: 1px %4px; %2 color: %3; }")
                           .arg(cssColor(withAlpha(color, 0.12)), fontCss(textFontFamily(), t.text.labelSmall.size, 600),
                                cssColor(color))
                           .arg(kTagPadding));
    // Fixed, so a tag keeps the width tagRow() has calculated for it and is not stretched by its
    // line.
    tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return tag;
}

// Up to three tags in `width`, whole, on one line or two. Only a tag that cannot have a line to
// itself (or the rest of a second line too full for it) is cut with an ellipsis, its whole text
// then in its tooltip and accessible name; the tags of a line are cut to one common width.
QWidget* tagRow(const QStringList& formats, const QColor& color, int width) {
    // Works in two passes: tags are first dealt to lines by their natural widths, then each line
    // that is still too wide gets a cap that its tags are cut to.
    constexpr int kLines = 2;
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("formatTags"));
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(kTagSpacing);
    // A profile without formats gets a dash, so there is always at least one tag and no line below
    // is ever empty.
    const QStringList tags = formats.isEmpty() ? QStringList{QStringLiteral("—")} : formats.mid(0, 3);
    struct Tag {
        QLabel* label;
        QString text;
        int natural;
    };
    std::vector<std::vector<Tag>> rows(1);
    int used = 0;  // of the last line
    for (const QString& text : tags) {
        QLabel* label = formatTag(text, color);
        label->ensurePolished();  // the style sheet's font and padding decide the width
        const int natural = label->sizeHint().width();
        // The first tag of a line always fits, however wide. In the 154 px of a card, tags of 60,
        // 50 and 70 px give 60, then 60 + 4 + 50 = 114, then 188, which is too much, so the third
        // starts the second line.
        const bool fits = rows.back().empty() || used + kTagSpacing + natural <= width;
        // Once the second line is there, a tag that does not fit joins it all the same; the cap
        // below then makes room.
        if (!fits && int(rows.size()) < kLines) {
            rows.emplace_back();
            used = 0;
        }
        used += (rows.back().empty() ? 0 : kTagSpacing) + natural;
        rows.back().push_back({label, text, natural});
    }
    for (const std::vector<Tag>& row : rows) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kTagSpacing);
        // What is left for the tags after the gaps between them: two tags in 154 px share 150.
        const int budget = width - kTagSpacing * int(row.size() - 1);
        // The largest common cap at which the capped widths fit the budget.
        std::vector<int> sorted;
        for (const Tag& tag : row) sorted.push_back(tag.natural);
        std::sort(sorted.begin(), sorted.end());
        // Stays at the widest tag if all fit, and then nothing is cut.
        int cap = sorted.back();
        int fixed = 0;
        // Goes from the narrowest tag up and asks whether all the remaining ones could be this
        // wide. For 40 and 130 px in 150: 40 × 2 fits, so 40 is settled; 40 + 130 does not, so the
        // cap is (150 − 40) / 1 = 110. Only the wide tag is cut, and the narrow one keeps its full
        // text.
        for (size_t i = 0; i < sorted.size(); ++i) {
            const int rest = int(sorted.size() - i);
            if (fixed + sorted[i] * rest > budget) {
                cap = (budget - fixed) / rest;
                break;
            }
            fixed += sorted[i];
        }
        for (const Tag& tag : row) {
            if (tag.natural > cap) {
                // The part of the label that is not text, such as its padding. The text must be
                // cut to the cap less this, or the label would end up wider than its share.
                const int chrome = tag.natural - tag.label->fontMetrics().horizontalAdvance(tag.text);
                tag.label->setText(tag.label->fontMetrics().elidedText(tag.text, Qt::ElideRight, cap - chrome));
                tag.label->setAccessibleName(tag.text);
                tag.label->setToolTip(tag.text);
            }
            line->addWidget(tag.label);
        }
        // Takes up the rest of the line, so the tags stay together at the left.
        line->addStretch();
        lines->addLayout(line);
    }
    return block;
}

QFrame* tile(const QColor& border, const QColor& fill) {
    auto* card = new QFrame;
    // The style sheet selects by this name because QLabel is a QFrame too: a plain QFrame rule
    // would draw the border round each label in the card.
    card->setObjectName(QStringLiteral("profileCard"));
    card->setFixedSize(kTileWidth, kTileHeight);
    card->setStyleSheet(QStringLiteral("QFrame#profileCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(cssColor(fill), cssColor(border)));
    return card;
}

// Cuts the name to the given width but keeps all of it in the tooltip and the accessible name. It
// is measured in the same bold font it is shown in, as the regular weight would give a wrong
// width.
QLabel* boldName(const QString& text, int width) {
    const AppTheme& t = currentTheme();
    TextStyle bold = t.text.bodyMedium;
    bold.weight = 700;
    auto* name = textLabel(QFontMetrics(bold.font()).elidedText(text, Qt::ElideRight, width), bold, t.scheme.onSurface);
    name->setAccessibleName(text);
    name->setToolTip(text);
    return name;
}

}  // namespace

// Whole units, rounded down, with a month taken as 30 days: 90 minutes give "1h ago", 30 days "30d
// ago" and 45 days "1mo ago". A time in the future gives negative seconds and so falls through to
// "just now".
QString profileAgeText(const QDateTime& modified, const QDateTime& now) {
    const qint64 seconds = modified.secsTo(now);
    const qint64 days = seconds / 86400;
    if (days > 30) return QString::number(days / 30) + QStringLiteral("mo ago");
    if (days > 0) return QString::number(days) + QStringLiteral("d ago");
    const qint64 hours = seconds / 3600;
    if (hours < 1) return QStringLiteral("just now");
    return QString::number(hours) + QStringLiteral("h ago");
}

// Every format of the presets and the trained profiles, once each. Case counts, so two spellings
// of a format stay two labels. The sorting also makes the list independent of the order of the
// profiles, so rebuild() can compare it to tell whether the chips must change.
QStringList profileFilterLabels(const std::vector<TrainedProfile>& profiles) {
    QStringList labels;
    for (const auto& preset : builtInProfilePresets()) labels << preset.formats;
    for (const auto& profile : profiles) labels << profile.formats;
    labels.removeDuplicates();
    std::sort(labels.begin(), labels.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseSensitive) < 0; });
    return labels;
}

// Without a filter everything passes. With one, the match is exact and case-sensitive, just as the
// labels were collected, so each label finds at least the card it came from.
ProfileCards profileCardsFor(const std::vector<TrainedProfile>& profiles, const std::optional<QString>& filter) {
    ProfileCards cards;
    for (const auto& p : profiles)
        if (!filter || p.formats.contains(*filter, Qt::CaseSensitive)) cards.trained.push_back(p);
    for (const auto& p : builtInProfilePresets())
        if (!filter || p.formats.contains(*filter, Qt::CaseSensitive)) cards.presets.push_back(p);
    return cards;
}

ProfilesPage::ProfilesPage(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("profilesPage"));
    const AppTheme& t = currentTheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // rebuild() picks these pages by index, so they must be added in the order 0, 1, 2. A stack
    // shows its first page at the start, so the ring is visible until the first rebuild.
    states_ = new QStackedWidget;
    outer->addWidget(states_);

    // 0: loading
    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch();
    loadingLayout->addWidget(new StatusRing(28, 3), 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    states_->addWidget(loading);
    // 1: error
    error_ = textLabel(QString(), t.text.bodyMedium, t.scheme.error);
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignCenter);
    states_->addWidget(error_);
    // 2: the tab
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    TextStyle title = t.text.headlineSmall;
    title.weight = 700;
    auto* subtitle = textLabel(QStringLiteral("Train a custom profile on your data for an extra 1.5–3× improvement."),
                               t.text.bodySmall, t.mutedText());
    subtitle->setWordWrap(true);
    auto* heading = columnOf({textLabel(QStringLiteral("Profiles"), title, t.scheme.onSurface), subtitle}, 4);
    // No preset is passed here, unlike from the "Use This" button of a preset's card.
    auto* train = textButton(QStringLiteral("Train New"), [this] { showTrainProfileDialog(container_, std::nullopt, this); });
    train->setIcon(makeIcon(icons::solid(0xF5DC), 14, t.scheme.primary));
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(heading, 1);
    headerRow->addWidget(train, 0, Qt::AlignTop);
    column->addWidget(header);

    auto* chipScroll = new QScrollArea;
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    // The chips stay on a single line and scroll sideways when the page is too narrow for them.
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(50);
    chips_ = new QWidget;
    chipRow_ = new QHBoxLayout(chips_);
    chipRow_->setContentsMargins(0, 2, 0, 2);
    chipRow_->setSpacing(6);
    chipScroll->setWidget(chips_);
    column->addWidget(chipScroll);

    gridHost_ = new QWidget;
    grid_ = new QGridLayout(gridHost_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(kGap);
    // Aligned to the top left, so the grid keeps its own size and spare width stays at the right
    // instead of spreading the tiles apart.
    column->addWidget(gridHost_, 0, Qt::AlignLeft | Qt::AlignTop);
    noMatch_ = textLabel(QString(), t.text.bodyMedium, t.mutedText());
    column->addWidget(noMatch_);
    column->addStretch();
    scroll->setWidget(content);
    states_->addWidget(scroll);

}

void ProfilesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (restyleWhenShown_) {
        restyleWhenShown_ = false;
        // Before rebuild(), which would otherwise find the old chips and preset cards and keep
        // them.
        dropBuiltFaces();
        rebuild();
    }
    if (following_) return;
    // Set now and not in the later turn, so that hiding and showing the page in between cannot
    // subscribe it twice.
    following_ = true;
    // The grid is built once the tab is first shown, after the turn that showed it: a section
    // opens without building the tabs it does not show.
    inLaterTurn(this, [this] {
        watch(this, container_, trainedProfilesProvider,
              [this](const AsyncValue<std::vector<TrainedProfile>>&) { rebuild(); });
        // A hidden tab rebuilds its faces when it shows again, not within the change of theme.
        connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] {
            if (!isVisible()) {
                restyleWhenShown_ = true;
                return;
            }
            dropBuiltFaces();
            rebuild();
        });
    });
}

void ProfilesPage::tapFilter(const std::optional<QString>& label) {
    // "All" clears; the selected chip clears; another chip selects.
    if (!label || filter_ == label) filter_.reset();
    else filter_ = label;
    // Needed even if the filter stays the same: a tap on "All" while it is chosen has unchecked
    // the button, and rebuild() checks it again.
    rebuild();
}

void ProfilesPage::rebuild() {
    const auto& value = container_.read(trainedProfilesProvider);
    // Loading and error are dealt with first, since the code after them reads the value without
    // asking whether there is one.
    if (value.isLoading()) return states_->setCurrentIndex(0);
    if (value.hasError()) {
        error_->setText(QStringLiteral("Error: ") + value.errorText());
        return states_->setCurrentIndex(1);
    }
    states_->setCurrentIndex(2);

    // The chips stay while their labels and the filter do (a new profile of known formats); a
    // press on the chip already chosen only needs its check back.
    const QStringList labels = profileFilterLabels(value.value());
    // chipsShown_ records what the present chips were made for. It is empty before the first build
    // and after dropBuiltFaces(), and both lead to a full rebuild of the row.
    if (chipsShown_ && chipsShown_->labels == labels && chipsShown_->filter == filter_) {
        for (int i = 0; i < chipRow_->count(); ++i) {
            if (auto* chip = qobject_cast<QPushButton*>(chipRow_->itemAt(i)->widget())) {
                // Without this, setChecked() would emit toggled, which counts as a tap and would
                // change the filter again.
                const QSignalBlocker quiet(chip);
                // Chip 0 is "All", so chip i stands for labels[i - 1]. The stretch at the end of
                // the row has no widget and is skipped by the cast above.
                chip->setChecked(i == 0 ? !filter_ : filter_ == labels[i - 1]);
            }
        }
    } else {
        rebuildChips(labels);
    }
    // The cards in the next turn, so that chips and cards never hold the loop together.
    inLaterTurn(this, [this] { rebuildCards(); });
}

void ProfilesPage::rebuildChips(const QStringList& labels) {
    const AppTheme& t = currentTheme();
    // Stores the filter too, because the colours of the chosen chip are fixed in its style sheet:
    // a new choice means new chips, not only a new check mark.
    chipsShown_ = ChipsShown{labels, filter_};
    // Old chips go with deleteLater: one of them may be the sender of what runs now.
    clearLayout(chipRow_, TakenWidgets::hideAndDeleteLater);
    auto chip = [&](const QString& text, std::optional<QString> label, bool selected) {
        auto* button = new QPushButton(text);
        button->setCheckable(true);
        // Set before toggled is connected, so that making a chip does not count as a tap on it.
        button->setChecked(selected);
        button->setFixedHeight(30);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 14px; padding: 0px 12px; min-height: 0px; "
                           "%3 color: %4; } QPushButton:focus { border: 2px solid %5; }")
                .arg(cssColor(selected ? t.scheme.primary : QColor(Qt::transparent)), cssColor(t.scheme.outlineVariant),
                     fontCss(textFontFamily(), t.text.labelMedium.size, 600),
                     cssColor(selected ? t.scheme.onPrimary : t.scheme.onSurface), cssColor(t.colors.accent)));
        // A click, a key or the accessible toggle taps the chip; the page answers after the press,
        // as a rebuild replaces the chips.
        connect(button, &QPushButton::toggled, this,
                [this, label] { QMetaObject::invokeMethod(this, [this, label] { tapFilter(label); }, Qt::QueuedConnection); });
        chipRow_->addWidget(button);
    };
    // Must come first, as rebuild() takes the chip at index 0 for "All". An empty label is what
    // tapFilter() reads as "clear".
    chip(QStringLiteral("All"), std::nullopt, !filter_);
    for (const QString& label : labels) chip(label, label, filter_ == label);
    chipRow_->addStretch();
}

void ProfilesPage::rebuildCards() {
    // Read again rather than handed over by rebuild(): this runs in a later turn, or after a pause
    // between batches, and the profiles may have changed since.
    const auto& value = container_.read(trainedProfilesProvider);
    // Leaves the present cards as they are; rebuild() has chosen the page for a state without a
    // value.
    if (!value.hasValue()) return;
    const std::vector<TrainedProfile>& profiles = value.value();
    const ProfileCards shown = profileCardsFor(profiles, filter_);
    // Finds a card by its preset's title, so the titles must differ from each other.
    auto builtPreset = [this](const QString& title) {
        return std::find_if(presetCards_.begin(), presetCards_.end(), [&](const auto& c) { return c.first == title; });
    };
    // A preset's card is built once per theme, a few a turn, so that the first look at the tab
    // never holds the loop for all of them; the grid changes once they are all there.
    int built = 0;
    for (const auto& p : shown.presets) {
        if (builtPreset(p.title) != presetCards_.end()) continue;
        // Counts only cards made in this call. With 8 to build, three calls make 3, 3 and 2, and
        // the last one goes on to the grid; exactly 3 need no extra turn.
        if (built++ == kPresetCardsPerTurn) {
            QTimer::singleShot(1, this, &ProfilesPage::rebuildCards);
            // Leaves before the grid is touched, so the old cards stay on show. The next call
            // starts from the top with the filter of that moment and skips the cards already
            // built.
            return;
        }
        presetCards_.emplace_back(p.title, presetCard(p));
    }
    // Trained cards are built anew (their ages move on); a preset's card only leaves the grid
    // while the filter hides it.
    for (QWidget* card : cards_) {
        // Taken out of the layout but still owned by gridHost_, so a preset's card can come back
        // when the filter changes.
        grid_->removeWidget(card);
        card->hide();
    }
    // One of them may be the sender of what runs now.
    for (QWidget* card : trainedCards_) card->deleteLater();
    for (QWidget* card : stalePresetCards_) card->deleteLater();
    trainedCards_.clear();
    stalePresetCards_.clear();
    cards_.clear();
    for (const auto& p : shown.trained) {
        trainedCards_.push_back(trainedCard(p));
        cards_.push_back(trainedCards_.back());
    }
    // The search cannot fail here: the loop above returns early unless every preset to be shown
    // has its card.
    for (const auto& p : shown.presets) cards_.push_back(builtPreset(p.title)->second);
    noMatch_->setVisible(cards_.empty());
    gridHost_->setVisible(!cards_.empty());
    if (filter_) noMatch_->setText(QStringLiteral("No profiles match \"") + *filter_ + QStringLiteral("\"."));
    // Makes layoutCards() place the new cards; with the old count it would see no change of
    // columns and return at once.
    columns_ = 0;
    layoutCards();
    // New cards, and preset cards hidden a few lines above, stay invisible until shown explicitly.
    for (QWidget* card : cards_) card->show();
}

// Forgets what was made in the old theme's colours, but changes nothing on screen. The caller must
// follow it with rebuild(), whose card pass deletes the stale cards; preset cards from a batch
// that was still under way are caught as well.
void ProfilesPage::dropBuiltFaces() {
    chipsShown_.reset();
    // The old cards stay on show until the new ones take their places.
    for (auto& [title, card] : presetCards_) stalePresetCards_.push_back(card);
    presetCards_.clear();
}

void ProfilesPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCards();
}

void ProfilesPage::layoutCards() {
    // The 48 is the content's 24 px margin on both sides. At least one tile's width is assumed, so
    // a very narrow page still gets one column.
    const int available = std::max(kTileWidth, width() - 48 - 16);
    // n tiles need n widths but only n − 1 gaps, so one gap is added before dividing. A 700 px
    // page has 636 available, and 644 / 186 gives 3 columns: three tiles take 550 px, four would
    // need 736.
    const int columns = std::max(1, (available + kGap) / (kTileWidth + kGap));
    // Most steps of a resize keep the number of columns and need no new layout.
    if (columns == columns_) return;
    columns_ = columns;
    // Fills row by row: with 3 columns, card 7 goes to row 2, column 1, counted from 0. Adding a
    // widget that the grid already holds moves it, so nothing has to be removed first.
    for (size_t i = 0; i < cards_.size(); ++i) grid_->addWidget(cards_[i], int(i) / columns, int(i) % columns);
}

QWidget* ProfilesPage::trainedCard(const TrainedProfile& profile) {
    const AppTheme& t = currentTheme();
    auto* card = tile(t.scheme.primary, t.scheme.surfaceContainerLow);
    card->setParent(gridHost_);  // styled where it stays, before its parts come
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* top = rowOf({iconLabel(icons::solid(0xF1DE), t.scheme.primary, 16)});
    // Counts on rowOf() laying out its row with a QHBoxLayout; the cast does not check it.
    static_cast<QHBoxLayout*>(top->layout())->addWidget(formatTag(QStringLiteral("Yours"), t.scheme.primary));
    column->addWidget(top);
    // The 24 is the card's 12 px margin on both sides, which leaves 154 px for the name and the
    // tags. It must follow the margins set above.
    column->addWidget(boldName(profile.name, kTileWidth - 24));
    column->addWidget(tagRow(profile.formats, t.scheme.primary, kTileWidth - 24));
    column->addStretch();
    // The age is worked out once, when the card is made, and does not advance by itself.
    const QString meta = formatBytes(profile.sizeBytes) + QStringLiteral(" · ") +
                         profileAgeText(profile.modified, QDateTime::currentDateTime());
    auto* remove = new QToolButton;
    remove->setIcon(makeIcon(icons::solid(0xF2ED), 13, t.mutedText()));
    remove->setToolTip(QStringLiteral("Delete"));
    remove->setAccessibleName(QStringLiteral("Delete ") + profile.name);
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    // The profile is captured by value, as a rebuild may delete this card and replace the list of
    // profiles while the question is still open.
    connect(remove, &QToolButton::clicked, this, [this, profile] {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Delete profile?"),
                                    QStringLiteral("Delete \"") + profile.name + QStringLiteral("\"? This cannot be undone."),
                                    QMessageBox::NoButton, this);
        box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton* yes = box->addButton(QStringLiteral("Delete"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        auto* profiles = &container_.notifier(trainedProfilesProvider);
        // Bound to the notifier instead of the card, so the answer still counts if the card has
        // been rebuilt meanwhile, and is dropped if the notifier is gone.
        connect(box, &QMessageBox::finished, profiles, [box, yes, profiles, profile] {
            // Only a press on "Delete" gets through; "Cancel" and Escape leave the files alone.
            if (box->clickedButton() == yes) deleteTrainedProfileFiles(*profiles, profile);
        });
        // open() returns at once, without an event loop of its own, so the answer can only arrive
        // through finished.
        box->open();
    });
    auto* bottom = rowOf({textLabel(meta, t.text.labelSmall, t.mutedText())});
    static_cast<QHBoxLayout*>(bottom->layout())->addWidget(remove);
    column->addWidget(bottom);
    return card;
}

QWidget* ProfilesPage::presetCard(const BuiltInProfilePreset& preset) {
    const AppTheme& t = currentTheme();
    const QColor color = QColor::fromRgba(preset.color);
    // One preset colour gives the whole tile: strong for the border, faint for the fill, and
    // slightly stronger in the dark theme.
    auto* card = tile(withAlpha(color, 0.45), withAlpha(color, t.dark ? 0.08 : 0.05));
    card->setParent(gridHost_);  // styled where it stays, before its parts come
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* top = rowOf({iconLabel({preset.icon, preset.iconSolid}, color, 16)});
    static_cast<QHBoxLayout*>(top->layout())->addWidget(formatTag(preset.expectedRatio, color));
    column->addWidget(top);
    column->addWidget(boldName(preset.title, kTileWidth - 24));
    column->addWidget(tagRow(preset.formats, color, kTileWidth - 24));
    column->addStretch();
    // The preset is copied into the handler, since the card outlives the reference it was built
    // from.
    auto* use = textButton(QStringLiteral("Use This"), [this, preset] { showTrainProfileDialog(container_, preset, this); });
    // All these buttons show the same text; the title tells them apart for a screen reader.
    use->setAccessibleName(QStringLiteral("Use This: ") + preset.title);
    column->addWidget(use);
    return card;
}

}  // namespace fenwa
