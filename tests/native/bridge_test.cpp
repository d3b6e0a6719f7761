// The bridge as the application loads it: dlopen by path, symbols by name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

// Holds the library handle and one typed pointer for each exported function, with two helpers for
// the common way there and back. The signatures are written out by hand and nothing checks them
// against the library, so a change to an export has to be repeated here.
struct Bridge {
    using Bound = int64_t (*)(int64_t);
    using Version = const char* (*)();
    using Compress = int64_t (*)(void*, int64_t, const void*, int64_t, char*, int32_t);
    using Size = int64_t (*)(const void*, int64_t);
    using Train = int64_t (*)(const char* const*, int32_t, int32_t, const char*, char*, int32_t);
    using WithProfile = int64_t (*)(const char*, void*, int64_t, const void*, int64_t, char*, int32_t);

    void* handle = nullptr;
    Bound bound = nullptr;
    Version version = nullptr;
    Compress compress = nullptr;
    Size decompressedSize = nullptr;
    Compress decompress = nullptr;
    Train train = nullptr;
    WithProfile withProfile = nullptr;

    Bridge() {
        const QByteArray path = QFile::encodeName(fenwa::test::buildDir() + "/libfenwa_bridge.so");
        // RTLD_NOW resolves all function symbols now, so a missing dependency fails here and not
        // at some later call. RTLD_LOCAL keeps the library's symbols out of later lookups.
        handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        // On failure the pointers stay null. The load test reports it; the other tests call
        // through the pointers without checking them.
        if (!handle) return;
        // dlsym gives an untyped address, or null for an unknown name, so the cast to the right
        // signature is up to this code.
        bound = reinterpret_cast<Bound>(dlsym(handle, "fenwa_compressBound"));
        version = reinterpret_cast<Version>(dlsym(handle, "fenwa_version"));
        compress = reinterpret_cast<Compress>(dlsym(handle, "fenwa_compress"));
        decompressedSize = reinterpret_cast<Size>(dlsym(handle, "fenwa_getDecompressedSize"));
        decompress = reinterpret_cast<Compress>(dlsym(handle, "fenwa_decompress"));
        train = reinterpret_cast<Train>(dlsym(handle, "fenwa_train"));
        withProfile = reinterpret_cast<WithProfile>(dlsym(handle, "fenwa_compress_with_profile"));
    }

    // Compresses into a buffer of the size that bound allows, then cuts it to the length returned.
    // A failure is recorded and gives an empty array, because EXPECT does not stop the caller.
    QByteArray frameOf(const QByteArray& input) const {
        QByteArray out(bound(input.size()), '\0');
        char err[512] = {};
        const int64_t n = compress(out.data(), out.size(), input.constData(), input.size(), err, sizeof err);
        EXPECT_GE(n, 0) << err;
        out.resize(n < 0 ? 0 : n);
        return out;
    }

    // The output gets exactly the size the frame declares, with no room to spare, and the returned
    // length must match it. A negative size is reported and then treated as 0, so no array of
    // negative length is made.
    QByteArray restore(const QByteArray& frame) const {
        const int64_t size = decompressedSize(frame.constData(), frame.size());
        EXPECT_GE(size, 0);
        QByteArray out(size < 0 ? 0 : size, '\0');
        char err[512] = {};
        const int64_t n = decompress(out.data(), out.size(), frame.constData(), frame.size(), err, sizeof err);
        EXPECT_EQ(n, size) << err;
        return out;
    }
};

const Bridge& bridge() {
    // Loaded once, on first use. C++ makes the initialisation of a local static thread-safe, so
    // the first call may also come from one of several threads. The library is not closed, which
    // keeps the pointers valid.
    static Bridge b;
    return b;
}

// A fixed seed gives the same bytes in each run, so a failure can be repeated. Random bytes are
// the case that hardly compresses.
QByteArray randomBytes(qsizetype n, quint32 seed) {
    QByteArray b(n, '\0');
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < n; ++i) b[i] = char(gen.bounded(256));
    return b;
}

// Builds regular text that compresses well. The names repeat after 97 rows and the days after 28:
// row 100 is "100,name_3,325.00,2024-01-17".
QByteArray csvText(int rows) {
    QByteArray b = "id,name,amount,date\n";
    for (int i = 0; i < rows; ++i)
        b += QByteArray::number(i) + ",name_" + QByteArray::number(i % 97) + "," + QByteArray::number(i * 3.25, 'f', 2) +
             ",2024-01-" + QByteArray::number(1 + i % 28).rightJustified(2, '0') + "\n";
    return b;
}

}  // namespace

TEST(Bridge, LoadsAndResolvesEveryExport) {
    const Bridge& b = bridge();
    // Stops here without a library, since b.version() below would call through a null pointer.
    // dlerror adds the loader's reason.
    ASSERT_NE(b.handle, nullptr) << dlerror();
    for (auto* p : {(void*)b.bound, (void*)b.version, (void*)b.compress, (void*)b.decompressedSize, (void*)b.decompress,
                    (void*)b.train, (void*)b.withProfile})
        EXPECT_NE(p, nullptr);
    EXPECT_STREQ(b.version(), "openzl-0.0.22-fenwa-bridge-1.0");
}

TEST(Bridge, CompressBound) {
    // The bound is twice the size plus 520: 0 gives 520 and 1000 gives 2520.
    EXPECT_EQ(bridge().bound(0), 520);
    EXPECT_EQ(bridge().bound(1000), 2520);
    EXPECT_EQ(bridge().bound(-1), -1);
    // Twice this value is INT64_MAX - 1, so adding 520 would overflow; the call returns -1 instead
    // of a wrapped number.
    EXPECT_EQ(bridge().bound(INT64_MAX / 2), -1);
    // The largest size whose bound still fits: the result is INT64_MAX - 1.
    EXPECT_EQ(bridge().bound((INT64_MAX - 520) / 2), 2 * ((INT64_MAX - 520) / 2) + 520);
}

TEST(Bridge, RoundTrips) {
    QByteArray text;
    for (int i = 0; i < 2000; ++i) text += "The quick brown fox jumps over the lazy dog. ";
    // The cases run from nothing to several MiB and mix data that repeats, data that does not, and
    // both in one buffer.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("x")},
        {"text", text},
        {"csv", csvText(20000)},
        {"random", randomBytes(300000, 7)},
        {"few MiB", csvText(120000) + randomBytes(1 << 20, 9)},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        const QByteArray frame = bridge().frameOf(input);
        // Even empty input needs a frame with a header; an empty frame would mean that frameOf
        // failed.
        ASSERT_FALSE(frame.isEmpty());
        EXPECT_EQ(bridge().decompressedSize(frame.constData(), frame.size()), input.size());
        EXPECT_EQ(bridge().restore(frame), input);
    }
}

TEST(Bridge, ErrorBufferRule) {
    // A negative size fails before OpenZL is involved, with a known message.
    const QByteArray src("abc");
    // More than the 526 bytes that the bound gives for 3 bytes of input, so the size of -1 is the
    // only thing wrong.
    char dst[600];
    struct Case {
        int32_t capacity;
        bool nullBuffer;
        QByteArray expected;  // first 16 bytes of the buffer after the call
    };
    const QByteArray untouched(16, '#');
    // A null buffer and a capacity of zero or less write nothing. Otherwise at most capacity - 1
    // characters and a NUL are written: 10 leaves "Invalid s", the NUL and six untouched bytes,
    // and 1 leaves room for the NUL alone.
    const std::vector<Case> cases = {
        {16, true, untouched},
        {0, false, untouched},
        {-5, false, untouched},
        {1, false, QByteArray(1, '\0') + QByteArray(15, '#')},
        {10, false, QByteArray("Invalid s") + QByteArray(1, '\0') + QByteArray(6, '#')},
        {16, false, QByteArray("Invalid size or") + QByteArray(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        char buf[16];
        // The filler shows which bytes the call wrote and which it left alone.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(bridge().compress(dst, sizeof dst, src.constData(), -1, c.nullBuffer ? nullptr : buf, c.capacity), -1);
        EXPECT_EQ(QByteArray(buf, 16), c.expected);
    }
    // The short message is padded with NULs up to the capacity.
    char big[40];
    std::memset(big, '#', sizeof big);
    // The capacity given is 32 of the 40 bytes, so the filler behind it can show a write past the
    // end.
    EXPECT_EQ(bridge().decompress(dst, -1, src.constData(), 3, big, 32), -1);
    EXPECT_EQ(QByteArray(big), QByteArray("Invalid size or capacity"));
    // The message has 24 characters, so bytes 24 to 31 are padding, and byte 32 is the first one
    // outside the capacity.
    for (int i = 24; i < 32; ++i) EXPECT_EQ(big[i], '\0');
    EXPECT_EQ(big[32], '#');
}

TEST(Bridge, SuccessLeavesErrorBufferAlone) {
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    QByteArray in = csvText(100);
    QByteArray out(bridge().bound(in.size()), '\0');
    EXPECT_GT(bridge().compress(out.data(), out.size(), in.constData(), in.size(), buf, sizeof buf), 0);
    // A caller cannot tell success from the buffer, which keeps its old content; the returned
    // length decides.
    EXPECT_EQ(QByteArray(buf, 32), QByteArray(32, '#'));
}

TEST(Bridge, TooSmallCapacities) {
    const QByteArray input = csvText(2000);
    // 16 bytes are far too few for 2000 rows, so the call must fail with a message instead of
    // returning a partial frame.
    QByteArray small(16, '\0');
    char err[512] = {};
    EXPECT_EQ(bridge().compress(small.data(), small.size(), input.constData(), input.size(), err, sizeof err), -1);
    EXPECT_GT(std::strlen(err), 0u);

    const QByteArray frame = bridge().frameOf(input);
    // One byte short of the original is already too little.
    QByteArray out(input.size() - 1, '\0');
    // Cleared so that the check below cannot pass on the message of the compress call.
    std::memset(err, 0, sizeof err);
    EXPECT_EQ(bridge().decompress(out.data(), out.size(), frame.constData(), frame.size(), err, sizeof err), -1);
    EXPECT_GT(std::strlen(err), 0u);
}

TEST(Bridge, CorruptTruncatedAndJunkFrames) {
    const QByteArray input = csvText(5000);
    const QByteArray frame = bridge().frameOf(input);
    // Larger than the original, so a lack of room cannot be what makes the calls below fail.
    QByteArray out(input.size() + 1024, '\0');
    char err[512];

    const QByteArray junk = randomBytes(4096, 3);
    // The size query has no error buffer; -1 is all it reports, for junk as well as for a null or
    // negative argument.
    EXPECT_EQ(bridge().decompressedSize(junk.constData(), junk.size()), -1);
    EXPECT_EQ(bridge().decompressedSize(nullptr, 0), -1);
    EXPECT_EQ(bridge().decompressedSize(frame.constData(), -4), -1);
    std::memset(err, 0, sizeof err);
    EXPECT_EQ(bridge().decompress(out.data(), out.size(), junk.constData(), junk.size(), err, sizeof err), -1);
    EXPECT_GT(std::strlen(err), 0u);

    // One byte, half the frame and all but the last byte: even the smallest loss at the end must
    // be noticed.
    for (qsizetype cut : {qsizetype(1), frame.size() / 2, frame.size() - 1}) {
        SCOPED_TRACE(cut);
        std::memset(err, 0, sizeof err);
        EXPECT_EQ(bridge().decompress(out.data(), out.size(), frame.constData(), cut, err, sizeof err), -1);
    }
    // A flipped byte in the body never yields a silent wrong result of the right length.
    QByteArray corrupt = frame;
    // XOR with a value other than zero is sure to change the byte.
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x5a);
    const int64_t n = bridge().decompress(out.data(), out.size(), corrupt.constData(), corrupt.size(), err, sizeof err);
    // Either outcome is accepted, an error or output that differs from the input; only output
    // equal to the input would fail.
    if (n >= 0) {
        EXPECT_NE(QByteArray(out.constData(), n), input);
    }
}

TEST(Bridge, TrainWritesCompressorAndProfileCompresses) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray profile = QFile::encodeName(dir.filePath("p.zl-compressor"));
    const QByteArray profileNoSamples = QFile::encodeName(dir.filePath("q.zl-compressor"));
    // One path that does not exist and one that is no CSV: training still returns 0, so the
    // samples need not be usable.
    const char* samples[] = {"/no/such/sample.csv", "/etc/hostname"};
    char err[512] = {};
    ASSERT_EQ(bridge().train(samples, 2, 1, profile.constData(), err, sizeof err), 0) << err;
    ASSERT_EQ(bridge().train(nullptr, 0, 0, profileNoSamples.constData(), err, sizeof err), 0) << err;
    const QByteArray written = fenwa::test::readAll(QString::fromUtf8(profile));
    EXPECT_FALSE(written.isEmpty());
    // The file is the same with two samples and with none, so what is written does not depend on
    // them.
    EXPECT_EQ(written, fenwa::test::readAll(QString::fromUtf8(profileNoSamples)));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file is left";

    const QByteArray input = csvText(3000);
    QByteArray out(bridge().bound(input.size()), '\0');
    const int64_t n = bridge().withProfile(profile.constData(), out.data(), out.size(), input.constData(), input.size(), err, sizeof err);
    ASSERT_GT(n, 0) << err;
    // The ordinary decompress call restores the frame; the profile is needed for compressing only.
    EXPECT_EQ(bridge().restore(out.left(n)), input);

    std::memset(err, 0, sizeof err);
    // The folder of the output path is not created; a missing one is an error.
    const QByteArray missingDir = QFile::encodeName(dir.filePath("missing/p.zl-compressor"));
    EXPECT_EQ(bridge().train(nullptr, 0, 0, missingDir.constData(), err, sizeof err), -1);
    EXPECT_STREQ(err, "Cannot open output file for writing");
}

TEST(Bridge, ProfileFallbackIsSilentAndEqualsPlainCompression) {
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.zl-compressor");
    const QString junk = dir.filePath("junk.zl-compressor");
    // Three profiles that cannot be used: a missing file, an empty one and 2000 random bytes. Each
    // must give the same bytes as plain compression.
    fenwa::test::writeAll(empty, {});
    fenwa::test::writeAll(junk, randomBytes(2000, 11));
    const QByteArray input = csvText(4000);
    const QByteArray plain = bridge().frameOf(input);
    for (const QString& path : {dir.filePath("missing.zl-compressor"), empty, junk}) {
        SCOPED_TRACE(path.toStdString());
        char err[64];
        std::memset(err, '#', sizeof err);
        QByteArray out(bridge().bound(input.size()), '\0');
        const QByteArray p = QFile::encodeName(path);
        const int64_t n = bridge().withProfile(p.constData(), out.data(), out.size(), input.constData(), input.size(), err, sizeof err);
        ASSERT_GT(n, 0);
        EXPECT_EQ(out.left(n), plain);
        // The error buffer is not touched, so a caller gets no hint that the profile was passed
        // over.
        EXPECT_EQ(QByteArray(err, 64), QByteArray(64, '#'));
    }
    // The fallback's own failure is reported.
    char err[512] = {};
    char tiny[8];
    const QByteArray p = QFile::encodeName(junk);
    // The junk profile is passed over again, but 8 bytes are too few for the plain frame, so this
    // error comes from the fallback.
    EXPECT_EQ(bridge().withProfile(p.constData(), tiny, sizeof tiny, input.constData(), input.size(), err, sizeof err), -1);
    EXPECT_GT(std::strlen(err), 0u);
}

TEST(Bridge, NegativeSizesAreRefused) {
    char err[64];
    char buf[600];
    // One negative capacity, one negative size, and both at the lowest possible value, where
    // negating the number would overflow.
    for (auto [cap, size] : {std::pair<int64_t, int64_t>{-1, 10}, {600, -1}, {INT64_MIN, INT64_MIN}}) {
        std::memset(err, 0, sizeof err);
        // One array serves as source and target, which is fine because the refusal comes before
        // any data is read or written.
        EXPECT_EQ(bridge().compress(buf, cap, buf, size, err, sizeof err), -1);
        EXPECT_STREQ(err, "Invalid size or capacity");
        std::memset(err, 0, sizeof err);
        EXPECT_EQ(bridge().decompress(buf, cap, buf, size, err, sizeof err), -1);
        EXPECT_STREQ(err, "Invalid size or capacity");
        std::memset(err, 0, sizeof err);
        // The profile does not exist either, but the message is about the sizes: a missing profile
        // alone would be no error.
        EXPECT_EQ(bridge().withProfile("/nonexistent", buf, cap, buf, size, err, sizeof err), -1);
        EXPECT_STREQ(err, "Invalid size or capacity");
    }
}

// A null buffer with a positive size is refused before OpenZL sees it; a null buffer of size 0 is
// an empty buffer.
TEST(Bridge, NullBuffers) {
    const QByteArray input = csvText(100);
    const QByteArray frame = bridge().frameOf(input);
    const QByteArray emptyFrame = bridge().frameOf(QByteArray());
    QByteArray out(bridge().bound(input.size()), '\0');
    const int64_t outCap = out.size();
    char err[64];
    struct Case {
        const char* what;
        int64_t result;
        const char* message;
    };
    // The bridge call is an argument of check, so it has finished before the body reads err.
    // Clearing err afterwards keeps one message from satisfying the next case.
    auto check = [&](const Case& c, int64_t got) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(got, c.result);
        EXPECT_STREQ(err, c.message);
        std::memset(err, 0, sizeof err);
    };
    // err starts uninitialised, and the first call might write nothing.
    std::memset(err, 0, sizeof err);
    const char* invalid = "Invalid size or capacity";
    check({"compress, null dst", -1, invalid},
          bridge().compress(nullptr, 2520, input.constData(), input.size(), err, sizeof err));
    check({"compress, null src", -1, invalid}, bridge().compress(out.data(), outCap, nullptr, 100, err, sizeof err));
    check({"decompress, null dst", -1, invalid},
          bridge().decompress(nullptr, outCap, frame.constData(), frame.size(), err, sizeof err));
    check({"decompress, null src", -1, invalid}, bridge().decompress(out.data(), outCap, nullptr, 64, err, sizeof err));
    check({"profile, null dst", -1, invalid},
          bridge().withProfile("/nonexistent", nullptr, 2520, input.constData(), input.size(), err, sizeof err));
    check({"profile, null src", -1, invalid},
          bridge().withProfile("/nonexistent", out.data(), outCap, nullptr, 100, err, sizeof err));
    EXPECT_EQ(bridge().decompressedSize(nullptr, 64), -1);

    // Size 0: an empty buffer. No frame fits into 0 bytes; an empty frame restores into them.
    EXPECT_EQ(bridge().compress(nullptr, 0, input.constData(), input.size(), err, sizeof err), -1);
    EXPECT_GT(std::strlen(err), 0u);
    std::memset(err, 0, sizeof err);
    EXPECT_EQ(bridge().decompress(nullptr, 0, emptyFrame.constData(), emptyFrame.size(), err, sizeof err), 0) << err;
    // The same empty target fails here because this frame holds data, so the null pointer itself
    // is not the reason.
    EXPECT_EQ(bridge().decompress(nullptr, 0, frame.constData(), frame.size(), err, sizeof err), -1);
    EXPECT_GT(std::strlen(err), 0u);
    std::memset(err, 0, sizeof err);
    EXPECT_EQ(bridge().compress(out.data(), outCap, nullptr, 0, err, sizeof err), emptyFrame.size()) << err;
    // A null source of size 0 and an empty array must give the same frame, byte for byte.
    EXPECT_EQ(out.left(emptyFrame.size()), emptyFrame);
}

// The frame of a 5-byte input with its declared size (a varint of size + 1 after the six header
// bytes) replaced.
QByteArray frameDeclaring(quint64 size) {
    QByteArray frame = bridge().frameOf("hello");
    // Size 5 is stored as 6. This also confirms that the field is a single byte, which the splice
    // at the end relies on.
    EXPECT_EQ(frame.at(6), 6);
    QByteArray varint;
    // Writes seven bits at a time, lowest first, with the high bit set on all bytes but the last.
    // Size 300 is stored as 301, which gives 0xAD and 0x02.
    for (quint64 v = size + 1; ; v >>= 7) {
        const char low = char(v & 0x7f);
        if (v < 0x80) {
            varint += low;
            break;
        }
        varint += char(low | 0x80);
    }
    // mid(7) skips the old one-byte field; the new one may be longer, and the rest of the frame
    // moves back.
    return frame.left(6) + varint + frame.mid(7);
}

TEST(Bridge, DeclaredSizesBeyondTheSignedRangeAreRefused) {
    // Putting the original size back must give a readable frame, which shows that the splice
    // itself does no harm.
    EXPECT_EQ(bridge().decompressedSize(frameDeclaring(5).constData(), frameDeclaring(5).size()), 5);
    const QByteArray largest = frameDeclaring(quint64(INT64_MAX));
    // The largest size that the signed return type can carry is still reported.
    EXPECT_EQ(bridge().decompressedSize(largest.constData(), largest.size()), INT64_MAX);
    // 2^63, 2^63 + 1 and 2^64 - 3. Cast to a signed number they would be negative, the last one
    // -3, so the plain -1 shows a refusal and not a cast.
    for (const quint64 size : {quint64(INT64_MAX) + 1, quint64(INT64_MAX) + 2, ~quint64(0) - 2}) {
        const QByteArray frame = frameDeclaring(size);
        EXPECT_EQ(bridge().decompressedSize(frame.constData(), frame.size()), -1) << size;
    }
}

TEST(Bridge, FailingWriteLeavesNoPartialFileAndKeepsThePreviousOne) {
    QTemporaryDir dir;
    const QString target = dir.filePath("out.zl-compressor");
    // The old content must survive a failed training run.
    fenwa::test::writeAll(target, "previous");
    const QByteArray path = QFile::encodeName(target);
    const Bridge& b = bridge();
    // The child process gets a file-size limit so the write fails part way.
    pid_t pid = fork();
    if (pid == 0) {
        // By default this signal ends the process. With it ignored, the write past the limit
        // returns an error that the bridge can handle.
        signal(SIGXFSZ, SIG_IGN);
        // The limit of 8 bytes is lower than the size of the compressor file. It is set in the
        // child alone, because it would also stop the parent's later writes.
        rlimit lim{8, 8};
        setrlimit(RLIMIT_FSIZE, &lim);
        char err[128] = {};
        const int64_t r = b.train(nullptr, 0, 0, path.constData(), err, sizeof err);
        // _exit leaves at once, without exit handlers or the rest of the test run. The exit code
        // is the only result the parent sees: 0 means -1 was returned with the expected message.
        _exit(r == -1 && std::strcmp(err, "Short write to output file") == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fenwa::test::readAll(target), QByteArray("previous"));
    // The old file is the only one left, so the partly written temporary was removed as well.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.zl-compressor"});
}

TEST(Bridge, ConcurrentCalls) {
    std::vector<QByteArray> inputs;
    // Each thread gets its own content and length, from 3000 to 6500 rows, so data mixed up
    // between calls would show.
    for (int i = 0; i < 8; ++i) inputs.push_back(csvText(3000 + i * 500) + randomBytes(10000, i));
    // int and not bool: vector<bool> packs its flags into shared words, and threads writing to
    // neighbouring flags would race.
    std::vector<int> ok(inputs.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < inputs.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 4; ++round) {
                const QByteArray& in = inputs[i];
                QByteArray out(bridge().bound(in.size()), '\0');
                char err[512] = {};
                const int64_t n = bridge().compress(out.data(), out.size(), in.constData(), in.size(), err, sizeof err);
                // A failed step just returns and leaves the flag at 0; the main thread does the
                // reporting after the join.
                if (n <= 0) return;
                QByteArray back(in.size(), '\0');
                if (bridge().decompress(back.data(), back.size(), out.constData(), n, err, sizeof err) != in.size()) return;
                if (back != in) return;
            }
            // Set only after all four rounds came back equal.
            ok[i] = 1;
        });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < ok.size(); ++i) EXPECT_EQ(ok[i], 1) << i;
}

TEST(Bridge, IndependentDecoderRestoresFrames) {
    const QString python = fenwa::test::peerPython();
    // The second decoder is optional for a test run, so its absence skips the test instead of
    // failing it.
    if (!QFile::exists(python)) GTEST_SKIP() << "peer environment missing (run scripts/setup)";
    QTemporaryDir dir;
    QStringList frames;
    // The empty input is included, so the other decoder must also accept a frame without content.
    const std::vector<QByteArray> inputs = {QByteArray("hello"), csvText(5000), randomBytes(100000, 5), QByteArray()};
    for (size_t i = 0; i < inputs.size(); ++i) {
        const QString f = dir.filePath(QString("f%1.zl").arg(i));
        fenwa::test::writeAll(f, bridge().frameOf(inputs[i]));
        frames << f;
    }
    // One process handles all the frames. It leaves each result beside its frame, with ".out"
    // added to the name.
    const auto r = fenwa::test::runProcess(python, QStringList{fenwa::test::sourceDir() + "/tests/peers/openzl_decode.py"} + frames);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(fenwa::test::readAll(frames[i] + ".out"), inputs[i]) << i;
}
