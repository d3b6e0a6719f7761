/*
 * Answers which files a pipeline mode takes, which formats a conversion joins and which format key
 * a file name stands for, all from fixed tables and switches with no stored state. The conversion
 * formats are cut out of the enumerator's own name, and the source half then selects a row in the
 * extension table, so the spelling of a ConversionOp decides what its modes accept. Extensions are
 * kept without a dot in the tables and get one only on the way out through withDots.
 */
#include "model/pipeline_kinds.h"

#include <QHash>

namespace fenwa {

namespace {

// Keeps the order of the input; an empty list stays empty, which callers of allowedExtensionsFor
// read as no filter.
QStringList withDots(const QStringList& extensions) {
    QStringList out;
    for (const auto& e : extensions) out << withLeadingDot(e);
    return out;
}

// The keys must match the lower-case source half that formatsOf produces. One source can accept
// several extensions: "parquet" gives ".parquet" and ".parq".
QStringList sourceExtensions(const QString& source) {
    static const QHash<QString, QStringList> bySource = {
        {QStringLiteral("csv"), {QStringLiteral("csv")}},
        {QStringLiteral("json"), {QStringLiteral("json")}},
        {QStringLiteral("tsv"), {QStringLiteral("tsv")}},
        {QStringLiteral("ndjson"), {QStringLiteral("ndjson"), QStringLiteral("jsonl")}},
        {QStringLiteral("parquet"), {QStringLiteral("parquet"), QStringLiteral("parq")}},
        {QStringLiteral("xlsx"), {QStringLiteral("xlsx"), QStringLiteral("xls")}},
        {QStringLiteral("xml"), {QStringLiteral("xml")}},
        {QStringLiteral("avro"), {QStringLiteral("avro")}},
        {QStringLiteral("arrow"), {QStringLiteral("arrow"), QStringLiteral("feather")}},
    };
    // A source without a row yields an empty list rather than an error, so a new conversion source
    // needs a row here, or its modes would accept every file.
    return withDots(bySource.value(source));
}

// The kind's name split at "To": {"xlsx", "parquet"}.
std::pair<QString, QString> formatsOf(ConversionOp op) {
    // For "xlsxToParquet", "To" is found at 4: left(4) gives "xlsx" and mid(6) gives "Parquet",
    // lowered to "parquet". The search is case-sensitive and takes the first match, so a format
    // name must not itself contain "To".
    const QString name = enumName(op);
    const auto at = name.indexOf(QLatin1String("To"));
    return {name.left(at).toLower(), name.mid(at + 2).toLower()};
}

}  // namespace

// Built once on first use and returned by reference, so the list stays valid for the rest of the
// run.
const QStringList& compressibleExtensions() {
    static const QStringList list = {
        QStringLiteral("json"),    QStringLiteral("jsonl"),  QStringLiteral("ndjson"), QStringLiteral("csv"),
        QStringLiteral("tsv"),     QStringLiteral("parquet"), QStringLiteral("parq"),  QStringLiteral("arrow"),
        QStringLiteral("feather"), QStringLiteral("bson"),   QStringLiteral("npy"),    QStringLiteral("npz"),
        QStringLiteral("pb"),      QStringLiteral("proto"),  QStringLiteral("db"),     QStringLiteral("sqlite"),
        QStringLiteral("sqlite3"), QStringLiteral("db3"),    QStringLiteral("s3db"),   QStringLiteral("sql"),
        QStringLiteral("log"),     QStringLiteral("out"),    QStringLiteral("err"),    QStringLiteral("clf"),
        QStringLiteral("syslog"),  QStringLiteral("access"), QStringLiteral("gguf"),   QStringLiteral("safetensors"),
        QStringLiteral("h5"),      QStringLiteral("hdf5"),   QStringLiteral("xml"),    QStringLiteral("avro"),
        QStringLiteral("xlsx"),
    };
    return list;
}

QString withLeadingDot(const QString& extension) { return QLatin1Char('.') + extension; }

// The conversion kind matters only in the four modes that convert; the others ignore it. With
// csvToParquet, convertOnly gives ".csv", while compressOnly gives the whole compressible list
// whatever the kind.
QStringList allowedExtensionsFor(BatchPipelineMode mode, ConversionOp conversionOp) {
    switch (mode) {
    case BatchPipelineMode::decompressOnly:
    case BatchPipelineMode::decompressThenCloud:
        return {QStringLiteral(".zl"), QStringLiteral(".czl")};
    case BatchPipelineMode::convertOnly:
    case BatchPipelineMode::convertThenCompress:
    case BatchPipelineMode::convertThenCloud:
    case BatchPipelineMode::fullPipeline:
        return sourceExtensions(sourceFormatOf(conversionOp));
    case BatchPipelineMode::compressOnly:
    case BatchPipelineMode::compressThenCloud:
        return withDots(compressibleExtensions());
    case BatchPipelineMode::cloudOnly:
        return {};
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets the
    // compiler point out a mode that was added without a case.
    return {};
}

QStringList allowedExtensionsForPair(const PipelineKindPair& pair) { return allowedExtensionsFor(pair.first, pair.second); }

QString sourceFormatOf(ConversionOp op) { return formatsOf(op).first; }
QString targetFormatOf(ConversionOp op) { return formatsOf(op).second; }

// A mode that isn't listed counts as having no upload, so a new mode with a cloud step must be
// added here by hand.
bool hasCloudStep(BatchPipelineMode mode) {
    switch (mode) {
    case BatchPipelineMode::cloudOnly:
    case BatchPipelineMode::compressThenCloud:
    case BatchPipelineMode::convertThenCloud:
    case BatchPipelineMode::decompressThenCloud:
    case BatchPipelineMode::fullPipeline:
        return true;
    default:
        return false;
    }
}

// Several extensions share a key: "jsonl" and "ndjson" both give "ndjson", and the SQLite variants
// all give "sqlite". The result names a format family, so the original extension can't be
// recovered from it.
std::optional<QString> formatKeyForExtension(const QString& fileName) {
    static const QHash<QString, QString> keys = {
        {QStringLiteral("csv"), QStringLiteral("csv")},         {QStringLiteral("json"), QStringLiteral("json")},
        {QStringLiteral("tsv"), QStringLiteral("tsv")},         {QStringLiteral("ndjson"), QStringLiteral("ndjson")},
        {QStringLiteral("jsonl"), QStringLiteral("ndjson")},    {QStringLiteral("parquet"), QStringLiteral("parquet")},
        {QStringLiteral("parq"), QStringLiteral("parquet")},    {QStringLiteral("arrow"), QStringLiteral("arrow")},
        {QStringLiteral("feather"), QStringLiteral("arrow")},   {QStringLiteral("bson"), QStringLiteral("bson")},
        {QStringLiteral("npy"), QStringLiteral("numpy")},       {QStringLiteral("npz"), QStringLiteral("numpy")},
        {QStringLiteral("pb"), QStringLiteral("protobuf")},     {QStringLiteral("proto"), QStringLiteral("protobuf")},
        {QStringLiteral("db"), QStringLiteral("sqlite")},       {QStringLiteral("sqlite"), QStringLiteral("sqlite")},
        {QStringLiteral("sqlite3"), QStringLiteral("sqlite")},  {QStringLiteral("db3"), QStringLiteral("sqlite")},
        {QStringLiteral("s3db"), QStringLiteral("sqlite")},     {QStringLiteral("sql"), QStringLiteral("sql")},
        {QStringLiteral("log"), QStringLiteral("log")},         {QStringLiteral("out"), QStringLiteral("log")},
        {QStringLiteral("err"), QStringLiteral("log")},         {QStringLiteral("clf"), QStringLiteral("log")},
        {QStringLiteral("syslog"), QStringLiteral("log")},      {QStringLiteral("access"), QStringLiteral("log")},
        {QStringLiteral("gguf"), QStringLiteral("gguf")},       {QStringLiteral("safetensors"), QStringLiteral("json")},
        {QStringLiteral("h5"), QStringLiteral("hdf5")},         {QStringLiteral("hdf5"), QStringLiteral("hdf5")},
        {QStringLiteral("xml"), QStringLiteral("xml")},         {QStringLiteral("avro"), QStringLiteral("avro")},
        {QStringLiteral("zl"), QStringLiteral("zl")},           {QStringLiteral("czl"), QStringLiteral("zl")},
        {QStringLiteral("xlsx"), QStringLiteral("xlsx")},
    };
    // Only the last extension counts: "data.csv.zl" gives "zl". Without a dot lastIndexOf returns
    // -1, so mid(0) keeps the whole name and a file called just "syslog" gets the key "log". A
    // folder in front would spoil that: "logs/syslog" finds nothing.
    const QString extension = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    const auto it = keys.find(extension);
    if (it == keys.end()) return std::nullopt;
    return *it;
}

}  // namespace fenwa
