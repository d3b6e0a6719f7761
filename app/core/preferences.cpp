/*
 * Keeps settings as one JSON object in memory and mirrors it to a file. A load runs on a worker
 * and hands its result to the store through apply; getters then answer from memory without
 * blocking. Setters funnel through set and save, which serialise the whole object on the calling
 * thread and queue the bytes on a single writer thread. Stores opened by open are shared per path,
 * so their callers see the same values.
 */
#include "core/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <limits>
#include <map>

#include "core/app_log.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/pending_writes.h"
#include "core/worker.h"

namespace fenwa {

// Carries a load's outcome from the worker to the store. The defaults describe a missing file: no
// values, nothing moved aside, writing allowed.
struct Preferences::Loaded {
    Json values = Json::object();
    QString movedAside;
    bool writable = true;
};

namespace {

// One writer thread for every store: writes run one after another in the order they were asked for.
QThreadPool& writer() { return serialPool("fenwa preferences"); }

// Writes bytes whole; returns the error text, empty on success.
QString writeWhole(const QString& path, const QByteArray& bytes) {
    // The failure is returned as text, so save can add its own wording when it throws on the
    // awaiting side.
    try {
        writeFileAtomically(path, bytes);
    } catch (const AtomicFileError& e) {
        return e.reason();
    }
    return {};
}

// The store is kept together with its load, so a caller arriving while the file is still being
// read awaits the same future instead of starting a second read.
struct Shared {
    std::shared_ptr<Preferences> prefs;
    QFuture<Preferences::Loaded> loading;
};

std::map<QString, Shared>& sharedStores() {
    static std::map<QString, Shared> stores;
    return stores;
}

}  // namespace

// Runs on a worker, so it touches no store and only returns a result. A file that cannot be
// opened, does not parse, or holds something other than an object, such as [1, 2], goes on to the
// move-aside step.
Preferences::Loaded Preferences::readFile(const QString& path) {
    Loaded result;
    if (!QFileInfo::exists(path)) return result;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // Closed before the file may have to be moved, because an open handle can block that on
        // Windows.
        file.close();
        // With exceptions turned off, bad JSON gives a discarded value, which the next check
        // catches; an empty file ends up there too.
        auto parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            result.values = std::move(parsed);
            return result;
        }
    }
    // Keep the unreadable file for the user; nothing is ever written over it.
    try {
        result.movedAside = moveAsideUnreadable(path);
        appLog(QStringLiteral("Preferences"), QStringLiteral("Unreadable preferences moved to ") + result.movedAside);
    } catch (const std::exception&) {
        // With the original still in place, save must refuse to write, or it would replace the
        // user's file.
        result.writable = false;
        appLog(QStringLiteral("Preferences"), QStringLiteral("Unreadable preferences could not be moved aside: ") + path);
    }
    return result;
}

void Preferences::apply(const Loaded& loaded) {
    // Each open call applies the same load result, but only the first may count: a later one would
    // put back the file's old values over changes made since.
    if (loaded_) return;
    loaded_ = true;
    values_ = loaded.values;
    movedAside_ = loaded.movedAside;
    writable_ = loaded.writable;
}

QCoro::Task<std::shared_ptr<Preferences>> Preferences::open() {
    const QString path = QDir(appSupportDir()).filePath(QString::fromLatin1(fileName));
    auto& stores = sharedStores();
    auto it = stores.find(path);
    // There is no suspension between the lookup and this insert, so two calls on the main thread
    // cannot create two stores for one path.
    if (it == stores.end())
        it = stores.emplace(path, Shared{std::make_shared<Preferences>(path), startOnWorker([path] { return Preferences::readFile(path); })}).first;
    auto prefs = it->second.prefs;
    const QFuture<Loaded> loading = it->second.loading;
    const Loaded loaded = co_await loading;
    prefs->apply(loaded);
    co_return prefs;
}

QCoro::Task<std::shared_ptr<Preferences>> Preferences::openFile(QString path) {
    auto prefs = std::make_shared<Preferences>(path);
    const QFuture<Loaded> loading = startOnWorker([path] { return Preferences::readFile(path); });
    const Loaded loaded = co_await loading;
    prefs->apply(loaded);
    co_return prefs;
}

const Json* Preferences::find(const QString& key) const {
    const auto it = values_.find(key.toStdString());
    return it == values_.end() ? nullptr : &*it;
}

bool Preferences::contains(const QString& key) const { return find(key) != nullptr; }

QStringList Preferences::keys() const {
    QStringList out;
    for (const auto& item : values_.items()) out << QString::fromStdString(item.key());
    return out;
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    const auto* v = find(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
    const auto* v = find(key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    // The JSON library keeps non-negative integers as unsigned. 5 passes, while
    // 9223372036854775808, one above the qint64 maximum, is rejected instead of wrapping to a
    // negative number.
    if (v->is_number_unsigned() && v->get<quint64>() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
    return v->get<qint64>();
}

std::optional<double> Preferences::getDouble(const QString& key) const {
    const auto* v = find(key);
    // Accepts integers as well, so a stored 3 reads as 3.0; getInt, in contrast, rejects a stored
    // 3.0.
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<QString> Preferences::getString(const QString& key) const {
    const auto* v = find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    const auto* v = find(key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList out;
    for (const auto& item : *v) {
        // One element of another type rejects the whole list, so callers never get a shortened
        // one.
        if (!item.is_string()) return std::nullopt;
        out << QString::fromStdString(item.get<std::string>());
    }
    return out;
}

QCoro::Task<void> Preferences::setBool(QString key, bool value) { return set(std::move(key), value); }
QCoro::Task<void> Preferences::setInt(QString key, qint64 value) { return set(std::move(key), value); }
QCoro::Task<void> Preferences::setDouble(QString key, double value) { return set(std::move(key), value); }
QCoro::Task<void> Preferences::setString(QString key, QString value) { return set(std::move(key), value.toStdString()); }

QCoro::Task<void> Preferences::setStringList(QString key, QStringList value) {
    Json list = Json::array();
    for (const auto& item : value) list.push_back(item.toStdString());
    return set(std::move(key), std::move(list));
}

QCoro::Task<void> Preferences::remove(QString key) {
    // Erasing an absent key does nothing, but the file is still written.
    values_.erase(key.toStdString());
    return save();
}

QCoro::Task<void> Preferences::set(QString key, Json value) {
    values_[key.toStdString()] = std::move(value);
    return save();
}

// QCoro tasks start at once, so the bytes are captured and queued before the caller continues.
// Setting a and then b without awaiting queues two writes, and the second holds both keys.
QCoro::Task<void> Preferences::save() {
    const QString path = path_;
    // Memory has already changed by now, so the new value stays readable for this run even though
    // the caller gets an exception.
    if (!writable_)
        throw Exception(QStringLiteral("Cannot store preferences: the unreadable file could not be moved aside"));
    const QByteArray bytes = QByteArray::fromStdString(values_.dump(2));
    const QFuture<QString> write = startOnWorker(writer(), [path, bytes] { return writeWhole(path, bytes); });
    PendingWrites::track(QFuture<void>(write));
    // Only locals are used after this suspension, so the write and its error report do not need
    // the store to be alive.
    const QString error = co_await write;
    if (!error.isEmpty()) throw Exception(QStringLiteral("Cannot store preferences: ") + error);
}

}  // namespace fenwa
