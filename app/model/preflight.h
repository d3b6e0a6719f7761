#pragma once

// Notes shown before a file is processed, from its size alone, and the conversions a format offers.

#include <QList>
#include <QString>
#include <QtGlobal>

#include "model/enums.h"

namespace fenwa {

struct ValidationWarning {
    WarningSeverity severity;
    QString message;  // the sentence shown beside the file
    QString label;    // short tag for badges
    bool operator==(const ValidationWarning&) const = default;
};

// compresses: the file will be compressed (a conversion check passes false).
QList<ValidationWarning> preflightWarnings(ValidationContext context, qint64 sizeBytes, bool compresses);

// The conversion kinds whose source format is `formatKey`, in declared order.
QList<ConversionOp> conversionsFrom(const QString& formatKey);

}  // namespace fenwa
