#pragma once

// Picks one bucket or container from the names a listing returned.

#include <QDialog>
#include <QStringList>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedLayout;

namespace fenwa {

// The names whose lower-cased form contains the lower-cased filter (not trimmed), in listing order;
// all of them for an empty filter.
QStringList filterNames(const QStringList& names, const QString& filter);
// "12 accessible containers", "1 accessible bucket".
QString bucketPickerTitle(int count, const QString& noun);

class BucketPickerDialog : public QDialog {
public:
    // `noun` is "bucket" or "container".
    BucketPickerDialog(QStringList names, QString noun, QWidget* parent = nullptr);

    const std::optional<QString>& chosen() const { return chosen_; }
    QLineEdit* filterInput() const { return filter_; }
    QListWidget* list() const { return list_; }
    // Names shown now, top to bottom.
    QStringList shownNames() const;
    // The no-match text while it is shown, else empty.
    QString emptyText() const;

private:
    void applyFilter(const QString& text);

    QStringList names_;
    QString noun_;
    QLineEdit* filter_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QStackedLayout* body_ = nullptr;
    std::optional<QString> chosen_;
};

}  // namespace fenwa
