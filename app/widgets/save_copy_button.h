#pragma once

#include <QPushButton>

#include <functional>

#include <qcoro/qcorotask.h>

namespace fenwa {

class StatusRing;

// Copies a file through a blocking-free worker: temporary file beside the destination, then rename.
// Throws Exception on failure; the destination is left as it was.
void copyFileReplacing(const QString& source, const QString& destination);

// A download icon that saves a copy of a result file where the user chooses.
class SaveCopyButton : public QPushButton {
    Q_OBJECT
public:
    explicit SaveCopyButton(QString sourcePath, QWidget* parent = nullptr);
    bool saving() const { return saving_; }

    // Replaces the save dialog (tests): (parent, title, proposed name) -> destination or empty.
    using SaveDialog = std::function<QString(QWidget*, const QString&, const QString&)>;
    static void setSaveDialogForTesting(SaveDialog dialog);

signals:
    void finished();  // the press has been handled (copied, cancelled or failed)

private:
    QCoro::Task<void> save();
    void setSaving(bool value);
    QString source_;
    bool saving_ = false;
    StatusRing* ring_;
};

}  // namespace fenwa
