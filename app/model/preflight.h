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

// The spreadsheet kinds write one file per worksheet: only the convert step runs them.
bool isWorkbookConversion(ConversionOp op);
// The kinds the batch, workflow and watch-folder runners can run, in declared order; with a
// format key, those of them that read it.
QList<ConversionOp> runnerConversions();
QList<ConversionOp> runnerConversionsFrom(const QString& formatKey);

}  // namespace fenwa
