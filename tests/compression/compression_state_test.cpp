/*
 * Checks that copyWith returns a state with just the requested changes. One filled state is the
 * base: it is copied with no changes, switched to the other operation and back, then copied with a
 * mix of values and clear flags. Whole states are compared with ==, so a field lost in copying
 * shows up.
 */
#include <gtest/gtest.h>

#include "compression/compression_state.h"

using namespace fenwa;

namespace {
// Only the id is set, which is enough to tell two results apart.
CompressionJobResult job(const QString& id) {
    CompressionJobResult r;
    r.id = id;
    return r;
}
}  // namespace

TEST(CompressionState, CopyWithKeepsReplacesAndClears) {
    CompressionState s;
    s.filePath = "/in/a.csv";
    s.format = FileFormat::csv;
    s.sizeBytes = 10;
    s.status = PipelineRunState::done;
    s.progress = 1.0;
    s.result = job("id_1");
    s.error = "old";
    s.profileName = "p";
    s.warnings = {{WarningSeverity::info, "m", "l"}};

    EXPECT_EQ(s.copyWith({}), s);
    CompressionState::Changes op;
    op.op = CompressionOp::decompress;
    const auto toggled = s.copyWith(op);
    EXPECT_EQ(toggled.op, CompressionOp::decompress);
    // s never sets op, so this equality also relies on compress being the default.
    op.op = CompressionOp::compress;
    EXPECT_EQ(toggled.copyWith(op), s);

    // Optional fields can be set to none; the clear flags win over a value for the same field.
    CompressionState::Changes c;
    c.clearFilePath = true;
    c.clearProfileName = true;
    c.result = job("id_2");
    c.error = "new";
    c.clearResult = true;
    c.clearError = true;
    c.progress = 0.5;
    const auto next = s.copyWith(c);
    EXPECT_FALSE(next.filePath);
    EXPECT_FALSE(next.profileName);
    EXPECT_FALSE(next.result);
    EXPECT_FALSE(next.error);
    EXPECT_EQ(next.progress, 0.5);
    EXPECT_EQ(next.format, FileFormat::csv);
    EXPECT_EQ(next.sizeBytes, 10);
    EXPECT_EQ(next.warnings, s.warnings);
    EXPECT_EQ(next.status, PipelineRunState::done);
    EXPECT_EQ(CompressionState{}, CompressionState{}.copyWith({}));
}
