#include <gtest/gtest.h>

#include "compression/benchmark_figures.h"

using namespace fenwa;

TEST(BenchmarkFigures, DropRefusals) {
    const std::optional<QString> none;
    struct Case {
        QString path;
        qint64 size;
        std::optional<QString> running;
        bool benchmarkRunning;
        std::optional<QString> message;
    };
    const QString badExt = " files are not supported for benchmarking. Drop a structured data file: .json, .csv, .tsv, .parquet, .ndjson…";
    const QString tooBig = "File is too large for the benchmark demo (limit: 100 MB). Use the Pipeline screen to compress large files.";
    const std::vector<Case> cases = {
        {"/d/DATA.JSON", 10, none, false, none},
        {"/d/a.csv", 104857600, none, false, none},
        {"/d/a.csv", 104857601, none, false, tooBig},
        {"/d/data.jsonl", 10, none, false, ".jsonl" + badExt},
        {"/d/noext", 10, none, false, "." + badExt},
        {"/d/huge.bin", 999999999999, none, false, ".bin" + badExt},
        {"/d/a.csv", 10, QString("Batch pipeline"), false, QString("Batch pipeline is running — please wait")},
        {"/d/a.csv", 10, QString("Benchmark"), true, QString("Benchmark is running — please wait")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(benchmarkDropRefusal(c.path, c.size, c.running, c.benchmarkRunning), c.message) << c.path.toStdString();
}

TEST(BenchmarkFigures, ValuesBestRowAndSavings) {
    const std::vector<BenchmarkEntry> rows = {{"Fenwa (OpenZL)", 4.271, 350.2}, {"gzip", 12.4, 20}, {"zstd", 12.4, 700}};
    EXPECT_EQ(bestBenchmarkRow(rows), 2u);  // later row wins ties
    EXPECT_FALSE(bestBenchmarkRow({}).has_value());
    EXPECT_EQ(benchmarkValueText(4.271, BenchView::ratio), "4.27×");
    EXPECT_EQ(benchmarkValueText(12.4, BenchView::ratio), "12×");
    EXPECT_EQ(benchmarkValueText(350.2, BenchView::speed), "350 MB/s");
    EXPECT_EQ(benchmarkValueText(1.0, BenchView::combined), "1.00 score");
    const auto combined = benchmarkValues(rows, BenchView::combined);
    EXPECT_NEAR(combined[2], 1.0, 1e-12);
    EXPECT_NEAR(combined[1], 0.6 + 0.4 * 20 / 700, 1e-12);
    const std::vector<BenchmarkEntry> one = {{"Fenwa (OpenZL)", 3, 100}};
    EXPECT_EQ(benchmarkBarFractions(benchmarkValues(one, BenchView::ratio)), std::vector<double>{1.0});
    EXPECT_EQ(benchmarkValueText(benchmarkValues(one, BenchView::combined)[0], BenchView::combined), "1.00 score");
    const std::vector<BenchmarkEntry> zero = {{"gzip", 0, 0}, {"lz4", 0, 0}};
    EXPECT_EQ(benchmarkValues(zero, BenchView::combined), (std::vector<double>{0, 0}));
    EXPECT_EQ(benchmarkBarFractions({0, 0}), (std::vector<double>{0, 0}));

    const auto s4 = benchmarkSavings(4);
    EXPECT_EQ(dollarsText(s4.storageDollars), "$17.66");
    EXPECT_EQ(dollarsText(s4.egressDollars), "$69.12");
    EXPECT_EQ(dollarsText(s4.totalDollars), "$86.78");
    EXPECT_EQ(uploadTimeText(s4.uploadSecondsSaved), "17h 28m");
    const auto s1 = benchmarkSavings(1);
    EXPECT_EQ(dollarsText(s1.totalDollars), "$0.00");
    EXPECT_EQ(uploadTimeText(s1.uploadSecondsSaved), "0s");
    EXPECT_EQ(uploadTimeText(59.4), "59s");
    EXPECT_EQ(uploadTimeText(185), "3m 5s");
    EXPECT_EQ(uploadTimeText(7200), "2h");
}
