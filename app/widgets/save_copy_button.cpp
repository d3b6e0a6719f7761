/*
 * A press runs `save()` from start to end: it locks the button, asks for a destination, copies on
 * a worker, reports in a floating message, then unlocks and emits `finished`. The button can be
 * destroyed while the dialog is open or the copy runs, so a guarded pointer is tested after both
 * before any member is touched. The file copy itself knows nothing of the button and reports
 * failure by exception, which the worker function turns into text.
 */
#include "widgets/save_copy_button.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/worker.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/floating_message.h"
#include "widgets/status_ring.h"

namespace fenwa {
namespace {

struct CopyResult {
    QString error;  // empty on success
};

// The failure crosses back from the worker as a plain value, so the awaiting side only has to test
// a string.
CopyResult copyWorker(const QString& source, const QString& destination) {
    try {
        copyFileReplacing(source, destination);
        return {};
    } catch (const std::exception& e) {
        return {stripExceptionPrefix(errorText(e))};
    }
}

}  // namespace

void copyFileReplacing(const QString& source, const QString& destination) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    try {
        AtomicFile out(destination);
        QByteArray buffer;
        while (!in.atEnd()) {
            // Pieces of at most 1 << 20 = 1048576 bytes keep memory use bounded for a file of any
            // size.
            buffer = in.read(1 << 20);
            // An empty piece alone is not a failure; the error state decides. This exception names
            // the source, while the handler below names the destination for write errors.
            if (buffer.isEmpty() && in.error() != QFileDevice::NoError)
                throw Exception(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
            out.write(buffer.constData(), buffer.size());
        }
        out.commit();
    } catch (const AtomicFileError& e) {
        throw Exception(QStringLiteral("Cannot write %1: %2").arg(destination, e.reason()));
    }
}

SaveCopyButton::SaveCopyButton(ProviderContainer& container, QString sourcePath, QWidget* parent)
    : QPushButton(parent),
      source_(std::move(sourcePath)),
      saveDialog_(container.read(fileDialogsProvider).saveFile),
      ring_(new StatusRing(16, 1.5, QColor(), this)) {
    setProperty("kind", QStringLiteral("icon"));
    setToolTip(QStringLiteral("Save a copy"));
    setAccessibleName(toolTip());  // an icon alone: the tooltip names it
    setCursor(Qt::PointingHandCursor);
    setFixedSize(36, 36);
    // (36 - 16) / 2 = 10 centres the ring in the button.
    ring_->move(10, 10);
    ring_->hide();
    auto refreshIcon = [this] {
        setIcon(makeIcon(icons::solid(0xF019), 18, currentTheme().mutedText()));
        setIconSize(QSize(18, 18));
    };
    refreshIcon();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, refreshIcon);
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    connect(this, &QPushButton::clicked, this, [this] { save(); });
}

void SaveCopyButton::setSaving(bool value) {
    saving_ = value;
    setEnabled(!value);
    ring_->setVisible(value);
    // The icon is taken away while saving, so that the ring stands alone in its place.
    setIcon(value ? QIcon() : makeIcon(icons::solid(0xF019), 18, currentTheme().mutedText()));
}

QCoro::Task<void> SaveCopyButton::save() {
    if (saving_) co_return;
    QPointer<SaveCopyButton> self(this);
    setSaving(true);
    const QString proposed = QFileInfo(source_).fileName();
    const QString title = QStringLiteral("Save file");
    const auto dialog = saveDialog_;  // the button may go while the dialog is open
    const QString destination = dialog(this, title, proposed);
    // The button was destroyed under the open dialog: leave without touching members or emitting
    // `finished`.
    if (!self) co_return;
    if (!destination.isEmpty()) {
        const QFileInfo src(source_), dst(destination);
        // canonicalFilePath() resolves links and "..", so two spellings of one file compare equal.
        // It is empty for a missing file, hence the exists() test: two missing files would
        // otherwise look the same.
        if (dst.exists() && src.canonicalFilePath() == dst.canonicalFilePath()) {
            // Copying a file onto itself would truncate it: nothing to do.
            showFloatingMessage(this, QStringLiteral("That is the original file; nothing was copied"), 3000);
        } else {
            // The worker gets copies of both paths and never reaches into the button, which may be
            // gone before the copy ends.
            auto copying = runOnWorker([source = source_, destination] { return copyWorker(source, destination); });
            const CopyResult result = co_await copying;
            if (!self) co_return;
            if (result.error.isEmpty()) {
                showFloatingMessage(this, QStringLiteral("Saved to ") + dst.fileName(), 3000);
            } else {
                showFloatingMessage(this, QStringLiteral("Could not save the copy: ") + result.error, 4000);
            }
        }
    }
    // An empty destination, meaning nothing was chosen, also comes here, so the button is freed
    // and `finished` is emitted then too.
    setSaving(false);
    emit finished();
}

}  // namespace fenwa
