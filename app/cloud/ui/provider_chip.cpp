/*
 * Paints a fixed-size chip for one cloud provider on top of TapControl. The constructor installs
 * paintChip as the painter callback, and each paint reads the accent and the current theme again,
 * so no colours are stored. sizeHint, labelRect and paintChip all lay the row out from the same
 * paddings, icon sizes and gaps, so a change to that sum in one has to be carried into the others.
 */
#include "cloud/ui/provider_chip.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "cloud/accounts/cloud_providers.h"
#include "cloud/ui/provider_icons.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

namespace fenwa {

namespace {
constexpr int kIcon = 16;
constexpr int kCheck = 12;
constexpr int kPadX = 12;
constexpr int kGap = 8;
constexpr int kHeight = 36;

QFont labelFont() { return appFont(textFontFamily(), 13, 700); }
}  // namespace

ProviderChip::ProviderChip(CloudProviderType provider, std::function<void()> tapAction, QWidget* parent)
    : TapControl(parent), provider_(provider) {
    // The parameter is not called onTap here, so this name reaches the inherited member.
    onTap = std::move(tapAction);
    setAccessibleName(label(provider));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    painter = [this](QPainter& p, const QRectF& r) { paintChip(p, r); };
    // A repaint is enough after a theme change, because paintChip looks the colours up itself.
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, qOverload<>(&QWidget::update));
}

constexpr double kBorderInset = 0.75;  // half the border, each side

QSize ProviderChip::sizeHint() const {
    const double text = QFontMetricsF(labelFont()).horizontalAdvance(label(provider_));
    // Rounded up so the name fits whole: a 60 px name gives 1.5 + 68 + 60 = 129.5, so 130, and
    // labelRect then leaves 60.5.
    return {int(std::ceil(2 * kBorderInset + kPadX + kIcon + kGap + text + kGap + kCheck + kPadX)), kHeight};
}

QRectF ProviderChip::labelRect(const QRectF& r) {
    const QRectF box = r.adjusted(kBorderInset, kBorderInset, -kBorderInset, -kBorderInset);
    const double left = box.left() + kPadX + kIcon + kGap;
    return {left, box.top(), box.right() - kPadX - kCheck - kGap - left, box.height()};
}

void ProviderChip::paintChip(QPainter& p, const QRectF& r) const {
    const QColor accent = providerAccentColor(provider_);
    const AppTheme& t = currentTheme();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = r.adjusted(kBorderInset, kBorderInset, -kBorderInset, -kBorderInset);
    // The pen is centred on the outline, so half of its 1.5 falls outside box; the inset keeps
    // that half within the widget.
    p.setPen(QPen(withAlpha(accent, 0.60), 1.5));
    p.setBrush(withAlpha(accent, 0.14));
    p.drawRoundedRect(box, 10, 10);

    const double mid = box.center().y();
    p.drawPixmap(QPointF(box.left() + kPadX, mid - kIcon / 2.0),
                 providerBrandIcon(provider_, kIcon, accent, devicePixelRatioF()));
    p.setFont(labelFont());
    p.setPen(t.scheme.onSurface);
    const QRectF text = labelRect(r);
    // The ellipsis appears only when the chip is laid out narrower than its size hint.
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(labelFont()).elidedText(label(provider_), Qt::ElideRight, text.width()));
    p.drawPixmap(QPointF(box.right() - kPadX - kCheck, mid - kCheck / 2.0),
                 iconPixmap(icons::solid(0xF058), kCheck, accent, devicePixelRatioF()));
}

}  // namespace fenwa
