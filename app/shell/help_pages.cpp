/*
 * Holds the texts of the Features and FAQ help tabs and builds their widgets. Two static tables
 * feed the cards and the fold-out questions; a card keeps a reference into the first table and
 * uses its index there as its "tone". That index joins the card to its colour rules in the single
 * style sheet set on the tab's page. Text blocks and icons are styled in code instead, so cards
 * and questions restyle them on a theme change. The FAQ tab is complete when returned, while the
 * Features tab starts with one card and gains the others in later event-loop turns.
 */
#include "shell/help_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/animations.h"
#include "widgets/control_accessible.h"
#include "widgets/scroll_page.h"
#include "widgets/text_block.h"

namespace fenwa {

namespace {

// A one-line label; the long texts are TextBlocks.
QLabel* plain(const QString& text) {
    auto* l = new QLabel(text);
    // Without this, QLabel guesses the format from the content, and a text that looks like markup
    // would be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

// Built on the first call and kept until the program ends. FeatureCard relies on that: it stores a
// reference to its entry and finds its index from the entry's address, so this must go on
// returning the same vector rather than a copy.
const std::vector<FeatureText>& featureTexts() {
    // The colour is a pointer to a member of AppColors, not a colour, so one entry gives the right
    // shade in whichever theme is current when it is applied. The order here is the order of the
    // cards and also numbers their style rules.
    static const std::vector<FeatureText> texts = {
        {icons::regular(0xF1C6), &AppColors::accent, QStringLiteral("Compress (Pipeline)"), QStringLiteral("Single file"),
         QStringLiteral("Drop or select a single file to compress it with OpenZL. Fenwa automatically detects the format, "
                        "selects the best trained compression profile (if available), and verifies integrity after "
                        "compression. The output .zl file is typically 2x+ smaller than zstd."),
         {QStringLiteral("Drop a file onto the pipeline canvas or click \"Select File\"."),
          QStringLiteral("The file format and size are detected automatically."),
          QStringLiteral("Click the compress button to start."),
          QStringLiteral("Fenwa compresses, then verifies the output can decompress back to the original (SHA-256 check)."),
          QStringLiteral("Find the .zl output in your configured output folder.")}},
        {icons::solid(0xF5FD), &AppColors::tertiary, QStringLiteral("Batch"), QStringLiteral("Multiple files"),
         QStringLiteral("Process many files through the same pipeline in one go. Choose a folder or select multiple files, "
                        "then configure the pipeline mode: convert, compress, upload, or any combination. Each file is "
                        "processed in sequence with per-file error handling so one failure does not stop the entire batch."),
         {QStringLiteral("Switch to the Batch tab (inside the Compress section)."),
          QStringLiteral("Click \"Select Files\" or \"Select Folder\" to load files."),
          QStringLiteral("Choose a pipeline mode (e.g. Compress, Convert then Compress)."),
          QStringLiteral("Configure options — conversion format, cloud provider, etc."),
          QStringLiteral("Click \"Run Batch\" to start processing."),
          QStringLiteral("Monitor per-file progress; results appear as each file finishes.")}},
        {icons::regular(0xF06E), &AppColors::accent, QStringLiteral("Watch Folders"), QStringLiteral("Auto-process new files"),
         QStringLiteral("Monitor a folder and automatically process any new files that appear using a saved workflow. Ideal "
                        "for automated pipelines — just drop files into the watched folder and Fenwa handles the rest. "
                        "Includes debounce, retry, and processed-file tracking."),
         {QStringLiteral("Switch to the Watch Folders tab."),
          QStringLiteral("Click \"Add Watch Folder\" and choose a directory to monitor."),
          QStringLiteral("Select an existing workflow (or create one from the Batch tab)."),
          QStringLiteral("Toggle the watch folder on — Fenwa starts monitoring."),
          QStringLiteral("New files are auto-detected, processed, and moved to the output.")}},
        {icons::solid(0xF362), &AppColors::warning, QStringLiteral("Conversion"), QStringLiteral("18 format conversions"),
         QStringLiteral("Convert between CSV, JSON, TSV, NDJSON, and Parquet formats. Fenwa uses a hand-coded Parquet "
                        "encoder (no external dependencies) and streams large files for efficient memory usage. Available "
                        "as a pipeline stage in both single-file and batch modes."),
         {QStringLiteral("In Batch mode, choose a pipeline mode that includes \"Convert\" (e.g. Convert Only, or Convert then Compress)."),
          QStringLiteral("Select the target format from the dropdown."),
          QStringLiteral("Load your files and run — each file is converted to the chosen format.")}},
        {icons::solid(0xF56D), &AppColors::accent, QStringLiteral("Decompress"), QStringLiteral("Restore .zl files"),
         QStringLiteral("Restore any .zl or .czl (chunked) file back to the original.") + u' ' +
             QStringLiteral("Drop files onto the Decompress screen or use Batch mode for multiple files."),
         {QStringLiteral("Navigate to the Decompress section in the sidebar."),
          QStringLiteral("Drop .zl or .czl files onto the queue."),
          QStringLiteral("Click \"Decompress All\" — originals are restored to the output folder.")}},
        {icons::solid(0xF0EE), &AppColors::secondary, QStringLiteral("Cloud Upload"), QStringLiteral("S3, GCS, Azure, SFTP"),
         QStringLiteral("Upload compressed or converted files directly to your cloud storage. Fenwa uses your own "
                        "credentials, encrypted in the OS keychain (Secure Enclave / TPM where available) — never sent "
                        "anywhere. Supports AWS S3 (and S3-compatible endpoints), Google Cloud Storage, Azure Blob, and SFTP."),
         {QStringLiteral("Go to Settings > Cloud and add a provider profile."),
          QStringLiteral("Enter your credentials and click \"Test\" to verify."),
          QStringLiteral("In Batch mode, choose a pipeline that includes \"Cloud\" (e.g. Compress then Cloud)."),
          QStringLiteral("Run the batch — files upload after each stage completes.")}},
    };
    return texts;
}

const std::vector<std::pair<QString, QString>>& faqTexts() {
    // Some figures stand in more than one text and have to be changed together: the 500 MB
    // chunking limit is in both the file size answer and the .zl answer, and "2x+" is in the first
    // answer and in the Compress feature.
    static const std::vector<std::pair<QString, QString>> texts = {
        {QStringLiteral("What file formats can Fenwa compress?"),
         QStringLiteral("Fenwa can compress any file, but it works best with structured data formats like CSV, JSON, TSV, "
                        "NDJSON, Parquet, XML, SQL, and log files. OpenZL is optimized for tabular and semi-structured data "
                        "— you can expect 2x+ better compression than zstd on these formats.")},
        {QStringLiteral("What is the file size limit?"),
         QStringLiteral("All users: up to 10 GB per file. Files above 500 MB are automatically chunked and reassembled on "
                        "decompression.")},
        {QStringLiteral("Is my data sent to the cloud?"),
         QStringLiteral("No. All compression, conversion, and decompression happens 100% locally on your machine. Data "
                        "never leaves your device unless you explicitly configure Cloud Upload with your own credentials.")},
        {QStringLiteral("What is a .zl file?"),
         QStringLiteral("A .zl file is a Fenwa-compressed file using the OpenZL format. It can only be decompressed by Fenwa "
                        "(or any tool that supports the OpenZL format). A .czl file is a chunked archive — used "
                        "automatically for files above 500 MB.")},
        {QStringLiteral("How does integrity verification work?"),
         QStringLiteral("After compressing a file, Fenwa decompresses the output to a temporary file and compares its "
                        "SHA-256 hash against the original. If they do not match, the compression is reported as failed "
                        "and the original file is untouched.")},
        {QStringLiteral("What are compression profiles?"),
         QStringLiteral("Profiles are trained models that teach OpenZL the patterns in your specific data. Training a "
                        "profile on a sample file improves compression ratios for similar files. Profiles are managed in "
                        "Settings > Compression Profiles.")},
        {QStringLiteral("How do Watch Folders work?"),
         QStringLiteral("A watch folder monitors a directory for new files. When a new file appears, it is automatically "
                        "processed using the workflow you assigned. A debounce timer waits for the file to finish writing "
                        "before processing. Failed files are retried up to the configured limit. Processed files are "
                        "tracked to avoid re-processing.")},
        {QStringLiteral("Where are my credentials stored?"),
         QStringLiteral("Cloud credentials are stored in your operating system's secure keychain (macOS Keychain, Windows "
                        "Credential Manager, or Linux Secret Service). Fenwa never stores credentials in plain text files.")},
        {QStringLiteral("What is the MCP Server?"),
         QStringLiteral("The MCP (Model Context Protocol) server lets AI assistants like Claude use Fenwa as a tool. It "
                        "exposes 12 tools and 4 resources for compression, conversion, batch processing, cloud upload, and "
                        "workflow management. Enable it in Settings > MCP Server.")},
        {QStringLiteral("Can I use Fenwa from the command line?"),
         QStringLiteral("Yes. Fenwa includes a CLI with 12 commands for scripting and automation: compress, decompress, "
                        "convert, batch, watch, and more.") +
             u' ' + QStringLiteral("Run \"fenwa --help\" for the full command list.")},
    };
    return texts;
}

FeatureCard::FeatureCard(const FeatureText& text, QWidget* parent)
    : QWidget(parent), text_(text), icon_(new QLabel), title_(plain(text.title)), subtitle_(plain(text.subtitle)),
      description_(new TextBlock(text.description)), howTo_(plain(QStringLiteral("How to use"))) {
    setObjectName(QStringLiteral("featureCard"));
    const auto& all = featureTexts();
    // The entry's distance from the start of the table is its index: the card for the second
    // entry, Batch, gets tone "1". The text passed in must therefore be an element of
    // featureTexts() itself; for a copy the subtraction would be undefined.
    const QString tone = QString::number(&text - all.data());
    setProperty("tone", tone);
    // The "help" and "tone" properties are what the selectors in helpStyleSheet() match. They are
    // set here, before the card is shown, because Qt does not reapply a style sheet by itself when
    // a property changes later.
    title_->setProperty("help", "title");
    subtitle_->setProperty("help", "muted");
    howTo_->setProperty("help", "heading");
    // A plain QWidget subclass paints no style sheet background or border unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
    setMaximumWidth(720);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(icon_, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    head->addLayout(titles, 1);
    column->addLayout(head);
    column->addSpacing(12);
    column->addWidget(description_);
    column->addSpacing(14);
    column->addWidget(howTo_);
    column->addSpacing(6);
    // Steps count from 0 in the list and from 1 on screen. The fixed width of the number column
    // makes the step texts start at the same x, and wrapped lines stay clear of the number. The
    // number also carries the tone, which gives it the feature's colour.
    for (int i = 0; i < text.steps.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        auto* number = new QLabel(QString::number(i + 1) + u'.');
        number->setFixedWidth(20);
        number->setProperty("help", "number");
        number->setProperty("tone", tone);
        auto* step = new TextBlock(text.steps[i]);
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(step, 1);
        column->addLayout(row);
        column->addSpacing(4);
        // Kept only so that restyle() can reach the step texts; the layouts make the widgets
        // children of the card, which deletes them.
        steps_.emplace_back(number, step);
    }
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] { restyle(); });
    restyle();
}

// Covers what the page's style sheet does not: the icon, which is a pixmap with its colour drawn
// in, and the text blocks, which get font and colour through setStyle(). The title, subtitle,
// heading and numbers are labels and follow the sheet. The pixmap is made for the screen's pixel
// ratio at the time of the call.
void FeatureCard::restyle() {
    const AppTheme& t = currentTheme();
    icon_->setPixmap(iconPixmap(text_.icon, 22, t.colors.*(text_.color), devicePixelRatioF()));
    description_->setStyle(appFont(textFontFamily(), 13, 400), t.scheme.onSurface);
    for (auto& [number, step] : steps_) step->setStyle(appFont(textFontFamily(), 12, 400), t.mutedText());
}

FaqItem::FaqItem(QString question, QString answer, QWidget* parent)
    : QWidget(parent), question_(new QPushButton), answer_(new TextBlock(answer)) {
    setObjectName(QStringLiteral("faqItem"));
    setAttribute(Qt::WA_StyledBackground);
    setMaximumWidth(720);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
    // A button that shows and hides the answer: expanded while the answer shows.
    setAccessibleControl(question_, {.role = [] { return QAccessible::Button; },
                                     .press = [this] { question_->click(); },
                                     .expanded = [this] { return open_; }});
    question_->setText(question);  // after: a button's text makes its interface
    question_->setAccessibleName(question);
    question_->setObjectName(QStringLiteral("faqQuestion"));
    question_->setCursor(Qt::PointingHandCursor);
    question_->setLayoutDirection(Qt::RightToLeft);  // the arrow at the right
    column->addWidget(question_);
    // The answer sits in a box of its own so that its margins disappear with it; a closed item is
    // then only as high as its question.
    answerBox_ = new QWidget;
    auto* answerColumn = new QVBoxLayout(answerBox_);
    answerColumn->setContentsMargins(12, 0, 12, 12);
    answerColumn->addWidget(answer_);
    // Hidden to match open_, which starts as false.
    answerBox_->hide();
    column->addWidget(answerBox_);
    // A mouse click, a key press and the accessible press action, which calls click(), all arrive
    // here and so take the same path through setOpen().
    connect(question_, &QPushButton::clicked, this, [this] { setOpen(!open_); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] { restyle(); });
    restyle();
}

void FaqItem::setOpen(bool open) {
    // Stored before the notification below, because the accessible "expanded" callback reads open_
    // and would otherwise report the old state.
    open_ = open;
    // isVisibleTo() tells whether the box would show if this item did. isVisible() would be false
    // for an open answer on a hidden tab and report a change where there is none. A second
    // setOpen(true) finds the box already shown, so nothing is announced.
    const bool changed = open != answerBox_->isVisibleTo(this);
    answerBox_->setVisible(open);
    if (changed) {
        QAccessible::State state;
        // Set to true for closing as well as opening: the bit marks which state has changed, not
        // its new value.
        state.expanded = true;
        notifyAccessibleState(question_, state);
    }
    // The arrow depends on open_, so it is drawn again here and not only on a theme change.
    restyle();
}

void FaqItem::restyle() {
    question_->setIcon(makeIcon(icons::solid(open_ ? 0xF077 : 0xF078), 12, currentTheme().mutedText()));
    answer_->setStyle(appFont(textFontFamily(), 13, 400), currentTheme().mutedText());
}

namespace {

// One style sheet for a help tab: a sheet per widget costs a style sheet parse each.
QString helpStyleSheet() {
    // The colours are written into the text as values, so the string fits only the theme that is
    // current now. After a theme change it has to be built and set again, which helpTab()
    // arranges.
    const AppTheme& t = currentTheme();
    const ColorScheme& c = t.scheme;
    const QString font = textFontFamily();
    // The placeholders are numbered by value, not by position: %1 is the font in each rule, %2 the
    // normal text colour, %3 the muted one, %4 the item border and %5 the focus border.
    QString css = QStringLiteral(
                      "QLabel[help=\"title\"] { font-family: \"%1\"; font-size: 15px; font-weight: 700; color: %2; }"
                      "QLabel[help=\"muted\"] { font-family: \"%1\"; font-size: 12px; color: %3; }"
                      "QLabel[help=\"body\"] { font-family: \"%1\"; font-size: 13px; color: %2; }"
                      "QLabel[help=\"heading\"] { font-family: \"%1\"; font-size: 12px; font-weight: 600; color: %2; }"
                      "QLabel[help=\"step\"] { font-family: \"%1\"; font-size: 12px; color: %3; }"
                      "QLabel[help=\"answer\"] { font-family: \"%1\"; font-size: 13px; color: %3; }"
                      "QWidget#faqItem { border: 1px solid %4; border-radius: 12px; }"
                      "QPushButton#faqQuestion { border: none; text-align: left; padding: 10px 12px; font-family: \"%1\";"
                      " font-size: 13px; font-weight: 600; color: %2; }"
                      "QPushButton#faqQuestion:focus { border: 2px solid %5; border-radius: 10px; }")
                      .arg(font, cssColor(c.onSurface), cssColor(t.mutedText()), cssColor(c.outlineVariant), cssColor(c.primary));
    const auto& texts = featureTexts();
    // Adds two rules for each feature, one for the card and one for its step numbers, keyed by the
    // same index that FeatureCard stores as its tone. The card is filled with the feature's colour
    // at 5% and outlined with it at 25%.
    for (size_t i = 0; i < texts.size(); ++i) {
        const QColor color = t.colors.*(texts[i].color);
        // The first arg() fills the lowest placeholder, so the index goes into both places marked
        // %1. The second call takes four strings and fills %2 to %5 in that order; swapping the
        // two calls would shift the values.
        css += QStringLiteral("QWidget#featureCard[tone=\"%1\"] { background: %2; border: 1px solid %3; border-radius: 12px; }"
                              "QLabel[help=\"number\"][tone=\"%1\"] { font-family: \"%4\"; font-size: 12px; font-weight: 700;"
                              " color: %5; }")
                   .arg(i)
                   .arg(cssColor(withAlpha(color, 0.05)), cssColor(withAlpha(color, 0.25)), font, cssColor(color));
    }
    return css;
}

ScrollPage* helpTab(QWidget* parent) {
    auto* page = new ScrollPage(720, QMargins(24, 16, 24, 16), parent);
    // A sheet on the page applies to its descendants too, including cards that are added later.
    // That is why the cards and questions need no sheet of their own.
    page->setStyleSheet(helpStyleSheet());
    // With the page as context object, the connection ends when the page is deleted.
    QObject::connect(&ThemeHub::instance(), &ThemeHub::changed, page, [page] { page->setStyleSheet(helpStyleSheet()); });
    return page;
}

// Adds the card of featureTexts()[index] before the closing space and stretch, and the next one
// in the next turn of the event loop: all of them in one turn would hold the loop past a frame.
void addFeatureCard(ScrollPage* page, size_t index) {
    QVBoxLayout* column = page->column();
    // The last two items must be the closing space and the stretch. In a column with just those
    // two, the card goes in at 0 and its 12 px gap at 1; the count is then 4 and the next card
    // goes in at 2. Anything appended behind the stretch would make the cards land in the wrong
    // place.
    const int at = column->count() - 2;
    column->insertWidget(at, new FeatureCard(featureTexts()[index]));
    column->insertSpacing(at + 1, 12);
    // Ends the chain at the last entry: with six texts, index 5 gives 6 < 6 and no further turn is
    // asked for.
    if (index + 1 < featureTexts().size())
        inLaterTurn(page, [page, index] { addFeatureCard(page, index + 1); });
}

}  // namespace

QWidget* createFeaturesTab(QWidget* parent) {
    ScrollPage* page = helpTab(parent);
    // Text only: the page itself is the Tab stop that the keyboard scrolls.
    page->setAccessibleName(QStringLiteral("Features"));
    // The page takes focus by Tab and by click, since there is no control inside it that could.
    page->setFocusPolicy(Qt::StrongFocus);
    page->setProperty("focusRing", true);
    // Space and stretch come before the first card because addFeatureCard() counts back from the
    // end of the column. Below the last card the 12 px gap and these 36 px add up to 48.
    page->column()->addSpacing(36);
    page->column()->addStretch();
    // Only this card exists when the function returns; a caller that needs all of them has to let
    // the event loop run.
    addFeatureCard(page, 0);
    return page;
}

QWidget* createFaqTab(QWidget* parent) {
    ScrollPage* page = helpTab(parent);
    // The table is static, and each item takes its own copies of the two strings. All the items
    // are made in this one call, unlike the feature cards.
    for (const auto& [q, a] : faqTexts()) {
        page->column()->addWidget(new FaqItem(q, a));
        page->column()->addSpacing(8);
    }
    // Takes up the spare height, so the questions stay together at the top when the page is taller
    // than they are.
    page->column()->addStretch();
    return page;
}

}  // namespace fenwa
