/*
 * Shows the watch folders as a column of cards, with other faces for loading, failure and an empty
 * list. Each value of watchFoldersProvider goes to present(), which picks the face and lets
 * syncCards() bring the cards in line with the states. Cards are kept by folder id in cards_ and
 * reused, while the faces have theme colours built in and are made anew by rebuildFaces() when the
 * theme changes. After such a rebuild present() must run again, because the new widgets hold no
 * data yet. The button for adding a folder stays below whichever face is shown.
 */
#include "automation/ui/watch/watch_folders_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "automation/ui/watch/watch_folder_card.h"
#include "automation/ui/watch/watch_folder_dialog.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/screen_parts.h"

namespace fenwa {

namespace {

constexpr IconGlyph kFolderIcon = icons::solid(0xF07C);  // open folder
constexpr IconGlyph kPlusIcon = icons::solid(0xF067);
constexpr IconGlyph kErrorIcon = icons::solid(0xF06A);  // circle exclamation

QLabel* headerLabel(const QString& text, int width, Qt::Alignment align) {
    const AppTheme& t = currentTheme();
    TextStyle s = t.text.labelSmall;
    s.weight = 700;
    auto* l = textLabel(text, s, t.mutedText());
    l->setAlignment(align | Qt::AlignVCenter);
    // A width of 0 leaves the label free to stretch.
    if (width > 0) l->setFixedWidth(width);
    return l;
}

// Labels standing above the card columns: the same margins, widths and spacing as a card's row.
QWidget* tableHeader(QLabel** processed) {
    using C = WatchFolderColumns;
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("watchFoldersHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(C::leftMargin, 4, C::rightMargin, 6);
    row->setSpacing(C::spacing);
    row->addSpacing(C::dotBox);
    row->addWidget(headerLabel(QStringLiteral("Name"), C::name, Qt::AlignLeft));
    auto* path = headerLabel(QStringLiteral("Watch path"), 0, Qt::AlignLeft);
    // Ignored drops the text's own width from the layout, so this column takes just what the fixed
    // ones leave over.
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(path, 1);
    row->addWidget(headerLabel(QStringLiteral("Pipeline"), C::pipeline, Qt::AlignLeft));
    *processed = headerLabel(QStringLiteral("Processed"), C::processed, Qt::AlignRight);
    row->addWidget(*processed);
    row->addWidget(headerLabel(QStringLiteral("Status"), C::status, Qt::AlignHCenter));
    row->addSpacing(C::actions);
    return header;
}

QWidget* centred(std::initializer_list<QWidget*> widgets) {
    auto* face = new QWidget;
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    // Equal stretches above and below keep the widgets in the vertical middle.
    column->addStretch();
    for (QWidget* w : widgets) column->addWidget(w, 0, Qt::AlignHCenter);
    column->addStretch();
    return face;
}

}  // namespace

WatchFoldersPanel::WatchFoldersPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("watchFoldersPanel"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 16, 24, 16);
    column_->setSpacing(12);

    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("watchFoldersList"));
    cardColumn_ = new QVBoxLayout(list);
    cardColumn_->setContentsMargins(0, 0, 0, 0);
    cardColumn_->setSpacing(5);
    cardColumn_->addStretch();
    scroll_->setWidget(list);
    column_->addWidget(scroll_, 1);

    // Needs scroll_ and cardColumn_ to exist, as it inserts around them and sets their visibility.
    // It must also come before the subscription, because present() writes into the labels made
    // here.
    rebuildFaces();
    watch(this, container_, watchFoldersProvider,
          [this](const AsyncValue<std::vector<WatchFolderState>>& value) { present(value); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] {
        rebuildFaces();
        present(container_.read(watchFoldersProvider));
    });
}

// Removes the old faces and builds new ones. It relies on the pointers being null before the first
// call. Inserting at 0, 1 and 2 puts the faces above the scroll area, and the button is appended
// below it; the cards themselves are not touched.
void WatchFoldersPanel::rebuildFaces() {
    const AppTheme& t = currentTheme();
    for (QWidget* old : {unreadable_, loading_, error_, empty_, header_, static_cast<QWidget*>(add_)}) {
        if (!old) continue;
        // Deletion waits for the event loop, so the old widget is hidden and taken out of its
        // layout first. The header sits in the card column and the others in the panel's, hence
        // the lookup through the parent.
        old->hide();
        if (QLayout* holder = old->parentWidget() ? old->parentWidget()->layout() : nullptr) holder->removeWidget(old);
        old->deleteLater();
    }
    unreadable_ = nullptr;  // made again by the next present()

    auto* bar = thinProgressBar(4, QStringLiteral("Loading watch folders"));
    bar->setFixedWidth(160);
    loading_ = centred({bar});
    column_->insertWidget(0, loading_, 1);

    TextStyle title = t.text.titleSmall;
    title.weight = 600;
    errorText_ = textLabel(QString(), t.text.bodySmall, t.mutedText());
    errorText_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    errorText_->setWordWrap(true);
    errorText_->setFixedWidth(420);
    error_ = centred({iconLabel(kErrorIcon, t.scheme.error, 28),
                      textLabel(QStringLiteral("Failed to load watch folders"), title, t.scheme.onSurface), errorText_});
    column_->insertWidget(1, error_, 1);

    auto* circle = new QLabel;
    // The radius of 32 in the style below is half of this size, which makes the background a
    // circle.
    circle->setFixedSize(64, 64);
    circle->setAlignment(Qt::AlignCenter);
    circle->setPixmap(iconPixmap(kFolderIcon, 26, t.colors.accent, devicePixelRatioF()));
    circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 32px;").arg(cssColor(withAlpha(t.colors.accent, 0.12))));
    TextStyle heading = t.text.titleSmall;
    heading.weight = 600;
    auto* lead = textLabel(QStringLiteral("No watch folders yet"), heading, t.scheme.onSurface);
    const QString hintText =
        QStringLiteral("Add a folder to automatically process new files\nusing your saved batch workflows.");
    auto* hint = textLabel(hintText, t.text.bodySmall, t.mutedText());
    hint->setAlignment(Qt::AlignHCenter);
    hint->setAccessibleName(hintText);
    empty_ = centred({circle, lead, hint});
    column_->insertWidget(2, empty_, 1);

    header_ = tableHeader(&processedHeader_);
    cardColumn_->insertWidget(0, header_);
    // The last item is the spacer added in the constructor. It takes the spare height, so a few
    // cards stay at the top.
    cardColumn_->setStretch(cardColumn_->count() - 1, 1);

    add_ = new QPushButton(makeIcon(kPlusIcon, 13, t.colors.accent), QStringLiteral("Add Watch Folder"));
    add_->setObjectName(QStringLiteral("addWatchFolder"));
    add_->setCursor(Qt::PointingHandCursor);
    add_->setMinimumHeight(40);
    add_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    add_->setStyleSheet(QStringLiteral("QPushButton#addWatchFolder { background: %1; color: %2; border: 1px dashed %3; "
                                       "border-radius: 10px; padding: 8px 16px; %4 }"
                                       "QPushButton#addWatchFolder:hover { background: %5; }"
                                       "QPushButton#addWatchFolder:focus { border: 2px solid %2; }")
                            .arg(cssColor(withAlpha(t.colors.accent, 0.06)), cssColor(t.colors.accent),
                                 cssColor(withAlpha(t.colors.accent, 0.45)), fontCss(textFontFamily(), 13, 600),
                                 cssColor(withAlpha(t.colors.accent, 0.12))));
    // Without a folder the dialog adds a new one. Its task is dropped, as a new folder reaches the
    // panel through the provider.
    connect(add_, &QPushButton::clicked, this, [this] { showWatchFolderDialog(this, container_, std::nullopt); });
    column_->addWidget(add_);
    // New widgets are not hidden by themselves, so the current face is applied again.
    showFace(face_);
}

// The order matters: a value is read only after loading and failure are ruled out. Both of those
// return before syncCards(), so the cards survive behind the other face and are reused when the
// next list arrives.
void WatchFoldersPanel::present(const AsyncValue<std::vector<WatchFolderState>>& value) {
    if (value.isLoading()) {
        showFace(Face::loading);
        return;
    }
    showUnreadableNote();
    if (value.hasError()) {
        errorMessage_ = value.errorText();
        // The label has room for four lines, so a longer message is cut there; the tooltip and the
        // accessible name carry the whole text.
        errorText_->setText(elideToLines(errorMessage_, currentTheme().text.bodySmall.font(), errorText_->width(), 4));
        errorText_->setToolTip(errorMessage_);
        errorText_->setAccessibleName(errorMessage_);
        showFace(Face::error);
        return;
    }
    syncCards(value.value());
    showFace(value.value().empty() ? Face::empty : Face::list);
}

// Independent of the face, so the notice can stand above a list as well as above an error. An
// unchanged sentence leaves the present notice in place; otherwise the old one goes, and a new one
// is made only if there is still something to report.
void WatchFoldersPanel::showUnreadableNote() {
    const std::optional<UnreadableStore>& unreadable = container_.notifier(watchFoldersProvider).unreadable();
    const QString text = unreadable ? unreadableWatchFoldersSentence(*unreadable) : QString();
    if (unreadable_ && unreadable_->accessibleName() == text) return;
    if (unreadable_) {
        unreadable_->hide();
        column_->removeWidget(unreadable_);
        unreadable_->deleteLater();
        unreadable_ = nullptr;
    }
    if (!unreadable) return;
    unreadable_ = warningNotice(text, QStringLiteral("watchFoldersUnreadable"));
    column_->insertWidget(0, unreadable_);
}

void WatchFoldersPanel::showFace(Face face) {
    // Remembered so that rebuildFaces() can restore it.
    face_ = face;
    loading_->setVisible(face == Face::loading);
    error_->setVisible(face == Face::error);
    empty_->setVisible(face == Face::empty);
    scroll_->setVisible(face == Face::list);
}

// Makes the column match the states in content and order while keeping existing cards. Each state
// needs an id of its own, since the map holds one card per id.
void WatchFoldersPanel::syncCards(const std::vector<WatchFolderState>& states) {
    std::map<QString, QPointer<WatchFolderCard>> next;
    int at = 1;  // after the header
    for (const WatchFolderState& s : states) {
        WatchFolderCard* card = nullptr;
        if (auto found = cards_.find(s.folder.id); found != cards_.end() && found->second) {
            card = found->second;
            card->setState(s);
            cards_.erase(found);
        } else {
            card = new WatchFolderCard(container_, s);
        }
        // A new card has index -1 and is always inserted. With A and B at 1 and 2 and the states
        // now B, A, B is moved to 1, which pushes A to 2, where it already fits.
        if (cardColumn_->indexOf(card) != at) {
            cardColumn_->removeWidget(card);
            cardColumn_->insertWidget(at, card);
        }
        ++at;
        next.emplace(s.folder.id, card);
    }
    // A press on a removed card may still be on the stack.
    for (auto& [id, card] : cards_) {
        if (!card) continue;
        card->hide();
        cardColumn_->removeWidget(card);
        card->deleteLater();
    }
    cards_ = std::move(next);
    // One Processed column for the header and every card, as wide as the longest count needs.
    const int processedWidth = watchFolderProcessedWidth(states);
    processedHeader_->setFixedWidth(processedWidth);
    for (auto& [id, card] : cards_) card->setProcessedWidth(processedWidth);
}

QList<WatchFolderCard*> WatchFoldersPanel::cards() const {
    // Read from the layout because cards_ is sorted by id, not by position on screen. The cast
    // yields null for the header and the spacer, which leaves them out.
    QList<WatchFolderCard*> out;
    for (int i = 0; i < cardColumn_->count(); ++i)
        if (auto* card = qobject_cast<WatchFolderCard*>(cardColumn_->itemAt(i)->widget())) out << card;
    return out;
}

}  // namespace fenwa
