/*
 * Builds the numbered instructions that tell a user how to obtain and enter credentials for a
 * provider. setupStepsFor holds the texts as data, and ProviderSetupGuide turns each step into a
 * row, adding a PolicySnippetBox where the step carries a snippet. Colours are read once while the
 * widgets are built, so another theme shows up only in a newly built guide. Widgets are created
 * without a parent and get one when their layout is attached to a parented widget.
 */
#include "cloud/ui/provider_setup_guide.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "cloud/accounts/cloud_providers.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/screen_parts.h"

namespace fenwa {

// Returns the steps in the order they are numbered on screen. The texts name form fields such as
// "Endpoint" or "SAS Token" and say that they are "above", so they have to follow the form's
// labels and the guide's place below it.
std::vector<SetupStep> setupStepsFor(CloudProviderType provider) {
    // Makes a step without a snippet; fromUtf8 is needed because the texts hold arrows, bullets
    // and check marks.
    auto s = [](const char* text) { return SetupStep{QString::fromUtf8(text), std::nullopt}; };
    switch (provider) {
    case CloudProviderType::s3:
        // The second S3 step is the only one in this function with a snippet, and it takes the
        // policy text from the provider's own entry instead of repeating it here.
        return {s("AWS Console → IAM → Users → Create user (or pick an existing one)."),
                {QStringLiteral("Attach an inline policy. Paste the minimal S3 policy below — replace "
                                "YOUR_BUCKET_NAME with your actual bucket:"),
                 cloudProvider(provider).accessPolicy},
                s("Under \"Security credentials\" → Create access key → \"Application running outside AWS\" → copy "
                  "both the Access Key ID and Secret."),
                s("Fill in Access Key, Secret Key, Region (e.g. us-east-1), and Bucket above. Leave Endpoint blank "
                  "for standard AWS S3."),
                s("MinIO / Cloudflare R2 / Backblaze B2? Enter the provider's custom endpoint URL in the Endpoint "
                  "field — the same access-key/secret pattern still applies.")};
    case CloudProviderType::gcs:
        return {s("GCP Console → IAM & Admin → Service Accounts → Create Service Account."),
                s("Grant the account two roles:\n"
                  "  • Storage Object Creator  (write new objects)\n"
                  "  • Storage Object Viewer   (read / list)\n"
                  "Or use \"Storage Admin\" if you need full access."),
                s("Click the service account → Keys tab → Add Key → Create new key → choose JSON format → a .json "
                  "file downloads."),
                s("Open the downloaded file, select all the text, and paste it into the \"Service Account JSON\" "
                  "field above. Fenwa stores it encrypted in your OS keychain.")};
    case CloudProviderType::azure:
        return {s("Azure Portal → Storage Accounts → open your storage account → \"Shared access signature\" in the "
                  "left sidebar."),
                s("Configure the SAS options:\n"
                  "  Allowed services      → ✓ Blob\n"
                  "  Allowed resource types → ✓ Container  ✓ Object\n"
                  "  Allowed permissions    → ✓ Read  ✓ Write  ✓ List  ✓ Add  ✓ Create"),
                s("Set an expiry date far enough in the future, then click \"Generate SAS and connection string\"."),
                s("Copy the SAS token — the long query string that starts with \"?sv=…\" — and paste it into the SAS "
                  "Token field above.")};
    case CloudProviderType::sftp:
        return {s("No cloud console needed — use your existing SSH server credentials."),
                s("Key-based auth (recommended): leave Password blank and set the path to your private key file.\n"
                  "  macOS / Linux → ~/.ssh/id_rsa\n"
                  "  Windows       → C:\\Users\\you\\.ssh\\id_rsa"),
                s("Password auth: fill in Password and leave Private Key Path blank."),
                s("Make sure the SFTP user has write permission on the destination directory you plan to upload to.")};
    case CloudProviderType::gdrive:
        return {s("Click \"Connect Google Drive\" — your browser will open a Google consent page. Sign in and click "
                  "Allow. No Google Cloud project or API key needed."),
                s("Optional — to upload to a specific folder: open that folder in Google Drive, copy the folder ID "
                  "from the URL (drive.google.com/drive/folders/FOLDER_ID), and paste it into Destination Folder ID. "
                  "Leave blank to upload to Drive root."),
                s("Fenwa only requests the drive.file scope — it can only see files it created. Your existing Drive "
                  "files are never accessible to Fenwa.")};
    }
    // A value outside the listed ones gives no steps, which leaves the guide with its header
    // alone.
    return {};
}

namespace {

// A one pixel line that stretches sideways. It sets no parent, so the caller has to put it in a
// layout that will own it.
QFrame* divider() {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(currentTheme().scheme.outlineVariant.name()));
    return line;
}

// A filled circle with the step's number.
QLabel* stepNumber(int number) {
    const AppTheme& t = currentTheme();
    auto* label = new QLabel(QString::number(number));
    label->setAlignment(Qt::AlignCenter);
    // The fixed 20 px square and the 10 px radius together make the circle, so they have to change
    // together.
    label->setFixedSize(20, 20);
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; font-weight: 700; "
                                        "font-size: 11px;")
                             .arg(t.scheme.primaryContainer.name(), t.scheme.onPrimaryContainer.name()));
    return label;
}

}  // namespace

// Shows the text and copies exactly the same string, so what the user pastes does not depend on
// how the label wraps or what is selected.
PolicySnippetBox::PolicySnippetBox(const QString& text, QWidget* parent) : QWidget(parent) {
    const AppTheme& t = currentTheme();
    setObjectName(QStringLiteral("policySnippet"));
    // Has the style sheet's background painted on this widget itself.
    setAttribute(Qt::WA_StyledBackground);
    // The object name selector keeps the border and background on the box; without it the label
    // and the button inside would take them too.
    setStyleSheet(QStringLiteral("#policySnippet { border: 1px solid %1; border-radius: 8px; background: %2; }")
                      .arg(t.scheme.outlineVariant.name(), t.scheme.surfaceContainerLow.name()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 6, 8);
    auto* body = new QLabel(text);
    QFont mono(monospaceFontFamily());
    mono.setPixelSize(11);
    body->setFont(mono);
    // Shown literally, so nothing in the policy can be taken for rich text markup.
    body->setTextFormat(Qt::PlainText);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setStyleSheet(QStringLiteral("color: %1; line-height: 150%;").arg(t.scheme.onSurface.name()));
    body->setAccessibleName(QStringLiteral("S3 policy"));
    layout->addWidget(body, 1);
    auto* copy = new QToolButton;
    copy->setIcon(makeIcon(icons::regular(0xF0C5), 14, t.mutedText()));
    copy->setToolTip(QStringLiteral("Copy"));
    copy->setAccessibleName(QStringLiteral("Copy"));
    copy->setAutoRaise(true);
    copy->setCursor(Qt::PointingHandCursor);
    // The text is captured by value because the click comes long after the constructor's reference
    // has ended.
    connect(copy, &QToolButton::clicked, this, [text] { QApplication::clipboard()->setText(text); });
    layout->addWidget(copy, 0, Qt::AlignTop);
}

// Lays out the header and then walks the steps once. An S3 guide gets rows 1 to 5, with the policy
// box under the text of row 2.
ProviderSetupGuide::ProviderSetupGuide(CloudProviderType provider, const QString& providerLabel, QWidget* parent)
    : QWidget(parent) {
    const AppTheme& t = currentTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 8);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // Both dividers have stretch 1, so they share the spare width equally and the title stays
    // centred.
    header->addWidget(divider(), 1);
    TextStyle headStyle = t.text.labelSmall;
    headStyle.weight = 600;
    header->addWidget(textLabel(QStringLiteral("Setup guide — ") + providerLabel, headStyle, t.mutedText()));
    header->addWidget(divider(), 1);
    column->addLayout(header);

    int number = 1;
    // The returned vector lives until the loop ends, so the reference to each step stays valid
    // throughout the body.
    for (const SetupStep& step : setupStepsFor(provider)) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("setupStep"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(10);
        // Aligned to the top so the number stays beside the first line when the text wraps or a
        // snippet follows.
        rowLayout->addWidget(stepNumber(number++), 0, Qt::AlignTop);
        auto* body = new QVBoxLayout;
        body->setSpacing(6);
        QLabel* text = textLabel(step.text, t.text.bodySmall, t.scheme.onSurface);
        // Plain text keeps the line breaks and the spaces that indent the option lists in some
        // steps.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        body->addWidget(text);
        if (step.snippet) body->addWidget(new PolicySnippetBox(*step.snippet));
        // Attaching the inner layout is what gives the text and the snippet box their parent, the
        // row.
        rowLayout->addLayout(body, 1);
        column->addWidget(row);
    }
    column->addSpacing(4);
}

}  // namespace fenwa
