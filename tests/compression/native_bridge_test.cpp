// The application's binding of the bridge: lookup beside the executable, lazy exports, buffers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include "compression/native_bridge.h"
#include "compression_fixture.h"

namespace fenwa {
namespace {

using test::bridgePath;
using test::thrown;

TEST(NativeLibraryLookup, FindsTheBridgeBesideTheExecutable) {
    EXPECT_EQ(nativeLibraryPath(), QFileInfo(bridgePath()).absoluteFilePath());
    EXPECT_EQ(nativeLibraryFileName(), QStringLiteral("libfenwa_bridge.so"));
}

TEST(NativeLibraryLookup, NeverLooksAnywhereElse) {
    // The working folder and LD_LIBRARY_PATH both hold the library; the executable's folder does not.
    QTemporaryDir empty;
    // Folder and environment belong to the whole process. Both are saved here and put back
    // directly after the call, before the first assertion: a failing ASSERT returns at once and
    // would leave the changes to later tests.
    const QString savedCwd = QDir::currentPath();
    const QByteArray savedLd = qgetenv("LD_LIBRARY_PATH");
    QDir::setCurrent(test::buildDir());
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(test::buildDir()));
    // The folder passed in stands for the executable's. It is empty, so a result could come only
    // from one of the two places prepared above.
    auto e = thrown<UnsupportedOperationException>([&] { locateNativeLibrary(empty.path()); });
    QDir::setCurrent(savedCwd);
    qputenv("LD_LIBRARY_PATH", savedLd);
    ASSERT_TRUE(e);

    const QStringList lines = e->toString().split(QLatin1Char('\n'));
    // Heading, "Searched:", three candidates, the advice on installing and the note on the system
    // search. The count guards the indexing that follows.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("Unsupported operation: libfenwa_bridge.so not found in any expected location."));
    EXPECT_EQ(lines[1], QStringLiteral("Searched:"));
    // The absolute candidate depends on where the tree lies, so only its beginning and its end are
    // compared.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("  - debug-only: /"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("/native/build/out/libfenwa_bridge.so")));
    EXPECT_EQ(lines[3], QStringLiteral("  - debug-only: native/build/out/libfenwa_bridge.so"));
    EXPECT_EQ(lines[4], QStringLiteral("  - ") + empty.path() + QStringLiteral("/libfenwa_bridge.so"));
    EXPECT_EQ(lines[5], QStringLiteral("Install the Fenwa native bridge alongside the executable, or run: cmake --build native/build"));
    EXPECT_EQ(lines[6], QStringLiteral("System library search (LD_LIBRARY_PATH / PATH) is intentionally disabled to "
                                       "prevent dylib hijack on shared systems."));
}

TEST(NativeLibraryLookup, TheProviderKeepsItsFirstOutcome) {
    ProviderContainer container;
    EXPECT_EQ(readNativeLibraryPath(container), QFileInfo(bridgePath()).absoluteFilePath());

    // The override stores the failure in the lookup as a value instead of throwing it. The
    // provider thus has an outcome to keep, and `readNativeLibraryPath` raises it when asked.
    ProviderContainer failing({overrideWith(nativeLibraryPathProvider, [](Ref&) {
        NativeLibraryLookup lookup;
        try {
            locateNativeLibrary(QStringLiteral("/nonexistent"));
        } catch (...) {
            // Keeps the exception with its own type, so the reader below can still catch it as an
            // UnsupportedOperationException.
            lookup.error = std::current_exception();
        }
        return lookup;
    })});
    // Read twice: the second read must fail in the same way as the first and not return an empty
    // path.
    for (int i = 0; i < 2; ++i) {
        auto e = thrown<UnsupportedOperationException>([&] { readNativeLibraryPath(failing); });
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->message().startsWith(QStringLiteral("libfenwa_bridge.so not found in any expected location.\n")));
    }
}

TEST(NativeBridgeBindings, CallsTheRealExportsLazily) {
    NativeLibrary library(bridgePath());
    NativeBridgeBindings bridge(library);
    // Both values fit twice the input plus 520: 2 * 1000 + 520 = 2520. An input of no bytes still
    // needs room.
    EXPECT_EQ(bridge.compressBound(0), 520);
    EXPECT_EQ(bridge.compressBound(1000), 2520);

    const QByteArray input(5000, 'x');
    // The bound for this input is the capacity, so the compression cannot fail for want of space.
    // The buffer starts without defined contents; after the call just its first `n` bytes may be
    // read.
    NativeBuffer out = NativeBuffer::uninitialised(size_t(bridge.compressBound(input.size())));
    // Zero-filled because the text is read up to the first NUL: before a message is written it has
    // to read as empty.
    NativeBuffer err = NativeBuffer::zeroFilled(NativeBridgeBindings::kErrorBufferCapacity);
    const auto* src = reinterpret_cast<const uint8_t*>(input.constData());
    // A positive result is the length of the frame, a negative one a failure whose text is in
    // `err`.
    const int64_t n = bridge.compress(out.data(), int64_t(out.size()), src, input.size(), err.chars());
    ASSERT_GT(n, 0) << err.text().toStdString();
    // Asks the frame for its original size without decompressing it; callers need this to size the
    // output buffer.
    EXPECT_EQ(bridge.getDecompressedSize(out.data(), n), input.size());

    NativeBuffer back = NativeBuffer::uninitialised(size_t(input.size()));
    EXPECT_EQ(bridge.decompress(back.data(), input.size(), out.data(), n, err.chars()), input.size());
    EXPECT_EQ(QByteArray(back.chars(), input.size()), input);

    // A failing export writes its message into the zero-filled buffer.
    EXPECT_LT(bridge.decompress(back.data(), 10, out.data(), n, err.chars()), 0);
    // The frame holds 5000 bytes and the output was given as 10, so the call has to refuse rather
    // than write past that capacity.
    EXPECT_FALSE(err.text().isEmpty());
}

TEST(NativeBridgeBindings, LibraryAndExportFailuresAreRaised) {
    // The library is opened in the constructor, so a missing file fails here, before there is an
    // object to bind.
    auto missing = thrown<NativeLibraryException>([] { NativeLibrary("/nonexistent/libfenwa_bridge.so"); });
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->toString().startsWith(QStringLiteral("Failed to load dynamic library '/nonexistent/")));

    // A library without the exports: the lookup fails at the first call, not at binding time.
    NativeLibrary other(QStringLiteral("libz.so.1"));
    // Binding succeeds although zlib has none of these functions, because names are looked up on
    // first use. The error then has to name the export that was missing.
    NativeBridgeBindings bridge(other);
    auto absent = thrown<NativeLibraryException>([&] { bridge.compressBound(1); });
    ASSERT_TRUE(absent);
    EXPECT_TRUE(absent->toString().contains(QStringLiteral("fenwa_compressBound")));
}

TEST(NativeBuffer, TextStopsAtTheFirstNulAndReadsUtf8) {
    NativeBuffer err = NativeBuffer::zeroFilled(512);
    EXPECT_EQ(err.text(), QString());
    const QByteArray message = QStringLiteral("caf\u00e9 failed").toUtf8();
    // Copies the text without a terminator; the zeros already in the buffer end it. The accented
    // letter takes two bytes, so the message has 12 bytes for 11 characters, and a reading byte by
    // byte as Latin-1 would give a different string.
    std::memcpy(err.data(), message.constData(), size_t(message.size()));
    EXPECT_EQ(err.text(), QStringLiteral("caf\u00e9 failed"));

    NativeBuffer path = NativeBuffer::utf8(QStringLiteral("/tmp/\u00fcber/\u6570\u636e.zl-compressor"));
    const QByteArray expected = QStringLiteral("/tmp/\u00fcber/\u6570\u636e.zl-compressor").toUtf8();
    // One byte more than the text, for the terminator that C functions taking a path rely on.
    ASSERT_EQ(path.size(), size_t(expected.size()) + 1);
    EXPECT_EQ(QByteArray(path.chars()), expected);
    EXPECT_EQ(path.data()[expected.size()], 0);

    // Large buffers are fresh mappings: zero-filled without a pass over them.
    NativeBuffer big = NativeBuffer::zeroFilled(size_t(64) << 20);
    EXPECT_EQ(big.data()[0], 0);
    EXPECT_EQ(big.data()[big.size() - 1], 0);
    // The buffer begins on a 2 MiB boundary, the size of a huge page on common Linux systems.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.data()) % (2 << 20), 0u);
}

}  // namespace
}  // namespace fenwa
