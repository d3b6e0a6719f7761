// Runs one conversion through ConversionEngine in a process of its own and
// prints {"rows", "columns", "seconds", "maxRssKiB"} as JSON (or {"error",
// "maxRssKiB"} with exit status 1), so callers can measure the peak memory
// of the conversion alone. A workbook's sheets go into the output folder,
// their rows summed and the widest sheet's columns given.
//   conversion_probe <op name> <input> <output>
// With --preview, reads the preview of the convert step instead and prints
// {"rows" (its row count), "columns", "seconds", "maxRssKiB"}.
//   conversion_probe --preview <input> <format key>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "conversion/conversion_engine.h"
#include "conversion/file_preview.h"
#include "formats/json/json_writer.h"
#include "core/errors.h"
#include "model/enums.h"
#include "model/pipeline_kinds.h"

using namespace fenwa;

namespace {

QCoro::Task<> run(ConversionOp op, QString in, QString out, int* status) {
    try {
        ConversionEngine engine;
        ConversionResult r;
        if (sourceFormatOf(op) == u"xlsx") {
            const std::vector<ConversionResult> sheets = co_await engine.convertExcel(op, in, out);
            for (const ConversionResult& sheet : sheets) {
                r.rows += sheet.rows;
                r.columns = std::max(r.columns, sheet.columns);
                r.duration = sheet.duration;
            }
        } else {
            r = co_await engine.convert(op, in, out);
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("{\"rows\":%lld,\"columns\":%lld,\"seconds\":%.3f,\"maxRssKiB\":%ld}\n", (long long)r.rows,
                    (long long)r.columns, double(r.duration.count()) / 1e6, usage.ru_maxrss);
        *status = 0;
    } catch (const std::exception& e) {
        // The peak memory of a failed conversion matters too.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::fprintf(stderr, "%s\n", errorText(e).toUtf8().constData());
        std::printf("{\"error\":%s,\"maxRssKiB\":%ld}\n", Json(errorText(e).toStdString()).dump().c_str(),
                    usage.ru_maxrss);
        *status = 1;
    }
    QCoreApplication::exit(*status);
}

int preview(const QString& in, const QString& format) {
    QElapsedTimer timer;
    timer.start();
    try {
        const FilePreview p = readFilePreviewNow(in, format);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("{\"rows\":%lld,\"columns\":%lld,\"seconds\":%.3f,\"maxRssKiB\":%ld}\n", (long long)p.rowCount,
                    (long long)p.columns.size(), double(timer.nsecsElapsed()) / 1e9, usage.ru_maxrss);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", errorText(e).toUtf8().constData());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string_view(argv[1]) == "--preview") {
        return preview(QString::fromLocal8Bit(argv[2]), QString::fromUtf8(argv[3]));
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: conversion_probe <op> <input> <output> | --preview <input> <format>\n");
        return 2;
    }
    const auto op = enumFromName<ConversionOp>(QString::fromUtf8(argv[1]));
    if (!op) {
        std::fprintf(stderr, "unknown op %s\n", argv[1]);
        return 2;
    }
    int status = 1;
    QCoro::Task<> task;
    QTimer::singleShot(0, [&] { task = run(*op, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), &status); });
    app.exec();
    return status;
}
