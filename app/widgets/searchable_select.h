#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "theme/icons.h"

class QVBoxLayout;

namespace fenwa {

// Where a popup of size `wanted` opens for a field at `anchor` (global coordinates) on a screen
// whose free area is `available`: from `below` down when it fits there, else ending `gap` above
// the field when it fits there, else on the side with more room, shortened to that room (its list
// scrolls); moved sideways to stay on the screen.
QRect popupPlacement(const QRect& anchor, QPoint below, QSize wanted, const QRect& available, int gap);

// The untyped part of SearchableSelect: works on item indices.
class SearchableSelectBase : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> placeholder;
        bool searchable = false;
        bool actionsMenu = false;
        IconGlyph actionsIcon = icons::solid(0xF142);  // vertical ellipsis
        bool pill = false;
        std::optional<int> width;
        std::optional<QString> errorText;
        std::optional<QPoint> menuOffset;
    };

    explicit SearchableSelectBase(Options options, QWidget* parent = nullptr);
    ~SearchableSelectBase() override;

    bool isOpen() const { return popupOpen_; }
    bool hovered() const { return hovered_; }
    QString query() const { return query_; }
    // The text the closed field shows.
    QString shownText() const;
    void open();
    void close();
    void setQuery(const QString& text);
    QLineEdit* searchField() const { return search_; }
    // Rows of the open popup, top to bottom: item labels, "---" for a divider.
    QStringList visibleRows() const;
    // Item indices of the open popup in display order.
    const std::vector<int>& visibleItems() const { return shownItems_; }
    void chooseItem(int index);

    // The closed field's width for its current text; with Options::width, that width, or what
    // the longest choice needs when more. A layout never squeezes the field below it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The width that shows `text` whole in the closed field; the widest of every choice's.
    int widthFor(const QString& text) const;
    int fittingWidth() const;
    // Where the closed field draws its text (cut with an ellipsis beyond it).
    QRectF textRect() const;

protected:
    // What the typed wrapper supplies.
    virtual int itemCount() const = 0;
    virtual QString labelAt(int index) const = 0;
    virtual int selectedIndex() const = 0;  // -1 when none
    virtual void choose(int index) = 0;
    virtual QWidget* trailingAt(int) const { return nullptr; }
    virtual std::optional<QString> formatAt(int) const { return std::nullopt; }  // group of a format chip
    virtual bool hasTrailing() const { return false; }
    virtual QWidget* leadingFor(int) const { return nullptr; }
    virtual bool destructiveAt(int) const { return false; }
    virtual std::vector<QWidget*> extraEntries() const { return {}; }
    void refreshField();

    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRows();
    void animateLook();
    void moveHighlight(int step);
    Options options_;
    bool hovered_ = false;
    QString query_;
    QPointer<QFrame> popup_;
    bool popupOpen_ = false;  // cleared first when the popup goes
    QLineEdit* search_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<int> shownItems_;
    QStringList shownRows_;
    std::vector<QWidget*> shownRowWidgets_;  // one per shown item
    int highlighted_ = -1;  // position in shownItems_ moved to by the arrow keys; -1 none
    QWidget* fieldRow_ = nullptr;
    QWidget* leading_ = nullptr;
    double look_ = 0;  // 0 rest, 1 hovered or open
    QVariantAnimation lookAnim_;
};

// A select field whose popup lists the items (optionally with a search field that filters them).
template <class T>
class SearchableSelect : public SearchableSelectBase {
public:
    struct Config {
        std::vector<T> items;
        std::function<QString(const T&)> labelOf;
        std::optional<T> value;
        std::function<void(const T&)> onChanged;
        std::function<QWidget*(const T&)> trailingBuilder;
        // Format name of the item's trailing chip, when the trailing component is a format chip.
        std::function<std::optional<QString>(const T&)> trailingFormat;
        std::function<QWidget*(const std::optional<T>&)> leadingBuilder;
        std::function<std::vector<QWidget*>()> extraEntries;
        std::function<bool(const T&)> isDestructive;
        Options options;
    };

    explicit SearchableSelect(Config config, QWidget* parent = nullptr)
        : SearchableSelectBase(config.options, parent), c_(std::move(config)) {
        refreshField();
    }
    void setValue(std::optional<T> value) {
        c_.value = std::move(value);
        refreshField();
    }
    const std::optional<T>& value() const { return c_.value; }
    void setItems(std::vector<T> items) {
        c_.items = std::move(items);
        refreshField();
    }

protected:
    int itemCount() const override { return static_cast<int>(c_.items.size()); }
    QString labelAt(int i) const override { return c_.labelOf(c_.items[i]); }
    int selectedIndex() const override {
        if (!c_.value) return -1;
        for (int i = 0; i < itemCount(); ++i)
            if (c_.items[i] == *c_.value) return i;
        return -1;
    }
    void choose(int i) override {
        if (c_.onChanged) c_.onChanged(c_.items[i]);
    }
    bool hasTrailing() const override { return bool(c_.trailingBuilder); }
    QWidget* trailingAt(int i) const override { return c_.trailingBuilder ? c_.trailingBuilder(c_.items[i]) : nullptr; }
    std::optional<QString> formatAt(int i) const override {
        return c_.trailingFormat ? c_.trailingFormat(c_.items[i]) : std::nullopt;
    }
    QWidget* leadingFor(int i) const override {
        if (!c_.leadingBuilder) return nullptr;
        return c_.leadingBuilder(i < 0 ? std::nullopt : std::optional<T>(c_.items[i]));
    }
    bool destructiveAt(int i) const override { return c_.isDestructive && c_.isDestructive(c_.items[i]); }
    std::vector<QWidget*> extraEntries() const override { return c_.extraEntries ? c_.extraEntries() : std::vector<QWidget*>{}; }

private:
    Config c_;
};

}  // namespace fenwa
