#include "formats/mapped_file.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

#include "core/errors.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#endif

namespace fenwa {

#ifndef Q_OS_WIN

namespace {

// Mappings whose file may be cut short. A read past the file's new end raises SIGBUS; the
// handler puts a page of zeros there and marks the mapping, so the reader goes on and its
// next check fails with a sentence.
struct Guard {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
constexpr int kGuards = 64;
Guard guards[kGuards];
struct sigaction previousAction;
std::once_flag installed;

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Guard& g : guards) {
        const std::uintptr_t begin = g.begin.load(std::memory_order_acquire);
        if (begin <= 1 || address < begin || address >= g.end.load(std::memory_order_acquire)) continue;
        const std::uintptr_t page = address & ~(std::uintptr_t(sysconf(_SC_PAGESIZE)) - 1);
        void* zeros = mmap(reinterpret_cast<void*>(page), std::size_t(sysconf(_SC_PAGESIZE)), PROT_READ,
                           MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (zeros != MAP_FAILED) {
            g.cut.store(true, std::memory_order_release);
            return;
        }
    }
    // Not ours: what was there before handles it.
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(signal, info, context);
    } else if (previousAction.sa_handler != SIG_IGN && previousAction.sa_handler != SIG_DFL) {
        previousAction.sa_handler(signal);
    } else {
        ::signal(signal, SIG_DFL);  // the fault repeats on return and ends the process
    }
}

void installHandler() {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousAction);
}

int claimGuard(const char* data, std::size_t size) {
    std::call_once(installed, installHandler);
    for (int i = 0; i < kGuards; ++i) {
        std::uintptr_t free = 0;
        Guard& g = guards[i];
        // Taken with a mark first; the range counts once begin holds the mapping's address.
        if (!g.begin.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) continue;
        g.cut.store(false, std::memory_order_relaxed);
        g.end.store(reinterpret_cast<std::uintptr_t>(data) + size, std::memory_order_relaxed);
        g.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
        return i;
    }
    return -1;  // unguarded: as any mapped read, a cut file then stops the process
}

}  // namespace

MappedFile::MappedFile(const QString& path) : path_(path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwFileSystemError(QStringLiteral("Cannot open file"), path, errno);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throwFileSystemError(QStringLiteral("Cannot open file"), path, error);
    }
    size_ = std::size_t(st.st_size);
    if (size_ > 0) {
        void* p = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        const int error = errno;
        ::close(fd);
        if (p == MAP_FAILED) throwFileSystemError(QStringLiteral("Cannot read file"), path, error);
        data_ = static_cast<const char*>(p);
        madvise(p, size_, MADV_SEQUENTIAL);
        slot_ = claimGuard(data_, size_);
    } else {
        ::close(fd);
    }
}

MappedFile::~MappedFile() {
    if (!data_) return;
    if (slot_ >= 0) guards[slot_].begin.store(0, std::memory_order_release);
    munmap(const_cast<char*>(data_), size_);
}

void MappedFile::release() {
    if (data_) madvise(const_cast<char*>(data_), size_, MADV_DONTNEED);
}

void MappedFile::requireWhole() const {
    if (slot_ >= 0 && guards[slot_].cut.load(std::memory_order_acquire))
        throw FileSystemException(QStringLiteral("The file was cut short while it was being read"), path_);
}

#else

MappedFile::MappedFile(const QString& path) : path_(path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) throw FileSystemException(QStringLiteral("Cannot open file"), path);
    size_ = std::size_t(file->size());
    if (size_ > 0) {
        data_ = reinterpret_cast<const char*>(file->map(0, qint64(size_)));
        if (!data_) throw FileSystemException(QStringLiteral("Cannot read file"), path);
    }
    file_ = file.release();
}

MappedFile::~MappedFile() { delete static_cast<QFile*>(file_); }

// Windows refuses to cut a mapped file, and trims the pages of a mapping by itself.
void MappedFile::release() {}
void MappedFile::requireWhole() const {}

#endif

}  // namespace fenwa
