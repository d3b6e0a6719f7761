#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace fenwa {

// One instance per user. The first start holds a lock file and listens on a local socket, both
// in the user's runtime folder; a later start finds the lock taken, asks the first to come
// forward and then ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first instance (it now listens for later starts); false
    // after it handed over to the running one.
    bool claim();
    // The folder of the lock and the socket: $XDG_RUNTIME_DIR (or Qt's fallback).
    static QString runtimeFolder();

signals:
    // A later start asked this instance to show its window.
    void activationRequested();

private:
    bool handOver(const QString& socketPath);

    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace fenwa
