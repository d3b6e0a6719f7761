// The frame/container naming of a run at full size (sparse inputs of zeros).

#include <gtest/gtest.h>

#include <QFile>

#include "compression/czl_archive.h"
#include "compression_run_fixture.h"
#include "core/errors.h"

using namespace fenwa;
using fenwa::test::CompressionRunTest;
using fenwa::test::runTask;
using fenwa::test::waitUntil;

// The limit itself still makes a frame, limit.bin.zl, and one byte more makes limit.bin.czl with
// two chunks.
TEST_F(CompressionRunTest, FrameLimitNamesAFrameOneByteMoreAContainer) {
    struct Case {
        qint64 size;
        QString output;
        bool container;
    };
    for (const auto& k : {Case{kFrameLimitBytes, "limit.bin.zl", false}, Case{kFrameLimitBytes + 1, "limit.bin.czl", true}}) {
        {
            // The inner block closes the file before the run reads it. Opening for writing also
            // empties the file of the previous pass, whose name is the same.
            QFile f(in("limit.bin"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_TRUE(f.resize(k.size));
        }
        select(in("limit.bin"));
        compressOrDecompress();
        ASSERT_EQ(state().status, PipelineRunState::done) << state().error.value_or("").toStdString();
        EXPECT_EQ(state().result->outputPath, out(k.output));
        EXPECT_EQ(state().result->inputBytes, k.size);
        EXPECT_EQ(isCzlArchiveFile(out(k.output)), k.container);
        if (k.container) {
            EXPECT_EQ(readCzlHeader(out(k.output)).chunkSizes.size(), 2);
            // A container is written without a trained profile, so none is named.
            EXPECT_TRUE(state().profileName == std::nullopt);
        }
        EXPECT_EQ(entries(path("out")), QStringList{k.output});
        // The listing above covers the whole folder, so an output left here would fail the next
        // pass.
        QFile::remove(out(k.output));
    }
    EXPECT_EQ(records(2).size(), 2u);
}
