#pragma once
// The application's side of the bridge library (libfenwa_bridge.so / fenwa_bridge.dll).
//
// The library is looked up once, on the main thread, beside the executable only. Each worker job
// opens it by that path itself (NativeLibrary), binds the exports lazily (NativeBridgeBindings)
// and owns its native buffers (NativeBuffer); nothing is shared between workers.

#include <QString>

#include <cstddef>
#include <cstdint>

#include "core/errors.h"
#include "core/providers.h"

namespace fenwa {

// The bridge library exists but cannot be opened, or an export is missing from it.
class NativeLibraryException : public Error {
public:
    explicit NativeLibraryException(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    QString toString() const override { return message_; }

private:
    QString message_;
};

// The bridge's file name on this platform.
QString nativeLibraryFileName();

// Full path of the bridge inside executableDir; throws UnsupportedOperationException (listing
// the places searched) when no file is there. No other folder is ever probed.
QString locateNativeLibrary(const QString& executableDir);

// locateNativeLibrary for the running executable's folder (links resolved).
QString nativeLibraryPath();

// The result of the lookup, kept as it came out: the path, or the failure to rethrow.
struct NativeLibraryLookup {
    QString path;
    std::exception_ptr error;
    // The path; rethrows the lookup's failure.
    const QString& value() const;
};

// The bridge's path for this run, looked up at the first read on the main thread and kept
// (a failed lookup too, so every later read fails the same way). Tests override it with
// overrideWithValue(nativeLibraryPathProvider, NativeLibraryLookup{path, {}}).
extern const Provider<NativeLibraryLookup> nativeLibraryPathProvider;

// The path held by nativeLibraryPathProvider in the container; throws the lookup's failure.
QString readNativeLibraryPath(ProviderContainer& container);

// One opened library, owned by one worker job. Throws NativeLibraryException on failure.
class NativeLibrary {
public:
    explicit NativeLibrary(const QString& path);
    ~NativeLibrary();
    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;

    const QString& path() const { return path_; }
    // Address of an export; throws NativeLibraryException when it is missing.
    void* symbol(const char* name) const;

private:
    QString path_;
    void* handle_ = nullptr;
};

// The six exports used by the application, each looked up at its first call. Every call that
// takes an error buffer passes kErrorBufferCapacity for it. A result below 0 is a failure.
class NativeBridgeBindings {
public:
    static constexpr int32_t kErrorBufferCapacity = 512;

    explicit NativeBridgeBindings(const NativeLibrary& library) : library_(library) {}

    int64_t compressBound(int64_t size);
    int64_t compress(uint8_t* dst, int64_t dstCapacity, const uint8_t* src, int64_t srcSize, char* errbuf);
    int64_t compressWithProfile(const char* profilePath, uint8_t* dst, int64_t dstCapacity, const uint8_t* src,
                                int64_t srcSize, char* errbuf);
    int64_t getDecompressedSize(const uint8_t* src, int64_t srcSize);
    int64_t decompress(uint8_t* dst, int64_t dstCapacity, const uint8_t* src, int64_t srcSize, char* errbuf);
    int64_t train(const char* const* samplePaths, int32_t sampleCount, int32_t typedFlag, const char* outputPath,
                  char* errbuf);

private:
    template <class Fn>
    Fn bind(Fn& slot, const char* name) {
        if (!slot) slot = reinterpret_cast<Fn>(library_.symbol(name));
        return slot;
    }

    const NativeLibrary& library_;
    int64_t (*compressBound_)(int64_t) = nullptr;
    int64_t (*compress_)(void*, int64_t, const void*, int64_t, char*, int32_t) = nullptr;
    int64_t (*compressWithProfile_)(const char*, void*, int64_t, const void*, int64_t, char*, int32_t) = nullptr;
    int64_t (*getDecompressedSize_)(const void*, int64_t) = nullptr;
    int64_t (*decompress_)(void*, int64_t, const void*, int64_t, char*, int32_t) = nullptr;
    int64_t (*train_)(const char* const*, int32_t, int32_t, const char*, char*, int32_t) = nullptr;
};

// Native memory outside the Qt heap, freed by the destructor on every path. Large buffers are
// backed by transparent huge pages where the system offers them, so first touch costs few faults.
// Allocation failure throws std::bad_alloc.
class NativeBuffer {
public:
    NativeBuffer() = default;
    static NativeBuffer uninitialised(std::size_t size);
    static NativeBuffer zeroFilled(std::size_t size);
    // A NUL-terminated UTF-8 copy of text (length + 1 bytes).
    static NativeBuffer utf8(const QString& text);
    ~NativeBuffer();
    NativeBuffer(NativeBuffer&& other) noexcept;
    NativeBuffer& operator=(NativeBuffer&& other) noexcept;
    NativeBuffer(const NativeBuffer&) = delete;
    NativeBuffer& operator=(const NativeBuffer&) = delete;

    uint8_t* data() const { return data_; }
    char* chars() const { return reinterpret_cast<char*>(data_); }
    std::size_t size() const { return size_; }
    // Text up to the first NUL, read as UTF-8 (the error-buffer rule).
    QString text() const;

private:
    void release();

    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // bytes mapped for a large buffer; 0 for a heap one
    void* mapping_ = nullptr;
};

}  // namespace fenwa
