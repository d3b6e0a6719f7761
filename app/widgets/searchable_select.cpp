/*
 * Draws a select field and runs the popup that lists its choices, working only with item indices
 * that a subclass turns into labels, widgets and actions. Opening builds the popup and its rows;
 * typing in the search field changes the query, which rebuilds the rows. A click, Enter or an
 * assistive press ends in the same choosing step, which tells the subclass, closes the popup and
 * refreshes the field. The popup deletes itself on closing, and its destroyed signal resets the
 * state that pointed into it. Painting, the text rectangle and the width calculation share the
 * same measurements and must change together.
 */
#include "widgets/searchable_select.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/later_turn.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/control_accessible.h"
#include "widgets/screen_parts.h"

namespace fenwa {
namespace {

constexpr int kFieldHeight = 40;

// One item row of the popup.
class SelectRow : public QWidget {
public:
    SelectRow(const QString& label, bool selected, bool destructive, QWidget* trailing, std::function<void()> onChoose)
        : onChoose_(std::move(onChoose)), selected_(selected) {
        const AppTheme& t = currentTheme();
        setAccessibleControl(this, {.role = [] { return QAccessible::ListItem; },
                                    .press = [this] { onChoose_(); },
                                    .selected = [this] { return selected_; }});
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(36);
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(8);
        auto* check = new QLabel;
        // The label keeps its size with no pixmap too, so the texts of chosen and other rows line
        // up.
        check->setFixedSize(11, 11);
        if (selected) check->setPixmap(iconPixmap(icons::solid(0xF00C), 11, t.scheme.primary, devicePixelRatioF()));
        row->addWidget(check);
        auto* text = new QLabel(label);
        const QColor color = destructive ? t.scheme.error : selected ? t.scheme.primary : t.scheme.onSurface;
        styleText(text, textFontFamily(), 13, selected ? 600 : 400, color);
        row->addWidget(text, 1);
        if (trailing) row->addWidget(trailing);
    }

    // The row the arrow keys reached; assistive technology is told it has the focus.
    void setHighlighted(bool on) {
        // Without this return, repeating the same highlight would announce the focus again.
        if (highlighted_ == on) return;
        highlighted_ = on;
        update();
        if (on) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& t = currentTheme();
        QColor fill = Qt::transparent;
        if (selected_) fill = withAlpha(t.scheme.primary, 0.07);
        // Hover or highlight replaces the tint of the chosen row rather than adding to it, and the
        // highlight wins over hover.
        if (underMouse() || highlighted_) fill = withAlpha(t.scheme.onSurface, highlighted_ ? 0.10 : 0.06);
        if (fill.alpha() == 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 6, 6);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release outside the row chooses nothing, so a press can be dragged off to cancel it.
        // Choosing closes the popup, but Qt deletes a WA_DeleteOnClose widget through the event
        // loop, so closing does not delete this row inside its own handler.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onChoose_();
    }

private:
    std::function<void()> onChoose_;
    bool selected_;
    bool highlighted_ = false;
};

}  // namespace

// Take a free area of 1000 by 800 at the origin, a field from y 600, `below` at y 642 and a gap of
// 2. There are 158 px below and 598 above, so a popup 300 high goes to y 298, and one 700 high is
// cut to 598 and starts at 0.
QRect popupPlacement(const QRect& anchor, QPoint below, QSize wanted, const QRect& available, int gap) {
    const int w = std::min(wanted.width(), available.width());
    int h = wanted.height();
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the 1 here and with right() below.
    const int roomBelow = available.bottom() + 1 - below.y();
    const int roomAbove = anchor.top() - gap - available.top();
    int y = below.y();
    if (h > roomBelow) {
        if (h <= roomAbove) {
            y = anchor.top() - gap - h;
        } else if (roomAbove > roomBelow) {
            h = roomAbove;
            y = available.top();
        } else {
            // The room is negative when `below` lies under the free area; the height then becomes
            // 0.
            h = std::max(roomBelow, 0);
        }
    }
    // The width was already cut to the free area, so the upper bound is never less than the lower
    // one, as std::clamp requires.
    const int x = std::clamp(below.x(), available.left(), available.right() + 1 - w);
    return {x, y, w, h};
}

SearchableSelectBase::SearchableSelectBase(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    // Pressed, it opens its list (or closes it when open); its value is the choice it shows.
    setAccessibleControl(this, {.role = [this] { return options_.actionsMenu ? QAccessible::ButtonMenu : QAccessible::ComboBox; },
                                .press = [this] { isOpen() ? close() : open(); },
                                .expanded = [this] { return isOpen(); },
                                .value = [this] { return options_.actionsMenu ? QString() : shownText(); },
                                .popup = [this]() -> QWidget* { return popupOpen_ ? popup_.data() : nullptr; }});
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // a short column never squeezes the field
    if (options_.actionsMenu) setToolTip(QStringLiteral("More actions"));
    lookAnim_.setDuration(120);
    // Each step of the animation stores its value for paintEvent, which blends the resting border
    // into the primary colour with it.
    connect(&lookAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        look_ = v.toDouble();
        update();
    });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, qOverload<>(&QWidget::update));
}

// As a child, the popup would otherwise be deleted by ~QWidget, after the members of this class
// are gone, and the destroyed handler from open() would still write to them. So it is disconnected
// first and deleted here.
SearchableSelectBase::~SearchableSelectBase() {
    if (popupOpen_ && popup_) {
        disconnect(popup_, nullptr, this, nullptr);
        delete popup_.data();
    }
}

QString SearchableSelectBase::shownText() const {
    if (options_.actionsMenu) return QStringLiteral("More actions");
    const int i = selectedIndex();
    if (i >= 0) return labelAt(i);
    return options_.placeholder.value_or(QString());
}

// Calls the subclass's virtual methods, so it can't run from the base constructor;
// SearchableSelect calls it from its own constructor and after each change of value or items. The
// leading component is replaced before the width is worked out, because widthFor() counts it.
void SearchableSelectBase::refreshField() {
    const QString text = shownText();
    setAccessibleName(text.isEmpty() ? QStringLiteral("Select dropdown") : text + QStringLiteral(" dropdown"));
    if (leading_) {
        delete leading_;
        leading_ = nullptr;
    }
    if (!options_.actionsMenu) {
        leading_ = leadingFor(selectedIndex());
        if (leading_) {
            leading_->setParent(this);
            // Clicks on the leading component must reach the field, which opens on them.
            leading_->setAttribute(Qt::WA_TransparentForMouseEvents);
            // A child given to a parent that is already visible stays hidden until it is shown.
            leading_->show();
        }
    }
    // A field of a set width is as wide as its longest choice needs, so none is ever cut.
    if (options_.width) setFixedWidth(std::max(*options_.width, fittingWidth()));
    updateGeometry();
    update();
}

// Repeats the steps of paintEvent. For a closed field 220 wide, without pill or leading component,
// the box runs from 2.75 to 217.25 and the text starts at 28.75, which leaves it 162.5. Open, the
// thicker border leaves 162.
QRectF SearchableSelectBase::textRect() const {
    const double bw = isOpen() ? 2.0 : 1.5;
    const QRectF box = QRectF(0, 0, width(), kFieldHeight).adjusted(bw / 2 + 2, bw / 2 + 2, -bw / 2 - 2, -bw / 2 - 2);
    double x = box.left() + 12;
    if (leading_) x += leading_->sizeHint().width() + 6;
    if (!options_.pill) x += 8 + 6;
    return {x, box.top(), box.right() - 10 - 12 - 4 - x, box.height()};
}

// A text 100 wide without a leading component needs 158 in a normal field and 144 in a pill, which
// has no dot.
int SearchableSelectBase::widthFor(const QString& text) const {
    // As painted: the box 3 in from each side (its open border), 12 of padding, the leading
    // component, the dot, the text in its open weight (the wider), 4, the arrow and 10.
    const QFontMetricsF fm(appFont(textFontFamily(), 13, 600));
    const double inside = 12 + (leading_ ? leading_->sizeHint().width() + 6 : 0) + (options_.pill ? 0 : 8 + 6) +
                          fm.horizontalAdvance(text) + 4 + 12 + 10;
    return int(std::ceil(3 + inside + 3));
}

// The placeholder counts as well, since the field shows it when nothing is chosen.
int SearchableSelectBase::fittingWidth() const {
    int widest = widthFor(options_.placeholder.value_or(QString()));
    for (int i = 0; i < itemCount(); ++i) widest = std::max(widest, widthFor(labelAt(i)));
    return widest;
}

// Error text adds 18 px under the field, so a normal one becomes 58 high. The width never goes
// below 80, however short the text is.
QSize SearchableSelectBase::sizeHint() const {
    const int errorH = options_.errorText ? 4 + 14 : 0;
    if (options_.actionsMenu) return {48, 48 + errorH};
    const int w = options_.width ? std::max(*options_.width, fittingWidth()) : widthFor(shownText());
    return {std::max(w, 80), kFieldHeight + errorH};
}

QSize SearchableSelectBase::minimumSizeHint() const { return sizeHint(); }

// The target depends on both states, so leaving the field with the mouse while its popup is open
// keeps the active look. Call it after changing either one.
void SearchableSelectBase::animateLook() {
    animateValue(lookAnim_, look_, (hovered_ || isOpen()) ? 1.0 : 0.0, this);
}

void SearchableSelectBase::enterEvent(QEnterEvent*) {
    hovered_ = true;
    animateLook();
}

void SearchableSelectBase::leaveEvent(QEvent*) {
    hovered_ = false;
    animateLook();
}

void SearchableSelectBase::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) open();
}

void SearchableSelectBase::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    const ColorScheme& s = t.scheme;
    const bool open = isOpen();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accentBorder = s.primary;
    const QColor restBorder = withAlpha(s.outline, 0.5);
    const QColor border = lerpColor(restBorder, accentBorder, look_);

    if (options_.actionsMenu) {
        const QRectF box((width() - 28) / 2.0, (48 - 28) / 2.0, 28, 28);
        // The blend factor is only 0 or 1 here, so the menu button changes at once on hover and
        // does not follow the animation.
        p.setPen(QPen(lerpColor(s.outline, withAlpha(s.primary, 0.3), hovered_ ? 1 : 0), 1));
        p.setBrush(hovered_ ? withAlpha(s.primary, 0.08) : QColor(Qt::transparent));
        p.drawRoundedRect(box, 6, 6);
        p.setPen(s.onSurfaceVariant);
        p.setFont(iconFont(options_.actionsIcon.solid, 14));
        p.drawText(box, Qt::AlignCenter, iconText(options_.actionsIcon));
    } else {
        const double bw = open ? 2.0 : 1.5;
        const QRectF box = QRectF(0, 0, width(), kFieldHeight).adjusted(bw / 2 + 2, bw / 2 + 2, -bw / 2 - 2, -bw / 2 - 2);
        const double radius = options_.pill ? 20 : 8;
        if (!options_.pill) {
            // Soft shadow: blur 2 at rest, 8 hovered, 12 open; tinted with the primary colour when active.
            const double blur = open ? 12 : hovered_ ? 8 : 2;
            const QColor shadow = (open || hovered_) ? withAlpha(s.primary, 0.10) : QColor(0, 0, 0, 12);
            p.setPen(Qt::NoPen);
            // Three rounded boxes, the largest first, make the blur. Open, they grow by 2, 1.33
            // and 0.67. The largest, moved down by 1, ends at 37 + 2 + 1 = 40, just inside the
            // field's height.
            for (int i = 3; i >= 1; --i) {
                p.setBrush(withAlpha(shadow, 0.35 * i / 3.0));
                const double grow = std::min(2.0, blur / 6.0) * i / 3.0;
                p.drawRoundedRect(box.adjusted(-grow, -grow + 1, grow, grow + 1), radius + grow, radius + grow);
            }
        }
        QColor fill = t.inputFill();
        if (options_.pill) fill = selectedIndex() >= 0 ? withAlpha(t.colors.success, 0.10) : s.surfaceContainerHighest;
        p.setBrush(fill);
        // An open field takes the full primary colour at once; the animated border is for the
        // closed one.
        p.setPen(QPen(open ? accentBorder : border, bw));
        p.drawRoundedRect(box, radius, radius);

        double x = box.left() + 12;
        if (leading_) {
            const QSize ls = leading_->sizeHint();
            // Placed while painting, because the box's left edge moves with the border width. The
            // same width plus 6 is counted in textRect() and widthFor().
            leading_->setGeometry(int(x), int(box.center().y() - ls.height() / 2.0), ls.width(), ls.height());
            x += ls.width() + 6;
        }
        if (!options_.pill) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x6366F1));
            p.drawEllipse(QPointF(x + 4, box.center().y()), 4, 4);
            x += 8 + 6;
        }
        const double arrowW = 12;
        const QRectF text = textRect();
        const QFont font = appFont(textFontFamily(), 13, open ? 600 : 400);
        p.setFont(font);
        p.setPen(open ? s.primary : s.onSurface);
        const QFontMetricsF fm(font);
        // The text is measured in the weight it is drawn in. widthFor() uses the heavier open
        // weight, so a field of that width shows its text whole in both states.
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(shownText(), Qt::ElideRight, text.width()));
        p.setFont(iconFont(true, 10));
        p.setPen(open ? s.primary : s.onSurfaceVariant);
        p.drawText(QRectF(box.right() - 10 - arrowW, box.top(), arrowW, box.height()), Qt::AlignCenter,
                   iconText(icons::solid(open ? 0xF077 : 0xF078)));
    }
    if (options_.errorText) {
        // Starts 4 px under the field; sizeHint() reserves these 4 px and the 14 px of the line.
        const int top = (options_.actionsMenu ? 48 : kFieldHeight) + 4;
        p.setFont(appFont(textFontFamily(), 11, 400));
        p.setPen(s.error);
        p.drawText(QRectF(4, top, width() - 8, 14), Qt::AlignLeft | Qt::AlignVCenter, *options_.errorText);
    }
}

// Does nothing while a popup is up. isOpen() stays true until the popup is destroyed, not merely
// closed, so a call between the two has no effect either.
void SearchableSelectBase::open() {
    if (isOpen()) return;
    const AppTheme& t = currentTheme();
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("selectPopup"));
    popup->setStyleSheet(QStringLiteral("QFrame#selectPopup { background: %1; border: 1px solid %2; border-radius: 10px; }")
                             .arg(cssColor(t.menuBackground()), cssColor(t.scheme.outlineVariant)));
    popup_ = popup;
    // The keyboard focus may be on the popup itself or in its search field, so both get the filter
    // that handles the keys.
    popup->installEventFilter(this);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    search_ = nullptr;
    if (options_.searchable) {
        search_ = new QLineEdit;
        search_->setPlaceholderText(QStringLiteral("Search…"));
        search_->addAction(makeIcon(icons::solid(0xF002), 12, t.mutedText()), QLineEdit::LeadingPosition);
        search_->setProperty("compact", true);
        search_->installEventFilter(this);
        auto* box = new QWidget;
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(8, 4, 8, 4);
        boxLayout->addWidget(search_);
        column->addWidget(box);
        // Each edit, typed or made by setQuery(), comes through here, which keeps the query and
        // the rows in step.
        connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
            query_ = text;
            rebuildRows();
        });
    }
    for (QWidget* extra : extraEntries()) column->addWidget(extra);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    scroll->setWidget(list);
    column->addWidget(scroll);
    // The rows must exist before the size is worked out below, as the list's height comes from
    // them.
    rebuildRows();

    popupOpen_ = true;
    // All of these point into the popup or describe its rows. The flag is cleared before
    // animateLook(), which would otherwise still aim for the open look.
    connect(popup, &QObject::destroyed, this, [this] {
        popupOpen_ = false;
        rows_ = nullptr;
        search_ = nullptr;
        query_.clear();  // the next opening shows every item
        shownItems_.clear();
        shownRows_.clear();
        shownRowWidgets_.clear();
        highlighted_ = -1;
        animateLook();
        update();
    });

    const int w = std::max(width(), 220);
    // An empty list still gets the height of one row; beyond 320 px the rows scroll.
    const int listH = std::min(320, std::max(36, list->sizeHint().height()));
    // The rows, the search field and extra entries, the column's margins and the 1 px border.
    const QSize wanted(w, listH + (search_ ? 44 : 0) + 8 + 2 + (column->count() - 1 - (search_ ? 1 : 0)) * 36);
    const int fieldH = options_.actionsMenu ? 48 : kFieldHeight;
    // An offset given in the options is measured from the field's top right corner; otherwise the
    // popup starts 2 px under the field.
    const QPoint below = options_.menuOffset ? mapToGlobal(QPoint(width(), 0)) + *options_.menuOffset
                                             : mapToGlobal(QPoint(0, fieldH + 2));
    const QRect anchor(mapToGlobal(QPoint(0, 0)), QSize(width(), fieldH));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    // screenAt() returns null when the field's centre is on no screen.
    if (!screen) screen = this->screen();
    const QRect placed = screen ? popupPlacement(anchor, below, wanted, screen->availableGeometry(), 2)
                                : QRect(below, wanted);
    popup->setGeometry(placed);
    popup->show();
    animateLook();
    update();
    if (search_) {
        // The popup may be gone by the time the callback runs, taking the field with it, so the
        // callback holds a guarded pointer.
        QPointer<QLineEdit> field(search_);
        inLaterTurn(this, [field] {
            if (field) field->setFocus();
        });
    }
}

void SearchableSelectBase::close() {
    if (popupOpen_ && popup_) popup_->close();
}

// With a search field, its textChanged signal does the filtering, so the field and the query
// agree. Without one the query is stored directly, and rebuildRows() returns at once if no popup
// has been built.
void SearchableSelectBase::setQuery(const QString& text) {
    if (search_) {
        search_->setText(text);
    } else {
        query_ = text;
        rebuildRows();
    }
}

QStringList SearchableSelectBase::visibleRows() const { return shownRows_; }

// `index` counts the items, not the rows shown. SearchableSelect::choose() only calls onChanged
// and leaves the value alone, so the field shows the new choice only once setValue() has been
// called with it.
void SearchableSelectBase::chooseItem(int index) {
    choose(index);
    close();
    refreshField();
}

// Fills three lists. Item indices and row widgets have one entry per item at matching positions,
// which the highlight relies on; the row texts also hold dividers, so their positions can differ.
void SearchableSelectBase::rebuildRows() {
    if (!rows_) return;
    clearLayout(rows_);
    shownItems_.clear();
    shownRows_.clear();
    shownRowWidgets_.clear();
    // The highlight is a position in the old list and means nothing in the new one.
    highlighted_ = -1;
    const QString q = query_.toLower();
    for (int i = 0; i < itemCount(); ++i)
        if (!options_.searchable || q.isEmpty() || labelAt(i).toLower().contains(q)) shownItems_.push_back(i);
    if (hasTrailing()) {
        // Sorts by format, or by label for an item without one; the stable sort keeps items of one
        // format in their given order. Items a, b and c with formats PNG, JPG and PNG come out as
        // b, a, c, with a divider after b.
        std::stable_sort(shownItems_.begin(), shownItems_.end(), [this](int a, int b) {
            const QString ka = formatAt(a).value_or(labelAt(a));
            const QString kb = formatAt(b).value_or(labelAt(b));
            return ka < kb;
        });
    }
    const int selected = selectedIndex();
    const AppTheme& t = currentTheme();
    std::optional<QString> previousFormat;
    bool first = true;
    for (int i : shownItems_) {
        const std::optional<QString> format = hasTrailing() ? formatAt(i) : std::nullopt;
        // A divider needs a format on both neighbours, so an item without one has none beside it.
        if (!first && format && previousFormat && *format != *previousFormat) {
            auto* divider = new QFrame;
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(t.scheme.outlineVariant)));
            rows_->addWidget(divider);
            shownRows_ << QStringLiteral("---");
        }
        first = false;
        previousFormat = format;
        // The callback keeps the item index, which filtering and sorting do not change.
        auto* row = new SelectRow(labelAt(i), i == selected, destructiveAt(i), trailingAt(i), [this, i] { chooseItem(i); });
        rows_->addWidget(row);
        shownRowWidgets_.push_back(row);
        shownRows_ << labelAt(i);
    }
    // The stretch takes up spare height, so a short list stays at the top with its rows
    // unstretched.
    rows_->addStretch();
}

// Moves the keyboard highlight by `step` rows, starting from the chosen item (or before the first).
void SearchableSelectBase::moveHighlight(int step) {
    const int count = int(shownItems_.size());
    if (count == 0) return;
    int at = highlighted_;
    if (at < 0) {
        const auto chosen = std::find(shownItems_.begin(), shownItems_.end(), selectedIndex());
        at = chosen == shownItems_.end() ? (step > 0 ? -1 : count) : int(chosen - shownItems_.begin());
    }
    at = std::clamp(at + step, 0, count - 1);
    // The casts hold because rebuildRows() puts nothing but SelectRow objects in this list.
    if (highlighted_ >= 0 && highlighted_ < count) static_cast<SelectRow*>(shownRowWidgets_[highlighted_])->setHighlighted(false);
    highlighted_ = at;
    auto* row = static_cast<SelectRow*>(shownRowWidgets_[at]);
    row->setHighlighted(true);
    if (auto* scroll = popup_ ? popup_->findChild<QScrollArea*>() : nullptr) scroll->ensureWidgetVisible(row, 0, 4);
}

// Returning true keeps a key from the widget it was sent to, so in the search field Home and End
// move the highlight and not the cursor.
bool SearchableSelectBase::eventFilter(QObject* watched, QEvent* event) {
    // The popup's own keys: Escape closes it; the arrows move a highlight; Enter (and Space
    // outside the search field) takes the highlighted item, or in the search field the first one shown.
    if (event->type() != QEvent::KeyPress || !popupOpen_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Escape: close(); return true;
    case Qt::Key_Down: moveHighlight(1); return true;
    case Qt::Key_Up: moveHighlight(-1); return true;
    case Qt::Key_Home: moveHighlight(-int(shownItems_.size())); return true;
    case Qt::Key_End: moveHighlight(int(shownItems_.size())); return true;
    case Qt::Key_Space:
        // Left to the search field, which types the space.
        if (watched == search_) return false;
        [[fallthrough]];
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (highlighted_ >= 0 && highlighted_ < int(shownItems_.size())) {
            // Turns the position into an item index: with items 4 and 7 shown and the second
            // highlighted, item 7 is chosen.
            chooseItem(shownItems_[highlighted_]);
            return true;
        }
        // Typing resets the highlight, so Enter straight after it takes the first match. With no
        // match the key is passed on.
        if (watched == search_ && !shownItems_.empty()) {
            chooseItem(shownItems_.front());
            return true;
        }
        return false;
    default: return false;
    }
}

// Handles keys while the field itself has the focus; the rest go to QWidget, so they can still
// reach the parent.
void SearchableSelectBase::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space ||
        event->key() == Qt::Key_Down) {
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace fenwa
