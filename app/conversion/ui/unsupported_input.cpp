/*
 * Decides by file name alone whether the convert step takes a file, and words the refusal if not.
 * The file's content is not read.
 */
#include "conversion/ui/unsupported_input.h"

#include <QFileInfo>

namespace fenwa {

const QStringList& convertibleExtensions() {
    static const QStringList extensions{
        QStringLiteral("csv"),     QStringLiteral("tsv"),  QStringLiteral("json"), QStringLiteral("ndjson"),
        QStringLiteral("jsonl"),   QStringLiteral("parquet"), QStringLiteral("xlsx"), QStringLiteral("xml"),
        QStringLiteral("avro"),    QStringLiteral("arrow"), QStringLiteral("feather")};
    return extensions;
}

std::optional<QString> unsupportedInputMessage(const QString& path) {
    // Only the part after the last dot counts, in lower case: "Data.CSV" gives "csv" and is taken,
    // "data.csv.gz" gives "gz" and is refused.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension.isEmpty() || convertibleExtensions().contains(extension)) return std::nullopt;
    // Has its own message because the user can get further by saving the file as .xlsx.
    if (extension == u"xls")
        return QStringLiteral(
            ".xls (legacy Excel) is not supported — open the file in Excel or LibreOffice and save as .xlsx first.");
    return QStringLiteral(".") + extension +
           QStringLiteral(" files cannot be converted — use a supported format: CSV, TSV, JSON, NDJSON, Parquet, "
                          "Excel (.xlsx), XML, Avro, Arrow.");
}

}  // namespace fenwa
