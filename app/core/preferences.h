#pragma once

// The preferences store: key/value settings kept in one JSON file in the application-support
// folder ("fenwa_preferences.json").
//
//   auto prefs = co_await Preferences::open();        // loads the file once per run (on a worker)
//   prefs->getBool("fenwa_auto_chain").value_or(true);
//   co_await prefs->setString("fenwa_theme_mode", "dark");   // throws Exception when it cannot store
//
// Reads come from memory. Every change updates memory at once and then writes the whole file
// (core/atomic_file.h) on one shared writer thread, so writes land one after another in call order; each
// write is tracked by PendingWrites so that quitting waits for it briefly.
// A file that exists but cannot be read or parsed is moved aside as
// "fenwa_preferences.json.unreadable-<yyyyMMdd_HHmmss>" before anything is written over it.
// Main thread only (except the writer, which receives plain bytes).

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "core/json.h"

namespace fenwa {

class Preferences {
public:
    static constexpr const char* fileName = "fenwa_preferences.json";

    // The store of this run (appSupportDir()/fenwa_preferences.json), loaded on first use and then
    // shared. A different application-support folder (tests) gives a different store.
    // Throws Exception when the folder cannot be created.
    static QCoro::Task<std::shared_ptr<Preferences>> open();
    // A new store over the given file, loaded now; not shared.
    static QCoro::Task<std::shared_ptr<Preferences>> openFile(QString path);

    const QString& path() const { return path_; }
    // The file moved aside at load, or empty.
    const QString& movedAsidePath() const { return movedAside_; }

    bool contains(const QString& key) const;
    QStringList keys() const;
    // Empty when the key is absent or holds a value of another type (an integer reads as double).
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Each publishes the change in memory, then resolves once the file has been written.
    QCoro::Task<void> setBool(QString key, bool value);
    QCoro::Task<void> setInt(QString key, qint64 value);
    QCoro::Task<void> setDouble(QString key, double value);
    QCoro::Task<void> setString(QString key, QString value);
    QCoro::Task<void> setStringList(QString key, QStringList value);
    QCoro::Task<void> remove(QString key);

    explicit Preferences(QString path) : path_(std::move(path)) {}

    struct Loaded;  // what a load read from the file

private:
    static Loaded readFile(const QString& path);
    void apply(const Loaded& loaded);
    QCoro::Task<void> set(QString key, Json value);
    QCoro::Task<void> save();
    const Json* find(const QString& key) const;

    QString path_;
    QString movedAside_;
    bool loaded_ = false;
    bool writable_ = true;  // false when an unreadable file could not be moved aside
    Json values_ = Json::object();
};

}  // namespace fenwa
