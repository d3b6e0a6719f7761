/*
 * Puts the two conversion panels and a run button into one centred card and starts the conversion
 * from it. A click on the button starts runStep(), which awaits the notifier's run and turns an
 * escaping exception into a failed state. Panels and page all follow the same conversion provider,
 * so the outcome reaches the screen through the state and not through a return value.
 */
#include "conversion/ui/convert_step_page.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "conversion/conversion_notifier.h"
#include "conversion/ui/convert_panels.h"
#include "core/errors.h"
#include "theme/app_theme.h"

namespace fenwa {

namespace {

// Runs the conversion; what escapes the run (no output folder, say) ends it as failed.
QCoro::Task<void> runStep(ConversionNotifier* notifier) {
    // The notifier may be destroyed while the coroutine is suspended in the run; the QPointer is
    // then null and the failure is dropped instead of being sent to a dead object.
    QPointer<ConversionNotifier> guard(notifier);
    try {
        QCoro::Task<void> run = notifier->runConversion();
        co_await run;
    } catch (const std::exception& e) {
        if (guard) guard->failWith(errorText(e));
    }
}

}  // namespace

ConvertStepPage::ConvertStepPage(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("convertStepPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(16);
    heading_ = new QLabel(QStringLiteral("Pipeline"));
    outer->addWidget(heading_, 0, Qt::AlignHCenter);
    card_ = new QWidget;
    card_->setObjectName(QStringLiteral("convertCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setMaximumWidth(720);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(14);
    title_ = new QLabel(QStringLiteral("Convert"));
    input_ = new ConvertInputPanel(container);
    auto* result = new ConvertResultPanel(container);
    run_ = new QPushButton(QStringLiteral("Convert"));
    run_->setCursor(Qt::PointingHandCursor);
    column->addWidget(title_);
    column->addWidget(input_);
    column->addWidget(result);
    column->addWidget(run_, 0, Qt::AlignRight);
    outer->addWidget(card_, 0, Qt::AlignTop);  // as wide as there is room for, centred
    outer->addStretch();

    auto& notifier = container.notifier(conversionProvider);
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    // Exceptions therefore have to be dealt with inside runStep(), as no one awaits it.
    connect(run_, &QPushButton::clicked, this, [&notifier] { runStep(&notifier); });
    watch(this, container, conversionProvider, [this](const ConversionState& s) {
        // The button shows only while a source is chosen and idle. It disappears once the state
        // turns to running, so a second click cannot start another run over the first.
        run_->setVisible(convertInputFace(s) == ConvertFace::chosen);
    });
    // Styles card_, heading_ and title_, so it must follow their creation.
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &ConvertStepPage::restyle);
}

void ConvertStepPage::restyle() {
    const AppTheme& t = currentTheme();
    card_->setStyleSheet(QStringLiteral("QWidget#convertCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                             .arg(cssColor(t.scheme.surfaceContainerLow), cssColor(t.scheme.outlineVariant)));
    styleText(heading_, t.text.titleLarge, t.scheme.onSurface);
    styleText(title_, t.text.titleMedium, t.scheme.onSurface);
}

}  // namespace fenwa
