#pragma once

#include <QPushButton>

#include <functional>

#include <qcoro/qcorotask.h>

#include "widgets/file_dialogs.h"

namespace fenwa {

class StatusRing;

// Copies a file through a blocking-free worker: temporary file beside the destination, then rename.
// Throws Exception on failure; the destination is left as it was.
void copyFileReplacing(const QString& source, const QString& destination);

// A download icon that saves a copy of a result file where the user chooses (the container's save
// dialog, fileDialogsProvider).
class SaveCopyButton : public QPushButton {
    Q_OBJECT
public:
    SaveCopyButton(ProviderContainer& container, QString sourcePath, QWidget* parent = nullptr);
    bool saving() const { return saving_; }

signals:
    void finished();  // the press has been handled (copied, cancelled or failed)

private:
    QCoro::Task<void> save();
    void setSaving(bool value);
    QString source_;
    std::function<QString(QWidget*, const QString&, const QString&)> saveDialog_;
    bool saving_ = false;
    StatusRing* ring_;
};

}  // namespace fenwa
