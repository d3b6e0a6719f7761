/*
 * Finds the bridge library, opens it, calls its exports through typed pointers and supplies the
 * memory passed to them. A path from the lookup goes to NativeLibrary, and NativeBridgeBindings
 * resolves each export through that object at its first call. The bindings hold only a reference,
 * so the library object must outlive them. NativeBuffer takes heap memory or a direct mapping
 * depending on size, and release() undoes whichever was used.
 */
#include "compression/native_bridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace fenwa {

namespace {

// Path of the module holding this code (data/app.so in the application, the test executable in tests).
QString ownModulePath() {
    Dl_info info{};
    // dladdr reports failure with 0. The empty path returned then affects only the text of the
    // lookup error, not where the library is loaded from.
    if (dladdr(reinterpret_cast<void*>(&ownModulePath), &info) == 0 || info.dli_fname == nullptr) return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
}

}  // namespace

QString nativeLibraryFileName() {
#if defined(_WIN32)
    return QStringLiteral("fenwa_bridge.dll");
#else
    return QStringLiteral("libfenwa_bridge.so");
#endif
}

QString locateNativeLibrary(const QString& executableDir) {
    const QString name = nativeLibraryFileName();
    const QString candidate = QDir(executableDir).filePath(name);
    if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).absoluteFilePath();

    const QString sep = QDir::separator();
    // From here on only the error text is built. A module at /x/data/app.so gives /x/data, then
    // /x, and so /x/native/build/out/ plus the file name.
    QDir moduleDir = QFileInfo(ownModulePath()).dir();
    moduleDir.cdUp();
    const QString devBuild = QDir::toNativeSeparators(moduleDir.absolutePath() + QStringLiteral("/native/build/out/") + name);
    const QStringList lines = {
        name + QStringLiteral(" not found in any expected location."),
        QStringLiteral("Searched:"),
        QStringLiteral("  - debug-only: ") + devBuild,
        QStringLiteral("  - debug-only: native") + sep + QStringLiteral("build") + sep + QStringLiteral("out") + sep + name,
        QStringLiteral("  - ") + QDir::toNativeSeparators(candidate),
        QStringLiteral("Install the Fenwa native bridge alongside the executable, or run: cmake --build native/build"),
        QStringLiteral("System library search (LD_LIBRARY_PATH / PATH) is intentionally disabled to prevent dylib "
                       "hijack on shared systems."),
    };
    throw UnsupportedOperationException(lines.join(QLatin1Char('\n')));
}

QString nativeLibraryPath() {
    // applicationDirPath resolves the executable through /proc/self/exe, links included.
    return locateNativeLibrary(QCoreApplication::applicationDirPath());
}

const QString& NativeLibraryLookup::value() const {
    if (error) std::rethrow_exception(error);
    return path;
}

const Provider<NativeLibraryLookup> nativeLibraryPathProvider("nativeLibraryPath", [](Ref&) {
    NativeLibraryLookup lookup;
    try {
        lookup.path = nativeLibraryPath();
    } catch (...) {
        // Storing the exception makes a failed lookup an ordinary value; value() throws it again
        // for each reader.
        lookup.error = std::current_exception();
    }
    return lookup;
});

QString readNativeLibraryPath(ProviderContainer& container) { return container.read(nativeLibraryPathProvider).value(); }

NativeLibrary::NativeLibrary(const QString& path) : path_(path) {
    // RTLD_NOW makes unresolved functions fail here instead of in the middle of a job. RTLD_LOCAL
    // keeps the library's symbols from satisfying those of libraries loaded later.
    handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw NativeLibraryException(QStringLiteral("Failed to load dynamic library '") + path +
                                     QStringLiteral("': ") + QString::fromLocal8Bit(reason ? reason : "unknown error"));
    }
}

NativeLibrary::~NativeLibrary() {
    // Pointers obtained from symbol() must not be used after this. The loader counts opens, so
    // another job that has the same library open keeps it loaded.
    if (handle_ != nullptr) dlclose(handle_);
}

void* NativeLibrary::symbol(const char* name) const {
    // Clears any earlier error, so that the text read below belongs to this lookup.
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        const char* reason = dlerror();
        throw NativeLibraryException(QStringLiteral("Failed to lookup symbol '") + QLatin1String(name) +
                                     QStringLiteral("': ") + QString::fromLocal8Bit(reason ? reason : "not found"));
    }
    return address;
}

int64_t NativeBridgeBindings::compressBound(int64_t size) {
    return bind(compressBound_, "fenwa_compressBound")(size);
}

int64_t NativeBridgeBindings::compress(uint8_t* dst, int64_t dstCapacity, const uint8_t* src, int64_t srcSize,
                                       char* errbuf) {
    // The capacity is a fixed 512 and not taken from the caller, so errbuf must have at least that
    // many bytes.
    return bind(compress_, "fenwa_compress")(dst, dstCapacity, src, srcSize, errbuf, kErrorBufferCapacity);
}

int64_t NativeBridgeBindings::compressWithProfile(const char* profilePath, uint8_t* dst, int64_t dstCapacity,
                                                  const uint8_t* src, int64_t srcSize, char* errbuf) {
    return bind(compressWithProfile_, "fenwa_compress_with_profile")(profilePath, dst, dstCapacity, src, srcSize,
                                                                     errbuf, kErrorBufferCapacity);
}

int64_t NativeBridgeBindings::getDecompressedSize(const uint8_t* src, int64_t srcSize) {
    // This export has no error buffer: a negative result is all the caller learns, and it must
    // word the message itself.
    return bind(getDecompressedSize_, "fenwa_getDecompressedSize")(src, srcSize);
}

int64_t NativeBridgeBindings::decompress(uint8_t* dst, int64_t dstCapacity, const uint8_t* src, int64_t srcSize,
                                         char* errbuf) {
    return bind(decompress_, "fenwa_decompress")(dst, dstCapacity, src, srcSize, errbuf, kErrorBufferCapacity);
}

int64_t NativeBridgeBindings::train(const char* const* samplePaths, int32_t sampleCount, int32_t typedFlag,
                                    const char* outputPath, char* errbuf) {
    return bind(train_, "fenwa_train")(samplePaths, sampleCount, typedFlag, outputPath, errbuf, kErrorBufferCapacity);
}

// Buffers from this size on are mapped directly, aligned to 2 MiB and advised for huge pages.
static constexpr std::size_t kHugePage = std::size_t(2) << 20;
static constexpr std::size_t kMapThreshold = std::size_t(8) << 20;

NativeBuffer NativeBuffer::uninitialised(std::size_t size) {
    NativeBuffer b;
    b.size_ = size;
    if (size < kMapThreshold) {
        // malloc(0) may return null, which would look like a failed allocation, so one byte is
        // requested while size_ stays 0.
        b.data_ = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
        if (b.data_ == nullptr) throw std::bad_alloc();
        return b;
    }
    // For 9 MiB, rounded is 10 MiB and mapped is 12 MiB. mmap aligns only to ordinary pages, and
    // the spare 2 MiB leaves room to move the start up to a 2 MiB boundary: a base 1 MiB past one
    // moves up by 1 MiB and still has 11 MiB behind it.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t mapped = rounded + kHugePage;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (base + kHugePage - 1) / kHugePage * kHugePage;
#ifdef MADV_HUGEPAGE
    // Advice only: if the system refuses it, the buffer works with ordinary pages, so the result
    // is not checked.
    madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
#endif
    // The original address and full length are kept for munmap, since data_ may point further into
    // the mapping.
    b.mapping_ = p;
    b.mapped_ = mapped;
    b.data_ = reinterpret_cast<uint8_t*>(aligned);
    return b;
}

NativeBuffer NativeBuffer::zeroFilled(std::size_t size) {
    if (size >= kMapThreshold) return uninitialised(size);  // fresh anonymous pages read as zero
    NativeBuffer b;
    b.size_ = size;
    b.data_ = static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
    if (b.data_ == nullptr) throw std::bad_alloc();
    return b;
}

NativeBuffer NativeBuffer::utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The extra byte is already zero and the copy below does not touch it, so it serves as the
    // terminator. size() counts it too.
    NativeBuffer b = zeroFilled(std::size_t(bytes.size()) + 1);
    std::memcpy(b.data_, bytes.constData(), std::size_t(bytes.size()));
    return b;
}

NativeBuffer::~NativeBuffer() { release(); }

NativeBuffer::NativeBuffer(NativeBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(other.mapped_), mapping_(other.mapping_) {
    // The source is emptied so that its destructor does not free memory that now belongs to this
    // object.
    other.data_ = nullptr;
    other.size_ = other.mapped_ = 0;
    other.mapping_ = nullptr;
}

NativeBuffer& NativeBuffer::operator=(NativeBuffer&& other) noexcept {
    // On self-assignment release() would free the very memory about to be taken over. Otherwise
    // the old memory is freed at once, so assigning an empty buffer is a way to give it back
    // early.
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        mapped_ = other.mapped_;
        mapping_ = other.mapping_;
        other.data_ = nullptr;
        other.size_ = other.mapped_ = 0;
        other.mapping_ = nullptr;
    }
    return *this;
}

void NativeBuffer::release() {
    // mapping_ decides how the memory goes back; a mapped data_ must never reach free(). For an
    // empty or moved-from buffer free(nullptr) does nothing.
    if (mapping_ != nullptr) {
        munmap(mapping_, mapped_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    mapping_ = nullptr;
    size_ = mapped_ = 0;
}

QString NativeBuffer::text() const {
    if (data_ == nullptr) return {};
    // The search for the NUL stops at size_, so a completely filled buffer is not read past its
    // end.
    return QString::fromUtf8(chars(), qsizetype(strnlen(chars(), size_)));
}

}  // namespace fenwa
