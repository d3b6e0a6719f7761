#pragma once

// File rights of an ordinary user for a test that needs a file nobody may read, also when the
// tests run as root.

#include <QDirIterator>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <unistd.h>

namespace fenwa::test {

// Opens a folder and everything in it to every user.
inline void openToAll(const QString& dir) {
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                     QFileDevice::ReadOther | QFileDevice::WriteOther;
    const auto search = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(dir, all | search);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile::setPermissions(p, it.fileInfo().isDir() ? all | search : all);
    }
}

// While it lives the process (all its threads) has the file rights of user 65534.
class OrdinaryUser {
public:
    OrdinaryUser() {
        if (::geteuid() == 0) dropped_ = ::seteuid(65534) == 0;
    }
    ~OrdinaryUser() {
        if (dropped_) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;
    bool active() const { return ::geteuid() != 0; }

private:
    bool dropped_ = false;
};

}  // namespace fenwa::test
