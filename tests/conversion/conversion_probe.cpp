// Runs one conversion through ConversionEngine in a process of its own and
// prints {"rows", "columns", "seconds", "maxRssKiB"} as JSON (or {"error",
// "maxRssKiB"} with exit status 1), so callers can measure the peak memory
// of the conversion alone.
//   conversion_probe <op name> <input> <output>

#include <QCoreApplication>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

#include <qcoro/qcorotask.h>

#include "conversion/conversion_engine.h"
#include "formats/json/json_writer.h"
#include "core/errors.h"
#include "model/enums.h"

using namespace fenwa;

namespace {

QCoro::Task<> run(ConversionOp op, QString in, QString out, int* status) {
    try {
        ConversionEngine engine;
        const ConversionResult r = co_await engine.convert(op, in, out);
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: conversion_probe <op> <input> <output>\n");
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
