#pragma once

// A list model over a vector in a notifier's state, for the list screens (history, batch files,
// bucket listings). Every published state becomes row removals, insertions and data changes
// rather than a reset, so a view keeps its selection and scroll position. Rows are matched by a
// key that is unique within one state; a state that reorders kept rows resets the model.
//
//   StateListModel<HistoryState, ActivityRecord> model(
//       container.notifier(historyProvider), [](const HistoryState& s) { return s.records; },
//       [](const ActivityRecord& r) { return r.id; },
//       [](const ActivityRecord& r, int role) { return role == Qt::DisplayRole ? QVariant(r.inputPath) : QVariant(); });

#include <QAbstractListModel>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

#include "core/providers.h"

namespace fenwa {

template <class S, class Row>
class StateListModel : public QAbstractListModel {
public:
    using RowsOf = std::function<std::vector<Row>(const S&)>;
    using KeyOf = std::function<QString(const Row&)>;
    using DataOf = std::function<QVariant(const Row&, int role)>;

    StateListModel(Notifier<S>& notifier, RowsOf rows, KeyOf key, DataOf data, QObject* parent = nullptr)
        : QAbstractListModel(parent), rowsOf_(std::move(rows)), keyOf_(std::move(key)), dataOf_(std::move(data)) {
        rows_ = rowsOf_(notifier.state());
        QObject::connect(&notifier, &NotifierBase::changed, this, [this, &notifier] { apply(rowsOf_(notifier.state())); });
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(rows_.size())) return {};
        return dataOf_(rows_[size_t(index.row())], role);
    }
    const std::vector<Row>& rows() const { return rows_; }

private:
    void apply(std::vector<Row> next) {
        QSet<QString> nextKeys;
        for (const Row& r : next) nextKeys.insert(keyOf_(r));
        if (nextKeys.size() != qsizetype(next.size())) return reset(std::move(next));

        // Rows that went, last range first.
        for (int i = int(rows_.size()) - 1; i >= 0;) {
            if (nextKeys.contains(keyOf_(rows_[size_t(i)]))) {
                --i;
                continue;
            }
            int first = i;
            while (first > 0 && !nextKeys.contains(keyOf_(rows_[size_t(first - 1)]))) --first;
            beginRemoveRows({}, first, i);
            rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
            endRemoveRows();
            i = first - 1;
        }

        // The kept rows must be in the same order; otherwise the view starts over.
        QSet<QString> kept;
        for (const Row& r : rows_) kept.insert(keyOf_(r));
        size_t k = 0;
        for (const Row& r : next) {
            if (!kept.contains(keyOf_(r))) continue;
            if (keyOf_(rows_[k]) != keyOf_(r)) return reset(std::move(next));
            ++k;
        }

        // New rows in ranges, changed rows in place.
        size_t at = 0;
        for (size_t i = 0; i < next.size();) {
            if (kept.contains(keyOf_(next[i]))) {
                if (!(rows_[at] == next[i])) {
                    rows_[at] = next[i];
                    const QModelIndex changed = index(int(at));
                    emit dataChanged(changed, changed);
                }
                ++at;
                ++i;
                continue;
            }
            size_t end = i;
            while (end < next.size() && !kept.contains(keyOf_(next[end]))) ++end;
            beginInsertRows({}, int(at), int(at + (end - i)) - 1);
            rows_.insert(rows_.begin() + at, next.begin() + i, next.begin() + end);
            endInsertRows();
            at += end - i;
            i = end;
        }
    }

    void reset(std::vector<Row> next) {
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
    }

    RowsOf rowsOf_;
    KeyOf keyOf_;
    DataOf dataOf_;
    std::vector<Row> rows_;
};

}  // namespace fenwa
