#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

#include "model/enums.h"
#include "widgets/searchable_select.h"

class QLabel;

namespace fenwa {

// "From", the source format in a chip, an arrow, "To" and a select of the offered kinds by target format.
class ConversionTargetPicker : public QWidget {
    Q_OBJECT
public:
    ConversionTargetPicker(const QString& sourceFormat, ConversionOp selected, QList<ConversionOp> offered,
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
