#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace fenwa::test {

// Folder of the build tree (fenwa, libfenwa_bridge.so, data/).
QString buildDir();
QString sourceDir();
QString fixturePath(const QString& relative);

// Runs the event loop until pred() holds or the time-out (times timeScale()) passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs a program (no shell) and waits for it.
ProcessResult runProcess(const QString& program, const QStringList& args, const QByteArray& input = {},
                         int timeoutMs = 120000);
// The Python interpreter of the peer environment (pyarrow, duckdb, ...).
QString peerPython();

// True in AddressSanitizer and ThreadSanitizer builds: their shadow memory makes memory figures meaningless.
constexpr bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// How many times longer waits may take: sanitizer builds run several times slower.
constexpr int timeScale() {
#if defined(__SANITIZE_THREAD__)
    return 8;
#elif defined(__SANITIZE_ADDRESS__)
    return 3;
#else
    return 1;
#endif
}

QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& data);

}  // namespace fenwa::test
