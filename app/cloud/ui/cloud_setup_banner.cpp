/*
 * Puts a muted icon, a wrapping sentence and a button in one row, and turns a click on the button
 * into opening the cloud settings. Icon pixmaps and text colours are taken from the theme as fixed
 * values, so one routine applies them at construction and again on each theme change.
 */
#include "cloud/ui/cloud_setup_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "model/navigation_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

namespace fenwa {

CloudSetupBanner::CloudSetupBanner(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    icon_ = new QLabel;
    text_ = new QLabel(QStringLiteral("No cloud provider configured. Add and verify one to enable uploads."));
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    button_ = new QPushButton(QStringLiteral("Set up Cloud"));
    connect(button_, &QPushButton::clicked, this, [&container] { openCloudSettings(container); });
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // This first call dereferences the icon, text and button, so all three must exist by now.
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &CloudSetupBanner::restyle);
}

void CloudSetupBanner::restyle() {
    const AppTheme& t = currentTheme();
    const QColor muted = t.mutedText();
    icon_->setPixmap(iconPixmap(icons::solid(0xF0EE), 18, withAlpha(muted, 0.5), devicePixelRatioF()));
    styleText(text_, t.text.bodySmall, muted);
    button_->setIcon(makeIcon(icons::solid(0xF013), 14, t.scheme.primary));
}

}  // namespace fenwa
