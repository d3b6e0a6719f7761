/*
 * Tables pair an input with the exact text expected from the byte, duration, size and row count
 * formatters, with many values close to a change of unit, where rounding and the choice of unit
 * meet.
 */
#include <gtest/gtest.h>

#include "widgets/formatters.h"

using namespace fenwa;

TEST(FormattersTest, FormatBytes) {
    // The unit follows the raw value, before rounding: 1048575 bytes is still below 1 MB, so it
    // reads 1024.0 KB. GB carries two decimals, and negative counts stay in plain bytes.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},           {512, "512 B"},           {1023, "1023 B"},          {1024, "1.0 KB"},
        {1536, "1.5 KB"},     {1048575, "1024.0 KB"},   {1048576, "1.0 MB"},       {1073741823, "1024.0 MB"},
        {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"}, {-5, "-5 B"},            {-4096, "-4096 B"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatBytes(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(FormattersTest, FormatDurationMs) {
    // 59999 ms is under a minute, so it rounds to 60.0s; one millisecond more reads 1.0m.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0ms"},     {850, "850ms"},  {999, "999ms"},   {1000, "1.0s"}, {12400, "12.4s"},
        {59999, "60.0s"}, {60000, "1.0m"}, {90000, "1.5m"}, {150000, "2.5m"}, {-20, "-20ms"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(formatDurationMs(ms), QString::fromUtf8(text)) << ms;
}

TEST(FormattersTest, FormatElapsedSeconds) {
    // Minutes never roll into hours: 3725 is 62 * 60 + 5.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0s"}, {42, "42s"}, {59, "59s"}, {60, "1m 00s"}, {65, "1m 05s"}, {3720, "62m 00s"}, {3725, "62m 05s"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(formatElapsedSeconds(s), QString::fromUtf8(text)) << s;
}

TEST(FormattersTest, FormatStatMb) {
    const std::pair<double, const char*> cases[] = {
        {0, "0 KB"}, {0.5, "512 KB"}, {1, "1.0 MB"}, {1023.99, "1024.0 MB"}, {1024, "1.0 GB"}, {1536, "1.5 GB"},
    };
    for (const auto& [mb, text] : cases) EXPECT_EQ(formatStatMb(mb), QString::fromUtf8(text)) << mb;
}

TEST(FormattersTest, FormatRowCount) {
    // Steps are of 1000, not 1024: 1260 / 1000 rounds to 1.3K.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 rows"},           {999, "999 rows"},       {1000, "1.0K rows"},     {1260, "1.3K rows"},
        {999999, "1000.0K rows"}, {1000000, "1.0M rows"}, {1260000, "1.3M rows"},
        {2500000, "2.5M rows"},
    };
    for (const auto& [rows, text] : cases) EXPECT_EQ(formatRowCount(rows), QString::fromUtf8(text)) << rows;
}
