#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include "conversion/file_preview.h"

namespace fenwa {

// The preview's first rows under its column names; cells past a short row are empty.
class PreviewTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PreviewTableModel(FilePreview preview, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    FilePreview preview_;
    int columns_ = 0;  // the widest of the header and the rows
};

// A compact read-only table of a preview, scrolled in both directions.
class PreviewTable : public QTableView {
    Q_OBJECT
public:
    explicit PreviewTable(const FilePreview& preview, QWidget* parent = nullptr);
};

}  // namespace fenwa
