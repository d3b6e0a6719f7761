#pragma once

// The bar offered under a finished batch that keeps its configuration as a saved workflow.

#include <QFrame>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "model/pipeline_config.h"

class QLineEdit;
class QPushButton;

namespace fenwa {

class StatusRing;

// "CSV → .zl → S3": the conversion's source, ".zl" when it compresses, the provider when it uploads.
QString suggestedWorkflowName(const PipelineConfig& config);

class SaveAsWorkflowBar : public QFrame {
    Q_OBJECT
public:
    // onSave gets the trimmed name and completes with whether the workflow was stored; the bar
    // stays for another try when it was not.
    SaveAsWorkflowBar(const QString& suggestedName, std::function<QCoro::Task<bool>(QString)> onSave,
                      QWidget* parent = nullptr);
    bool saving() const { return saving_; }
    bool saved() const { return saved_; }
    bool dismissed() const { return dismissed_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }

    QCoro::Task<void> save();
    void dismiss();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void present();
    std::function<QCoro::Task<bool>(QString)> onSave_;
    bool saving_ = false;
    bool saved_ = false;
    bool dismissed_ = false;
    QLineEdit* name_;
    QPushButton* save_;
    StatusRing* ring_;
    QPushButton* dismiss_;
};

}  // namespace fenwa
