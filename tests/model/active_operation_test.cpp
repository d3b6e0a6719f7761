/*
 * Tests the marker that records which operation is running. tryBegin() refuses while a marker is
 * set, whereas begin() replaces it; both hand out a token, and clear() acts only on the token of
 * the current marker. A lease wraps such a token and clears it when released or destroyed. Each
 * test builds its own container, so no marker carries over from one to the next.
 */
#include <gtest/gtest.h>

#include "model/active_operation.h"

using namespace fenwa;

TEST(ActiveOperation, OneStartAtATime) {
    ProviderContainer c;
    EXPECT_EQ(c.read(activeOperationProvider), std::nullopt);
    auto& marker = c.notifier(activeOperationProvider);
    int published = 0;
    auto sub = c.listen(activeOperationProvider, [&](const auto&, const auto&) { ++published; });

    // The listener is already in place, so the count of 1 below is this start alone; listening did
    // not call it.
    const auto first = marker.tryBegin(AppOp::pipeline, QStringLiteral("Compression"));
    ASSERT_TRUE(first);
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(marker.tryBegin(AppOp::benchmark, QStringLiteral("Benchmark")));
    // Even the same kind and label is refused: a second start is never taken for the holder coming
    // back.
    EXPECT_FALSE(marker.tryBegin(AppOp::pipeline, QStringLiteral("Compression")));
    EXPECT_EQ(published, 1);
    EXPECT_EQ(c.read(activeOperationProvider), (ActiveOperation{AppOp::pipeline, QStringLiteral("Compression")}));
    EXPECT_EQ(refusalText(*c.read(activeOperationProvider)), QStringLiteral("Compression is running — please wait"));

    marker.clear(*first);
    EXPECT_EQ(c.read(activeOperationProvider), std::nullopt);
    EXPECT_EQ(published, 2);
    marker.clear(*first);  // nothing set: nothing changes
    // Neither a used token nor 0 may publish while nothing is set, or listeners would see a change
    // that did not happen.
    marker.clear(0);
    EXPECT_EQ(published, 2);
}

TEST(ActiveOperation, StaleClearLeavesTheNewerMarker) {
    ProviderContainer c;
    auto& marker = c.notifier(activeOperationProvider);
    // A compression starts, is reset from outside (its marker cleared), and a conversion starts.
    const auto compression = marker.begin(AppOp::pipeline, QStringLiteral("Compression"));
    marker.clear(compression);
    const auto conversion = marker.begin(AppOp::conversion, QStringLiteral("Conversion"));
    // The overtaken compression run ends late and clears on its way out: the conversion stays.
    marker.clear(compression);
    EXPECT_EQ(c.read(activeOperationProvider), (ActiveOperation{AppOp::conversion, QStringLiteral("Conversion")}));

    // begin() over a set marker replaces it; the replaced holder can no longer clear.
    const auto queue = marker.begin(AppOp::decompress, QStringLiteral("Decompression queue"));
    // The token of the replaced conversion is stale by now, so the queue's marker must survive
    // this call; only the queue's own token removes it.
    marker.clear(conversion);
    EXPECT_EQ(c.read(activeOperationProvider)->label, QStringLiteral("Decompression queue"));
    marker.clear(queue);
    EXPECT_FALSE(marker.isSet());
}

// The token takes no part in the comparison, which is why the other tests can compare the state
// with a freshly built value.
TEST(ActiveOperation, EqualityIsKindAndLabel) {
    const ActiveOperation a{AppOp::pipeline, QStringLiteral("Compression")};
    EXPECT_EQ(a, (ActiveOperation{AppOp::pipeline, QStringLiteral("Compression")}));
    EXPECT_NE(a, (ActiveOperation{AppOp::pipeline, QStringLiteral("Decompression")}));
    EXPECT_NE(a, (ActiveOperation{AppOp::batch, QStringLiteral("Compression")}));
    EXPECT_NE(std::optional<ActiveOperation>(a), std::nullopt);
}

TEST(ActiveOperation, LeaseClearsItsOwnMarkerOnce) {
    ProviderContainer c;
    auto& marker = c.notifier(activeOperationProvider);
    {
        auto lease = marker.tryLease(AppOp::conversion, QStringLiteral("Conversion"));
        ASSERT_TRUE(lease);
        // The refused attempt yields an empty result that is destroyed at once. The next line
        // checks that this did not clear the marker of the lease still held.
        EXPECT_FALSE(marker.tryLease(AppOp::benchmark, QStringLiteral("Benchmark")));
        EXPECT_TRUE(marker.isSet());
    }  // every way out of the scope clears
    EXPECT_FALSE(marker.isSet());

    // A lease overtaken by a newer begin() clears nothing; released twice, once.
    auto stale = marker.tryLease(AppOp::pipeline, QStringLiteral("Compression"));
    ASSERT_TRUE(stale);
    const auto newer = marker.begin(AppOp::conversion, QStringLiteral("Conversion"));
    // begin() has replaced the marker, so the lease holds an old token and its release must leave
    // the conversion alone.
    stale->release();
    EXPECT_EQ(c.read(activeOperationProvider)->label, QStringLiteral("Conversion"));
    marker.clear(newer);
    auto lease = marker.tryLease(AppOp::pipeline, QStringLiteral("Compression"));
    int published = 0;
    // Registered after the lease was taken, so only its release can be counted: the first call
    // publishes, the second does nothing.
    auto sub = c.listen(activeOperationProvider, [&](const auto&, const auto&) { ++published; });
    lease->release();
    lease->release();
    EXPECT_EQ(published, 1);
}
