/*
 * Shows a file preview in a read-only table view. PreviewTableModel owns its FilePreview and
 * answers the view's questions from it, tolerating rows of unequal length. PreviewTable creates
 * the model as its own child, then sets fixed section sizes, theme colours and a height that
 * depends on the number of rows. The preview doesn't change after construction, so the model has
 * no reset or change signals.
 */
#include "conversion/ui/preview_table.h"

#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

#include "theme/app_theme.h"

namespace fenwa {

PreviewTableModel::PreviewTableModel(FilePreview preview, QObject* parent)
    : QAbstractTableModel(parent), preview_(std::move(preview)) {
    // A row may be longer than the header: with 3 column names and a row of 5 cells the table gets
    // 5 columns, and the last two have empty headings.
    columns_ = int(preview_.columns.size());
    for (const QStringList& row : preview_.rows) columns_ = std::max(columns_, int(row.size()));
}

int PreviewTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent asks for the children of a cell; a flat table has none, so the answer must be
    // 0.
    return parent.isValid() ? 0 : int(preview_.rows.size());
}

int PreviewTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant PreviewTableModel::data(const QModelIndex& index, int role) const {
    // The tooltip gives the same text as the cell, so that a value cut short by eliding can still
    // be read in full.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const QStringList& row = preview_.rows[std::size_t(index.row())];
    return index.column() < row.size() ? row[index.column()] : QString();
}

QVariant PreviewTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row headings count from 1, while sections count from 0.
    if (orientation == Qt::Vertical) return section + 1;
    return section < preview_.columns.size() ? preview_.columns[section] : QString();
}

PreviewTable::PreviewTable(const FilePreview& preview, QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("previewTable"));
    setAccessibleName(QStringLiteral("Preview"));
    setModel(new PreviewTableModel(preview, this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Fixed sections: sizing to contents would measure every cell of a wide preview.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setDefaultSectionSize(120);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);

    const AppTheme& t = currentTheme();
    setFont(t.text.bodySmall.font());
    setStyleSheet(QStringLiteral("QTableView { background: %1; alternate-background-color: %2; gridline-color: %3;"
                                 " border: 1px solid %3; border-radius: 8px; color: %4; }"
                                 "QHeaderView::section { background: %2; color: %5; border: none;"
                                 " border-right: 1px solid %3; border-bottom: 1px solid %3; padding: 2px 6px; }")
                      .arg(cssColor(t.scheme.surfaceContainerLowest), cssColor(t.scheme.surfaceContainerLow),
                           cssColor(t.scheme.outlineVariant), cssColor(t.scheme.onSurface), cssColor(t.mutedText())));
    setAlternatingRowColors(true);
    // Room for about eight rows; the rest scrolls.
    const int rows = std::min(int(preview.rows.size()), 8);
    // The row count is held between 1 and 8: a preview of 20 rows gets the height of 8, and an
    // empty one still gets the height of one. The horizontal scroll bar's height is always
    // included, so that it doesn't cover a row when it appears.
    setFixedHeight(horizontalHeader()->sizeHint().height() + verticalHeader()->defaultSectionSize() * std::max(rows, 1) +
                   horizontalScrollBar()->sizeHint().height() + 4);
}

}  // namespace fenwa
