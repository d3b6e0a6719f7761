#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

#include "model/enums.h"
#include "widgets/searchable_select.h"

class QLabel;

namespace fenwa {

// The colour of a format's dot: "parquet" the accent, "json" the cloud colour, "csv", "tsv" and
// "ndjson" a token each, any other format one further token.
QColor formatDotColour(const QString& format);

// "From", the source format in a chip, an arrow, "To" and a select of the offered kinds by target format.
class ConverterChoice : public QWidget {
    Q_OBJECT
public:
    ConverterChoice(const QString& sourceFormat, ConversionOp selected, QList<ConversionOp> offered,
                    std::function<void(ConversionOp)> onChanged, QWidget* parent = nullptr);
    SearchableSelect<ConversionOp>* select() const { return select_; }

private:
    void restyle();
    QString source_;
    QWidget* chip_;
    QList<QWidget*> captions_;
    QLabel* chipText_;
    QLabel* arrow_;
    SearchableSelect<ConversionOp>* select_;
};

}  // namespace fenwa
