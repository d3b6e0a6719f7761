/*
 * Shows the terms of use, lets the user accept them once the end of the text has been reached, and
 * keeps the accepted version in the preferences. termsSections supplies the texts, the constructor
 * turns them into labels, and restyle fills and colours those labels. Scrolling leads through
 * checkScrolledToEnd to reachedEnd_, which together with accepting_ decides in refreshButton
 * whether the button can be pressed. A press runs acceptTerms, which emits accepted only after
 * saveTermsVersion has finished; termsAccepted later compares the stored number with
 * kCurrentTermsVersion.
 */
#include "shell/terms_screen.h"

#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/errors.h"
#include "core/later_turn.h"
#include "core/preferences.h"
#include "model/deployment_settings.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/scroll_page.h"
#include "theme/icons.h"
#include "widgets/floating_message.h"
#include "widgets/status_ring.h"

namespace fenwa {
namespace {

// Reading and writing share this key. Under another key an earlier acceptance would no longer be
// found, and termsAccepted would return false.
constexpr const char* kTermsKey = "fenwa_terms_version";

// The deployment's contact address ("contact_email") and rights statement ("rights_statement").
QString contactAddress() {
    // A deployment without this setting still gets a complete sentence, because the fallback is
    // worded to fit after "please contact us at".
    return deploymentSetting(QStringLiteral("contact_email"))
        .value_or(QStringLiteral("the address published with this distribution"));
}

QString rightsStatement() {
    return deploymentSetting(QStringLiteral("rights_statement"))
        .value_or(QStringLiteral("Fenwa and its name, logo and software are the property of their publisher; all rights "
                                 "reserved."));
}

// Turns plain text into rich text: an empty line starts a new paragraph, a single newline becomes
// a line break. The text is escaped before the breaks are put in, otherwise the break tags would
// be escaped too and show as text.
QString bodyHtml(const QString& body, const QColor& color) {
    QStringList paragraphs;
    for (const QString& p : body.split(QStringLiteral("\n\n")))
        paragraphs << QStringLiteral("<p style=\"line-height: 160%; margin: 0 0 10px 0;\">%1</p>").arg(p.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    // Both values go into one arg call, so a percent sign followed by a digit inside the body text
    // is not taken for a placeholder.
    return QStringLiteral("<div style=\"color: %1;\">%2</div>").arg(color.name(), paragraphs.join(QString()));
}

}  // namespace

std::vector<TermsSection> termsSections() {
    const QStringList titles = {
        QStringLiteral("Agreement to Terms"),
        QStringLiteral("License & Permitted Use"),
        QStringLiteral("Data & Privacy — What We Never Collect"),
        QStringLiteral("Third-Party Services"),
        QStringLiteral("Intellectual Property"),
        QStringLiteral("Disclaimer of Warranties"),
        QStringLiteral("Limitation of Liability"),
        QStringLiteral("Changes to Terms"),
        QStringLiteral("Contact"),
    };
    // Paired with titles by index: both lists need the same length and order, since the loop below
    // runs over titles and reads bodies at the same position.
    const QStringList bodies = {
        QStringLiteral("By installing or using Fenwa (\"the App\"), you agree to be bound by these Terms of Use and Privacy "
                       "Policy (\"Terms\"). If you do not agree, do not install or use the App."),
        QStringLiteral(" "),
        QStringLiteral("• File contents or filenames — your data is processed 100% locally and is never transmitted to Fenwa "
                       "servers.\n\n• Cloud credentials (S3/GCS/Azure/SFTP keys) — stored only in your operating system "
                       "keychain (macOS Keychain, Windows Credential Manager, or Linux Secret Service). Fenwa servers never "
                       "see them."),
        QStringLiteral("Fenwa integrates with the following third-party services under their respective terms:\n\n"
                       "• Firebase Remote Config (Google LLC) — feature configuration.\n"
                       "• OpenZL (© Meta Platforms, Inc.) — BSD 2-Clause license, included as a native library.\n\n"
                       "Your cloud provider accounts (AWS S3, Google Cloud Storage, Azure Blob Storage, SFTP) are your own. "
                       "Fenwa connects to them on your behalf using credentials you provide; we have no access to your "
                       "cloud storage."),
        rightsStatement() + QStringLiteral(" OpenZL is © Meta Platforms, Inc., used under the BSD 2-Clause license. All "
                                           "other trademarks belong to their respective owners."),
        QStringLiteral(" WE DO NOT WARRANT THAT THE APP WILL BE ERROR-FREE OR THAT DATA PROCESSED THROUGH IT WILL BE "
                       "PRESERVED WITHOUT LOSS."),
        QStringLiteral("IN NO EVENT SHALL FENWA BE LIABLE FOR INDIRECT, INCIDENTAL, SPECIAL, OR CONSEQUENTIAL DAMAGES."),
        QStringLiteral("We may update these Terms from time to time. When terms change, the screen will be shown again on your "
                       "next app launch and you will be asked to accept the updated version. Continued use of the App after "
                       "acceptance constitutes your agreement to the updated Terms."),
        QStringLiteral("If you have questions about these Terms or our privacy practices, please contact us at ") +
            contactAddress() + QStringLiteral("."),
    };
    std::vector<TermsSection> out;
    // The number comes from the position, so index 0 gives "1. Agreement to Terms" and a section
    // put in the middle renumbers those after it.
    for (int i = 0; i < titles.size(); ++i)
        out.push_back({QString::number(i + 1) + QStringLiteral(". ") + titles[i], bodies[i]});
    return out;
}

QCoro::Task<std::optional<qint64>> readTermsVersion() {
    auto prefs = co_await Preferences::open();
    co_return prefs->getInt(QString::fromLatin1(kTermsKey));
}

QCoro::Task<bool> termsAccepted() {
    try {
        const std::optional<qint64> version = co_await readTermsVersion();
        // A missing value counts as 0 and so as not accepted. With the current version at 2, a
        // stored 1 gives false and a stored 2 or 3 gives true, so raising the constant asks
        // everyone again.
        co_return version.value_or(0) >= kCurrentTermsVersion;
    } catch (const std::exception& e) {
        appLog(QStringLiteral("Terms"), QStringLiteral("Could not read the accepted terms version: ") + errorText(e));
        co_return false;
    }
}

// Catches nothing itself: a failure to open or write reaches the awaiting caller as an exception,
// which acceptTerms turns into a message.
QCoro::Task<void> saveTermsVersion() {
    auto prefs = co_await Preferences::open();
    co_await prefs->setInt(QString::fromLatin1(kTermsKey), kCurrentTermsVersion);
}

TermsScreen::TermsScreen(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    scroll_ = new QScrollArea;
    scroll_->setAccessibleName(QStringLiteral("Terms of Use & Privacy Policy"));
    scroll_->setProperty("focusRing", true);
    scrollWithHomeEnd(scroll_);
    // The page takes the width of the viewport, so the labels wrap to it and their height sets the
    // vertical range. That is why no horizontal bar is needed.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(24, 40, 24, 32);
    content_ = new QWidget;
    // Keeps the lines at a readable length in a wide window.
    content_->setMaximumWidth(720);
    pageRow->addWidget(content_);
    auto* text = new QVBoxLayout(content_);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(0);
    logo_ = new QLabel;
    logo_->setAlignment(Qt::AlignCenter);
    title_ = new QLabel(QStringLiteral("Fenwa"));
    title_->setAlignment(Qt::AlignCenter);
    subtitle_ = new QLabel(QStringLiteral("Terms of Use & Privacy Policy"));
    subtitle_->setAlignment(Qt::AlignCenter);
    text->addWidget(logo_);
    text->addSpacing(12);
    text->addWidget(title_);
    text->addSpacing(4);
    text->addWidget(subtitle_);
    text->addSpacing(28);
    for (const TermsSection& section : termsSections()) {
        auto* heading = new QLabel(section.heading);
        heading->setWordWrap(true);
        auto* body = new QLabel;
        body->setWordWrap(true);
        body->setTextFormat(Qt::RichText);
        // The plain text stays with the label because restyle builds the HTML from it again for
        // each theme; the HTML itself has the colour written into it.
        body->setProperty("termsBody", section.body);
        text->addWidget(heading);
        text->addSpacing(6);
        text->addWidget(body);
        text->addSpacing(14);
        // Remembered as pairs for restyle. The body label has no text until restyle runs at the
        // end of the constructor.
        sections_.emplace_back(heading, body);
    }
    text->addStretch();
    scroll_->setWidget(page);
    column->addWidget(scroll_, 1);

    bar_ = new QWidget;
    bar_->setObjectName(QStringLiteral("termsBar"));
    // Lets a plain widget paint the background and border of its style sheet. The object name
    // above limits that rule to the bar, so its children don't inherit the border.
    bar_->setAttribute(Qt::WA_StyledBackground);
    auto* barColumn = new QVBoxLayout(bar_);
    barColumn->setContentsMargins(24, 12, 24, 16);
    barColumn->setSpacing(10);
    hint_ = new QWidget;
    auto* hintRow = new QHBoxLayout(hint_);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    hintIcon_ = new QLabel;
    hintText_ = new QLabel(QStringLiteral("Scroll to read all terms"));
    hintRow->addStretch();
    hintRow->addWidget(hintIcon_);
    hintRow->addWidget(hintText_);
    hintRow->addStretch();
    hintEffect_ = new QGraphicsOpacityEffect(hint_);
    hintEffect_->setOpacity(1.0);
    // The hint is faded through its opacity and not hidden, so it keeps its place in the layout
    // and the button below does not move.
    hint_->setGraphicsEffect(hintEffect_);
    hintFade_ = new QPropertyAnimation(hintEffect_, "opacity", this);
    hintFade_->setDuration(300);
    barColumn->addWidget(hint_);
    // The doubled ampersand shows as one; a single one would mark a keyboard shortcut.
    button_ = new QPushButton(QStringLiteral("Accept && Continue"));
    button_->setProperty("kind", QStringLiteral("filled"));
    button_->setMinimumHeight(44);
    button_->setCursor(Qt::PointingHandCursor);
    // A child of the button that belongs to no layout, so refreshButton has to place it by hand.
    ring_ = new StatusRing(18, 2, QColor(), button_);
    ring_->hide();
    barColumn->addWidget(button_);
    column->addWidget(bar_);

    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &TermsScreen::checkScrolledToEnd);
    // Needed beside valueChanged: when the window grows until the rest of the text fits, the range
    // can shrink while the position stays the same.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &TermsScreen::checkScrolledToEnd);
    connect(button_, &QPushButton::clicked, this, [this] { acceptTerms(); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &TermsScreen::restyle);
    // Comes last because restyle and refreshButton use the labels, the bar, the ring and the
    // button, which must all exist by then.
    restyle();
    refreshButton();
}

// The scroll area is a child and is deleted only in the QWidget destructor. A range change during
// that deletion would otherwise call checkScrolledToEnd on an object whose own members are already
// gone.
TermsScreen::~TermsScreen() { disconnect(scroll_->verticalScrollBar(), nullptr, this, nullptr); }

double TermsScreen::hintOpacity() const { return hintEffect_->opacity(); }

// Runs once from the constructor and again on each theme change. Everything that depends on a
// colour is set here, including the pixmaps and the body HTML, which do not follow the palette.
void TermsScreen::restyle() {
    const AppTheme& t = currentTheme();
    setPalette(t.qpalette());
    logo_->setPixmap(iconPixmap(icons::solid(0xF3ED), 56, t.colors.accent, devicePixelRatioF()));
    styleText(title_, textFontFamily(), 30, 700, t.colors.accent, -0.5);
    styleText(subtitle_, t.text.bodyLarge, t.mutedText());
    for (auto& [heading, body] : sections_) {
        styleText(heading, t.text.titleMedium);
        styleText(body, t.text.bodyMedium);
        body->setText(bodyHtml(body->property("termsBody").toString(), t.scheme.onSurface));
    }
    bar_->setStyleSheet(QStringLiteral("QWidget#termsBar { background: %1; border-top: 1px solid %2; }")
                            .arg(cssColor(t.scheme.surfaceContainerLow), cssColor(t.scheme.outlineVariant)));
    hintIcon_->setPixmap(iconPixmap(icons::solid(0xF103), 12, t.mutedText(), devicePixelRatioF()));
    styleText(hintText_, t.text.bodySmall);
    ring_->setColor(t.scheme.onPrimary);
}

// Derives the whole look of the button from reachedEnd_ and accepting_, so it must be called after
// either changes. While saving, the ring takes the place of the label.
void TermsScreen::refreshButton() {
    button_->setEnabled(reachedEnd_ && !accepting_);
    button_->setText(accepting_ ? QString() : QStringLiteral("Accept && Continue"));
    ring_->setVisible(accepting_);
    // Centres the ring of 18 pixels: a button 400 wide and 44 high puts it at 191, 13.
    ring_->move((button_->width() - 18) / 2, (button_->height() - 18) / 2);
}

void TermsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The button's width may have changed, and the ring does not move along by itself.
    refreshButton();
}

void TermsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing the window again must not take the focus back to the text or repeat the check.
    if (firstFrameChecked_) return;
    firstFrameChecked_ = true;
    scroll_->setFocus(Qt::OtherFocusReason);  // the keyboard scrolls the text at once
    // After the first frame: a text that needs no scrolling enables the button at once.
    QPointer<TermsScreen> self(this);
    inLaterTurn(this, [self] {
        if (self) self->checkScrolledToEnd();
    });
}

void TermsScreen::checkScrolledToEnd() {
    // Before the screen is visible the range is not laid out and may still be 0, which would pass
    // for the end. Once reached, the end stays reached, so scrolling back up does not disable the
    // button.
    if (reachedEnd_ || !isVisible()) return;
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // The last 40 pixels count as the end: with a maximum of 900, any position from 860 on is
    // enough. A text that fits has a maximum of 0 and passes at position 0.
    if (bar->value() < bar->maximum() - 40) return;
    reachedEnd_ = true;
    if (reducedMotion()) {
        hintEffect_->setOpacity(0);
    } else {
        // Starts from the opacity the hint has now, so the fade begins without a jump.
        hintFade_->setStartValue(hintEffect_->opacity());
        hintFade_->setEndValue(0.0);
        hintFade_->start();
    }
    refreshButton();
}

QCoro::Task<void> TermsScreen::acceptTerms() {
    // The flag is set before the first await, so a second click during the save ends here and the
    // version is written once.
    if (accepting_ || !reachedEnd_) co_return;
    QPointer<TermsScreen> self(this);
    accepting_ = true;
    refreshButton();
    try {
        co_await saveTermsVersion();
    } catch (const std::exception& e) {
        // The choice could not be stored: let the user try again.
        const QString message = stripExceptionPrefix(errorText(e));
        // The screen may have been destroyed during the save, while the coroutine lives on. No
        // member may be used before this test.
        if (!self) co_return;
        accepting_ = false;
        refreshButton();
        showFloatingMessage(this, QStringLiteral("Could not save your acceptance: ") + message);
        co_return;
    }
    if (!self) co_return;
    // accepting_ stays true after a success, so the button remains disabled and the ring visible
    // until the receiver of the signal replaces the screen.
    emit accepted();
}

}  // namespace fenwa
