#pragma once

// A converter reads its input path, writes the complete output path (by
// temporary file and rename: a failure leaves nothing under that name) and
// returns the number of data rows written.

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/enums.h"

namespace fenwa {

using Converter = std::function<std::int64_t(const QString& inputPath, const QString& outputPath)>;
using ConverterTable = std::map<ConversionOp, Converter>;

// The 27 in-memory kinds (every kind but the five spreadsheet ones).
const ConverterTable& standardConverters();
// The 14 kinds between JSON, CSV, TSV and NDJSON and from them to Parquet,
// for inputs of 200 MiB and more.
const ConverterTable& streamingConverters();

// Keys of a record built from header names: each distinct name once, in
// first-appearance order, with the last column that carries it (a repeated
// name keeps the later column's value at the earlier position).
std::vector<std::pair<std::string, std::size_t>> distinctColumns(const std::vector<std::string>& names);

}  // namespace fenwa
