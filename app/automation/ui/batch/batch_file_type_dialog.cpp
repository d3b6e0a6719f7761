#include "automation/ui/batch/batch_file_type_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "automation/batch_inputs.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/screen_parts.h"

namespace fenwa {

namespace {

const QString kTitle = QStringLiteral("Multiple file types found");

// A dense entry: a file icon, the title over the subtitle; the whole row is the button.
QPushButton* entryButton(const QString& title, const QString& subtitle) {
    const AppTheme& t = currentTheme();
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("batchFileTypeEntry"));
    button->setAccessibleName(title);
    button->setAccessibleDescription(subtitle);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setMinimumHeight(48);
    button->setStyleSheet(QStringLiteral("QPushButton#batchFileTypeEntry { text-align: left; border: none; border-radius: 8px; "
                                         "padding: 0px; } QPushButton#batchFileTypeEntry:hover, "
                                         "QPushButton#batchFileTypeEntry:focus { background: %1; }")
                              .arg(cssColor(t.scheme.surfaceContainerHigh)));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(12);
    QLabel* icon = iconLabel(icons::regular(0xF15B), t.mutedText(), 18);
    TextStyle titleStyle = t.text.bodyMedium;
    titleStyle.weight = 600;
    QLabel* titleLabel = textLabel(title, titleStyle, t.scheme.onSurface);
    QLabel* subtitleLabel = textLabel(subtitle, t.text.bodySmall, t.mutedText());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    row->addWidget(icon);
    row->addLayout(texts, 1);
    for (QLabel* l : {icon, titleLabel, subtitleLabel}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

}  // namespace

BatchFileTypeDialog::BatchFileTypeDialog(std::vector<std::pair<QString, QStringList>> groups, QWidget* parent)
    : QDialog(parent), groups_(std::move(groups)) {
    const AppTheme& t = currentTheme();
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 14);
    column->setSpacing(10);
    TextStyle heading = t.text.titleMedium;
    heading.weight = 700;
    column->addWidget(textLabel(kTitle, heading, t.scheme.onSurface));
    QLabel* body = textLabel(QStringLiteral("Batch processing requires a single file format. Which type would you like to process?"),
                             t.text.bodyMedium, t.scheme.onSurface);
    body->setWordWrap(true);
    body->setMinimumWidth(340);
    body->setAccessibleName(body->text());
    column->addWidget(body);
    for (const auto& [extension, paths] : groups_) {
        QPushButton* entry = entryButton(batchTypeLabel(extension) + QStringLiteral(" files"),
                                         QString::number(paths.size()) + QStringLiteral(" files"));
        const QString chosen = extension;
        connect(entry, &QPushButton::clicked, this, [this, chosen] {
            chosen_ = chosen;
            accept();
        });
        entries_ << entry;
        column->addWidget(entry);
    }
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    QPushButton* cancel = textButton(QStringLiteral("Cancel"), [this] { reject(); });
    cancel->setAutoDefault(false);
    actions->addWidget(cancel);
    column->addLayout(actions);
    if (!entries_.isEmpty()) entries_.front()->setFocus();
}

}  // namespace fenwa
