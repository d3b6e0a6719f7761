/*
 * Runs a local server for each cloud provider, so that the same upload tests can go through all of
 * them. ProviderPeer::shared starts a peer by name on first use, keeps it in a process-wide map
 * and takes its hosts back on later calls. A test then builds an uploader from the peer's
 * credentials, uploads, and reads the object back with fetch, which goes around the proxy to get
 * its size and hash. HTTP peers sit behind a FaultProxy whose log also counts part requests; SFTP
 * peers are reached directly. As host overrides are global, call shared again before going back to
 * a peer after using another.
 */
#include "provider_peers.h"

#include "cloud/accounts/cloud_providers.h"
#include "cloud/providers/azure/azure_blob_uploader.h"
#include "cloud/providers/drive/google_drive_uploader.h"
#include "cloud/providers/gcs/gcs_uploader.h"
#include "cloud/providers/s3/s3_uploader.h"
#include "cloud/providers/sftp/sftp_connection.h"
#include "sftp_peers.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

namespace fenwa::test {

namespace {

// A failing tool marks the running test as failed but does not stop it: the caller still gets
// whatever object the output parses to, empty if it is not JSON.
QJsonObject runTool(const QStringList& args) {
    const auto r = runProcess(peerPython(), args);
    if (r.exitCode != 0) ADD_FAILURE() << args.join(' ').toStdString() << ": " << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).object();
}

// moto's S3 server with signature checks turned on.
class S3Peer : public ProviderPeer {
public:
    CloudProviderType type() const override { return CloudProviderType::s3; }
    CredentialMap credentials(Variant v) override {
        CredentialMap c{{"accessKey", m_accessKey}, {"secretKey", m_secretKey}, {"region", "us-east-1"},
                        {"bucket", "fenwa-uploads"}};
        // Only the secret changes, so the request names a known access key but carries a signature
        // made with another secret.
        if (v == Variant::wrongCredentials) c["secretKey"] = "not-the-secret";
        if (v == Variant::missingTarget) c["bucket"] = "missing-bucket";
        return c;
    }
    StoredObject fetch(const QString& key) override {
        const QJsonObject o = runTool({tool(), "object", m_plain, m_accessKey, m_secretKey, "fenwa-uploads", key});
        if (o.contains("missing")) return {};
        // JSON numbers are doubles, which hold whole sizes exactly up to 2^53 bytes.
        return {true, qint64(o["size"].toDouble()), o["sha256"].toString()};
    }
    qint64 multiPartThreshold() const override { return kS3SinglePutLimit; }
    QString partMarker() const override { return "partNumber="; }
    QString uploadFailurePrefix() const override { return "Exception: S3 upload failed: "; }
    QString wrongCredentialsTestMessage() const override {
        return "Exception: Access denied — verify the Access Key has s3:ListBucket permission";
    }
    QString missingTargetTestMessage() const override {
        return "Exception: Bucket \"missing-bucket\" not found — check bucket name and region";
    }

    int unfinishedUploads(const QString& key) {
        const auto r = runProcess(peerPython(), {tool(), "uploads", m_plain, m_accessKey, m_secretKey, "fenwa-uploads", key});
        // -1 means that the tool failed, which keeps a broken check apart from a true count of 0.
        return r.exitCode == 0 ? QString::fromUtf8(r.out).trimmed().toInt() : -1;
    }
    QString accessKey() const { return m_accessKey; }
    QString secretKey() const { return m_secretKey; }
    QString plainEndpoint() const { return m_plain; }
    // The first word is the tool's subcommand and must come before the connection values; the
    // others follow the bucket. {"abort", "KEY", "ID"} runs as `abort <endpoint> <access key>
    // <secret key> fenwa-uploads KEY ID`.
    QString client(const QStringList& command) {
        const auto r = runProcess(peerPython(), QStringList{tool(), command.value(0), m_plain, m_accessKey, m_secretKey,
                                                            "fenwa-uploads"} + command.mid(1));
        if (r.exitCode != 0) ADD_FAILURE() << command.join(' ').toStdString() << ": " << r.err.toStdString();
        return QString::fromUtf8(r.out).trimmed();
    }
    // The new user is made with the peer's own keys. The result keeps the normal region and bucket
    // and swaps in the user's two keys, so an uploader built from it differs from the normal one
    // in its rights alone. The policy file lives in a temporary folder that is removed on return,
    // after the tool has ended.
    CredentialMap userWithPolicy(const QString& name, const QString& policy) {
        QTemporaryDir dir;
        writeAll(dir.filePath("policy.json"), policy.toUtf8());
        const QJsonObject keys = runTool({tool(), "user", m_plain, m_accessKey, m_secretKey, name, dir.filePath("policy.json")});
        CredentialMap c = credentials(Variant::normal);
        c["accessKey"] = keys["accessKey"].toString();
        c["secretKey"] = keys["secretKey"].toString();
        return c;
    }

protected:
    static QString tool() { return sourceDir() + "/tests/peers/moto_tool.py"; }
    // The setup call needs the running server and yields the access keys that credentials() and
    // fetch() hand out. It talks to the plain port, so it leaves nothing in the proxy's log.
    void start() override {
        const int port = m_server.startOnFreePort(peerPython(), {"-m", "moto.server", "-H", "127.0.0.1", "-p", "{port}"},
                                                  "Running on", {"MOTO_PORT={port}"});
        m_plain = QStringLiteral("http://127.0.0.1:%1").arg(port);
        const QJsonObject keys = runTool({tool(), "setup", m_plain});
        m_accessKey = keys["accessKey"].toString();
        m_secretKey = keys["secretKey"].toString();
        m_proxy.start(port, s3Hosts());
    }
    // Overrides are stored per full host name, so each bucket host needs its own entry. The host
    // of missing-bucket is listed too: its "not found" must come from the local server. MinioPeer
    // routes the same names, which is why the two S3 peers take them from each other.
    QStringList s3Hosts() const {
        return {"fenwa-uploads.s3.us-east-1.amazonaws.com", "missing-bucket.s3.us-east-1.amazonaws.com",
                "s3.us-east-1.amazonaws.com", "s3.eu-west-1.amazonaws.com", "fenwa-eu.s3.eu-west-1.amazonaws.com",
                "s3.amazonaws.com", "fenwa-eu.s3.amazonaws.com", "fenwa-uploads.s3.amazonaws.com"};
    }
    QString m_plain, m_accessKey, m_secretKey;
    friend class ProviderPeer;
};

// MinIO (built by scripts/setup), answering virtual-hosted requests for the public S3 host names.
class MinioPeer : public S3Peer {
protected:
    // Here the keys are chosen and given to the server, where moto's are read back from the setup
    // tool. They must be assigned before the environment list is built from them. MINIO_DOMAIN
    // makes the server take the label before that domain as the bucket, so
    // `fenwa-uploads.s3.us-east-1.amazonaws.com` addresses fenwa-uploads.
    void start() override {
        m_accessKey = "fenwa-minio";
        m_secretKey = "fenwa-minio-secret";
        const int port = m_server.startOnFreePort(
            sourceDir() + "/tests/peers/bin/minio", {"server", m_dir.path(), "--address", "127.0.0.1:{port}"}, "API:",
            {"MINIO_ROOT_USER=" + m_accessKey, "MINIO_ROOT_PASSWORD=" + m_secretKey,
             "MINIO_DOMAIN=s3.us-east-1.amazonaws.com", "MINIO_BROWSER=off", "MINIO_UPDATE=off"});
        m_plain = QStringLiteral("http://127.0.0.1:%1").arg(port);
        runTool({tool(), "buckets", m_plain, m_accessKey, m_secretKey, "fenwa-uploads"});
        m_proxy.start(port, s3Hosts());
    }
    QTemporaryDir m_dir;
};

// Azurite, with SAS tokens made by the Azure SDK.
class AzurePeer : public ProviderPeer {
public:
    CloudProviderType type() const override { return CloudProviderType::azure; }
    CredentialMap credentials(Variant v) override {
        QString container = "fenwa-uploads";
        QString sas = m_fullSas;
        if (v == Variant::wrongCredentials) sas = sasFor(container, "forged");
        // The token kept from start is made for fenwa-uploads. The missing container gets a full
        // token of its own, so that the answer is about the container and not about access.
        if (v == Variant::missingTarget) {
            container = "missing-box";
            sas = sasFor(container, "full");
        }
        // devstoreaccount1 is Azurite's built-in development account; the host routed in start()
        // begins with the same name, and the two must stay equal.
        return {{"account", "devstoreaccount1"}, {"container", container}, {"sasToken", sas}};
    }
    StoredObject fetch(const QString& name) override {
        const QJsonObject o = runTool({tool(), "object", m_plain, "fenwa-uploads", name});
        if (o.contains("missing")) return {};
        return {true, qint64(o["size"].toDouble()), o["sha256"].toString()};
    }
    qint64 multiPartThreshold() const override { return kAzureSinglePutLimit; }
    QString partMarker() const override { return "comp=block&blockid="; }
    QString uploadFailurePrefix() const override { return "Exception: Azure upload failed: "; }
    QString wrongCredentialsTestMessage() const override {
        return "Exception: Azure SAS token denied (403). Ensure the token includes List (l) + Write (w) permissions and has not expired";
    }
    QString missingTargetTestMessage() const override {
        return "Exception: Azure container \"missing-box\" not found. Check the storage account name and container name";
    }
    QString sasFor(const QString& container, const QString& kind) {
        const auto r = runProcess(peerPython(), {tool(), "sas", m_plain, container, kind});
        return QString::fromUtf8(r.out).trimmed();
    }
    QString accountSas(const QString& kind) {
        const auto r = runProcess(peerPython(), {tool(), "account-sas", m_plain, kind});
        return QString::fromUtf8(r.out).trimmed();
    }

protected:
    static QString tool() { return sourceDir() + "/tests/peers/azure_tool.py"; }
    // The setup tool runs before the first token is made, and m_fullSas must be filled before
    // credentials() is called, as the normal variant returns it as it stands. Blobs live in the
    // server's memory and go away with it. `--skipApiVersionCheck` lets Azurite accept requests
    // that name a newer storage API version than it knows.
    void start() override {
        const int port = m_server.startOnFreePort(sourceDir() + "/tests/peers/node_modules/.bin/azurite-blob",
                                                  {"--blobHost", "127.0.0.1", "--blobPort", "{port}", "--inMemoryPersistence",
                                                   "--disableTelemetry", "--skipApiVersionCheck"},
                                                  "successfully listens");
        m_plain = QStringLiteral("http://127.0.0.1:%1").arg(port);
        runProcess(peerPython(), {tool(), "setup", m_plain});
        m_fullSas = sasFor("fenwa-uploads", "full");
        m_proxy.start(port, {"devstoreaccount1.blob.core.windows.net"});
    }
    QTemporaryDir m_dir;
    QString m_plain, m_fullSas;
};

// The loopback JSON API server (tests/peers/gcs_fake.py) with its token endpoint.
class GcsPeer : public ProviderPeer {
public:
    CloudProviderType type() const override { return CloudProviderType::gcs; }
    CredentialMap credentials(Variant v) override {
        QString bucket = "fenwa-uploads";
        QString json = m_serviceAccount;
        if (v == Variant::wrongCredentials) json = m_otherAccount;
        if (v == Variant::missingTarget) bucket = "missing-bucket";
        return {{"bucket", "gs://" + bucket + "/"}, {"serviceAccountJson", json}};
    }
    StoredObject fetch(const QString& name) override {
        // The name is percent-encoded because a `&`, `#` or space in it would otherwise break the
        // query.
        const QJsonObject o = getJson("/_fake/object?bucket=fenwa-uploads&name=" + QUrl::toPercentEncoding(name));
        if (o.contains("missing")) return {};
        return {true, qint64(o["size"].toDouble()), o["sha256"].toString()};
    }
    qint64 multiPartThreshold() const override { return kGcsMediaLimit; }
    // Two full chunks and a rest of 12345 bytes, so three chunk requests with a short last one.
    // The inherited size would be tied to the media limit and not to the chunk size.
    qint64 multiPartTestSize() const override { return 2 * kGcsChunkSize + 12345; }
    QString partMarker() const override { return "upload_id="; }
    QString uploadFailurePrefix() const override { return "Exception: GCS upload failed: "; }
    QString wrongCredentialsTestMessage() const override { return "Exception: HTTP 400"; }
    QString missingTargetTestMessage() const override {
        return "Exception: GCS bucket \"missing-bucket\" not accessible (404)";
    }
    // Sent to the fake's own port, so the call does not show up in the proxy's log.
    void setPartial(int bytes) { getJson("/_fake/partial?bytes=" + QByteArray::number(bytes)); }
    QString serviceAccount() const { return m_serviceAccount; }
    QString keyPath() const { return m_dir.filePath("sa.key"); }

protected:
    QJsonObject getJson(const QByteArray& pathAndQuery) {
        return QJsonDocument::fromJson(plainHttp(m_port, "GET", pathAndQuery)).object();
    }
    // Both accounts come from here with the same e-mail and project; the embedded PEM key is the
    // one thing that tells them apart.
    QString accountJson(const QString& keyFile) {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "service_account"}, {"project_id", "fenwa-test"},
                                                           {"client_email", "uploader@fenwa-test.iam.gserviceaccount.com"},
                                                           {"private_key", QString::fromUtf8(readAll(keyFile))}})
                                     .toJson());
    }
    void start() override {
        startTokenServer();
        m_proxy.start(m_port, {"storage.googleapis.com", "oauth2.googleapis.com"});
    }
    // Makes the service accounts and starts the server with their token endpoint.
    void startTokenServer() {
        // Two key pairs are made, but only the public half of `sa.key` goes to the server. An
        // assertion signed with `other.key` therefore cannot be verified, which is what the
        // wrongCredentials variant relies on. FakeGcsPeer calls this method too, for its tokens.
        const QString key = m_dir.filePath("sa.key"), other = m_dir.filePath("other.key"), pub = m_dir.filePath("sa.pub");
        for (const QString& k : {key, other})
            runProcess("openssl", {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", k});
        runProcess("openssl", {"pkey", "-in", key, "-pubout", "-out", pub});
        m_serviceAccount = accountJson(key);
        m_otherAccount = accountJson(other);
        const QString line = m_server.start(peerPython(),
                                            {sourceDir() + "/tests/peers/gcs_fake.py", "--public-key", pub, "--email",
                                             "uploader@fenwa-test.iam.gserviceaccount.com", "--bucket", "fenwa-uploads"},
                                            "READY");
        // The port is the second field: "READY 41001" gives 41001. A line without one gives 0.
        m_port = line.section(' ', 1, 1).toInt();
    }
    QTemporaryDir m_dir;
    QString m_serviceAccount, m_otherAccount;
    int m_port = 0;
};

// fake-gcs-server (built by scripts/setup) for the storage API; tokens still come from gcs_fake.py.
class FakeGcsPeer : public GcsPeer {
public:
    StoredObject fetch(const QString& name) override {
        // Encoding turns a `/` in the object name into %2F, which keeps the whole name in one path
        // segment, as the JSON API expects.
        const QByteArray object = "/storage/v1/b/fenwa-uploads/o/" + QUrl::toPercentEncoding(name);
        const QJsonObject meta = QJsonDocument::fromJson(plainHttp(m_storagePort, "GET", object)).object();
        if (!meta.contains("size")) return {};
        const QByteArray data = plainHttp(m_storagePort, "GET", object + "?alt=media");
        // Size and hash are computed here from the downloaded bytes; the metadata request before
        // it only decides whether the object exists. The whole object is held in memory for this.
        return {true, qint64(data.size()), QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex())};
    }

protected:
    // Two servers share the work, each behind its own proxy: token requests go to gcs_fake.py on
    // m_port, storage requests to m_storagePort. The bucket has to be created over the plain port,
    // since the storage server starts with empty memory.
    void start() override {
        startTokenServer();
        m_tokenProxy.start(m_port, {"oauth2.googleapis.com"});
        m_storagePort = m_storage.startOnFreePort(
            sourceDir() + "/tests/peers/bin/fake-gcs-server",
            {"-scheme", "http", "-host", "127.0.0.1", "-port", "{port}", "-backend", "memory"}, "server started");
        plainHttp(m_storagePort, "POST", "/storage/v1/b", R"({"name": "fenwa-uploads"})");
        m_proxy.start(m_storagePort, {"storage.googleapis.com"});
    }
    // Both hosts have to be taken back: after GcsPeer was used, its single proxy holds the storage
    // and the token host. The inherited version would return only the storage host.
    void route() override {
        m_tokenProxy.route();
        m_proxy.route();
    }
    PeerProcess m_storage;
    // Kept apart from m_proxy, so token requests are not in the log that partRequests() counts,
    // and reset() does not touch this proxy.
    FaultProxy m_tokenProxy;
    int m_storagePort = 0;
};

// An SFTP server of tests/cloud/sftp_peers.h: its known-hosts line is written into the data home
// of the moment before each uploader is made. The missing target is a port nothing listens on.
class SftpServerPeer : public ProviderPeer {
public:
    // The port is picked once and kept, because credentials() and the expected "Connection
    // refused" message must name the same one.
    explicit SftpServerPeer(SftpPeer& server) : m_sftp(server), m_missingPort(freePort()) {}
    CloudProviderType type() const override { return CloudProviderType::sftp; }
    CredentialMap credentials(Variant v) override {
        CredentialMap c = m_sftp.credentials();
        // The wrong value follows the server's way of signing in: a password is replaced by
        // another password, a key by the path of a valid key that the server was not given.
        if (v == Variant::wrongCredentials) {
            if (c.contains("password")) c["password"] = "not the password";
            else c["privateKeyPath"] = stranger().privatePath;
        }
        if (v == Variant::missingTarget) c["port"] = QString::number(m_missingPort);
        return c;
    }
    std::shared_ptr<CloudUploader> uploader(Variant v) override {
        // Done for each uploader and not once at start, as the data home can change between tests
        // and the host key must be known in the current one.
        m_sftp.trust();
        return ProviderPeer::uploader(v);
    }
    // Reads the file straight from the server's folder on disk, without an SFTP session, so the
    // check does not depend on the client code under test.
    StoredObject fetch(const QString& remotePath) override {
        const QString stored = m_sftp.local(remotePath);
        if (!QFileInfo(stored).isFile()) return {};
        return {true, QFileInfo(stored).size(), sha256sum(stored)};
    }
    // One byte more than a block is the smallest size that needs a second block.
    qint64 multiPartThreshold() const override { return kSftpBlockSize + 1; }
    QString uploadFailurePrefix() const override { return "Exception: SFTP upload failed: "; }
    // The text in brackets is the sign-in method that was refused: "password" if the normal
    // credentials hold a password, else "publickey".
    QString wrongCredentialsTestMessage() const override {
        return "Exception: SFTP authentication failed — check the username and password/key. Error: Exception: "
               "Permission denied (" + QString(m_sftp.credentials().contains("password") ? "password" : "publickey") + ")";
    }
    QString missingTargetTestMessage() const override {
        return QStringLiteral("Exception: Cannot connect to 127.0.0.1:%1: Connection refused").arg(m_missingPort);
    }
    // SSH has no status codes, so the causes are matched by words in place of the HTTP numbers in
    // ProviderPeer.
    QString uploadRefusal(Variant v) const override {
        return v == Variant::wrongCredentials ? "Permission denied" : "Connection refused";
    }

protected:
    // The server is already supplied to the constructor and no host is overridden, so there is
    // nothing to start or route. The inherited m_proxy and m_server stay unused, which is why the
    // subclasses must replace partRequests() and reset(): the base versions would talk to a proxy
    // that was never started.
    void start() override {}
    void route() override {}
    // The key is made on first request and then reused; an empty private path means that it does
    // not exist yet.
    const SshKey& stranger() {
        if (m_stranger.privatePath.isEmpty()) m_stranger = makeSshKey(m_dir.path(), "stranger");
        return m_stranger;
    }
    // Not owned: the shared server has to outlive this peer.
    SftpPeer& m_sftp;
    int m_missingPort;
    QTemporaryDir m_dir;
    SshKey m_stranger;
};

// OpenSSH's sshd, which keeps no log of the writes.
class SshdServerPeer : public SftpServerPeer {
public:
    SshdServerPeer() : SftpServerPeer(SshdPeer::shared()) {}
    // No value means "cannot be counted", which a test must treat differently from 0 parts.
    std::optional<int> partRequests() override { return std::nullopt; }
    void reset() override {}
};

// The asyncssh server, which logs every write it answers.
class AsyncsshServerPeer : public SftpServerPeer {
public:
    AsyncsshServerPeer() : SftpServerPeer(AsyncsshPeer::shared()) {}
    // Counts the writes logged since the last reset(), as the base class does with the proxy's
    // log.
    std::optional<int> partRequests() override { return AsyncsshPeer::shared().writeRequests(); }
    void reset() override { AsyncsshPeer::shared().clearWriteLog(); }
};

// The map owns the peers, and pointers from ProviderPeer::shared are valid until it is cleared. As
// a static inside a function it is built on first use, whatever the order of static
// initialisation.
std::map<QString, std::unique_ptr<ProviderPeer>>& peers() {
    static std::map<QString, std::unique_ptr<ProviderPeer>> map;
    return map;
}

class StopPeers : public ::testing::Environment {
public:
    // Destroys the peers when the test run ends, before static destruction begins, so their
    // members are torn down while the rest of the program is still in place.
    void TearDown() override { peers().clear(); }
};
// The variable exists to make the call run during static initialisation, since GoogleTest must
// know an environment before RUN_ALL_TESTS. GoogleTest takes ownership of the object, so it must
// not be deleted here.
const auto* registered = ::testing::AddGlobalTestEnvironment(new StopPeers);

}  // namespace

// The peer classes are local to this source file, so tests reach their extra abilities through
// these free functions. The cast is unchecked: the caller must pass a GCS peer.
void gcsSetPartial(ProviderPeer* peer, int bytes) { static_cast<GcsPeer*>(peer)->setPartial(bytes); }

// Needs an S3 peer, moto or MinIO, as do s3Client and s3UserWithPolicy below; their casts are
// unchecked as well.
int s3UnfinishedUploads(ProviderPeer* peer, const QString& key) { return static_cast<S3Peer*>(peer)->unfinishedUploads(key); }
// The cast is dynamic because MinioPeer derives from S3Peer and the provider type is the same for
// both.
bool s3ListsInitiationTimes(ProviderPeer* peer) { return dynamic_cast<MinioPeer*>(peer) != nullptr; }
QString s3Client(ProviderPeer* peer, const QStringList& command) { return static_cast<S3Peer*>(peer)->client(command); }
CredentialMap s3UserWithPolicy(ProviderPeer* peer, const QString& name, const QString& policy) {
    return static_cast<S3Peer*>(peer)->userWithPolicy(name, policy);
}

// Starts from the names in FENWA_CONFORMANCE_PEERS, or the full list if it is empty, and keeps
// those whose kind was asked for. With "s3,gcs,sshd" and the kinds {"gcs", "sftp"} the result is
// gcs, sshd. An unknown name is dropped when kinds are given, and passes through when none are;
// shared() then returns null for it. A new peer must be entered in the kind table, in the list and
// in shared().
QStringList ProviderPeer::names(const QStringList& kinds) {
    static const std::map<QString, QString> kindOf{{"s3", "s3"},         {"minio", "s3"}, {"azure", "azure"},
                                                   {"gcs", "gcs"},       {"fakegcs", "gcs"}, {"gdrive", "gdrive"},
                                                   {"sshd", "sftp"},     {"asyncssh", "sftp"}};
    const QString only = qEnvironmentVariable("FENWA_CONFORMANCE_PEERS");
    QStringList out;
    const QStringList all{"s3", "minio", "azure", "gcs", "fakegcs", "gdrive", "sshd", "asyncssh"};
    for (const QString& name : only.isEmpty() ? all : only.split(','))
        if (kinds.isEmpty() || (kindOf.count(name) && kinds.contains(kindOf.at(name)))) out.append(name);
    return out;
}

std::shared_ptr<CloudUploader> ProviderPeer::uploader(Variant variant) {
    return uploaderForCredentials(type(), credentials(variant));
}

// Adds one for each logged request whose target contains the marker. An empty marker is contained
// in every string, so an HTTP peer must define partMarker() or all its requests would count as
// parts.
std::optional<int> ProviderPeer::partRequests() {
    int n = 0;
    for (const auto& v : m_proxy.log()) n += v.toObject()["target"].toString().contains(partMarker());
    return n;
}

// The status for bad credentials depends on the provider: the messages above name 400 for GCS and
// 403 for Azure. The bars make the text a regular expression that accepts any of them.
QString ProviderPeer::uploadRefusal(Variant variant) const {
    return variant == Variant::wrongCredentials ? QStringLiteral("HTTP 400|403|401") : QStringLiteral("404");
}

// The name is one that shared() knows, so the pointer is not null; the first call starts the
// server.
DrivePeer& DrivePeer::get() { return static_cast<DrivePeer&>(*shared("gdrive")); }

// Drive is not reached through host overrides, hence the empty host list: the environment
// variables name the proxy's address as each of the four Drive hosts. They can be set only after
// the proxy has started, because its port is part of the value. TLS accepts the bare address since
// the test certificate lists 127.0.0.1. The seed call gives the fake the refresh token and the
// folder that later credentials refer to.
void DrivePeer::start() {
    const QString line = m_server.start(peerPython(),
                                        {sourceDir() + "/tests/peers/drive_fake.py", "--client-id", kClientId,
                                         "--client-secret", kClientSecret},
                                        "READY");
    m_port = line.split(' ').value(1).toInt();
    m_proxy.start(m_port, {});
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_proxy.tlsPort());
    const std::pair<const char*, QString> env[] = {
        {"FENWA_DRIVE_CLIENT_ID", kClientId}, {"FENWA_DRIVE_CLIENT_SECRET", kClientSecret},
        {"FENWA_DRIVE_AUTH_HOST", host},      {"FENWA_DRIVE_TOKEN_HOST", host},
        {"FENWA_DRIVE_USERINFO_HOST", host},  {"FENWA_DRIVE_API_HOST", host}};
    for (const auto& [name, value] : env) qputenv(name, value.toUtf8());
    const QJsonObject seed{{"refresh", kRefreshToken}, {"folders", QJsonArray{kFolder}}};
    plainHttp(m_port, "POST", "/_fake/seed", QJsonDocument(seed).toJson(QJsonDocument::Compact));
}

// The same values that start() puts into the environment, for tests that pass settings directly.
// The peer must have been started, or the port is 0.
DriveSettings DrivePeer::settings() const {
    const QString host = QStringLiteral("127.0.0.1:%1").arg(const_cast<DrivePeer*>(this)->m_proxy.tlsPort());
    return {kClientId, kClientSecret, host, host, host, host};
}

void DrivePeer::config(const QJsonObject& values) {
    plainHttp(m_port, "POST", "/_fake/config", QJsonDocument(values).toJson(QJsonDocument::Compact));
}

QJsonObject DrivePeer::stats() { return QJsonDocument::fromJson(plainHttp(m_port, "GET", "/_fake/stats")).object(); }
// A counter that the fake does not report reads as 0.
int DrivePeer::stat(const char* name) { return stats().value(QLatin1String(name)).toInt(); }
QJsonArray DrivePeer::files() { return QJsonDocument::fromJson(plainHttp(m_port, "GET", "/_fake/files")).array(); }

// Each call also seeds the fake, so that server and profile agree on the token and its lifetime.
// The profile stores the end as milliseconds since the epoch: 3600 seconds add 3600000. A lifetime
// of 0 or less gives an account whose access token has already run out.
CredentialMap DrivePeer::account(qint64 lifetimeSeconds) {
    const QJsonObject seed{{"refresh", kRefreshToken}, {"access", kAccessToken}, {"expires_in", double(lifetimeSeconds)}};
    plainHttp(m_port, "POST", "/_fake/seed", QJsonDocument(seed).toJson(QJsonDocument::Compact));
    return {{"accessToken", kAccessToken},
            {"refreshToken", kRefreshToken},
            {"expiresAt", QString::number(QDateTime::currentMSecsSinceEpoch() + lifetimeSeconds * 1000)},
            {"email", "ada@example.com"}};
}

// The pattern may match anywhere in the target, path and query alike; anchor it with ^ or $ where
// that matters.
QList<QJsonObject> DrivePeer::requests(const QString& method, const QString& pattern) {
    QList<QJsonObject> out;
    const QRegularExpression re(pattern);
    for (const auto& v : m_proxy.log())
        if (v.toObject()["method"].toString() == method && re.match(v.toObject()["target"].toString()).hasMatch())
            out.append(v.toObject());
    return out;
}

// Calling account() seeds the valid tokens for each variant; the wrong values are then put only
// into the returned map, so the server still does not know them.
CredentialMap DrivePeer::credentials(Variant variant) {
    CredentialMap c = account();
    c["folderId"] = kFolder;
    if (variant == Variant::wrongCredentials) {
        // Tokens Google never issued, still within their lifetime by the client's clock.
        c["accessToken"] = "ya29.unknown";
        c["refreshToken"] = "1//unknown";
    }
    if (variant == Variant::missingTarget) c["folderId"] = "missing-folder";
    return c;
}

// Drive allows several files with the same name, so the list is searched from its end and the last
// one listed under the name wins.
StoredObject DrivePeer::fetch(const QString& name) {
    const QJsonArray all = files();
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        const QJsonObject f = all[i].toObject();
        if (f["name"].toString() == name) return {true, qint64(f["size"].toDouble()), f["sha256"].toString()};
    }
    return {};
}

qint64 DrivePeer::multiPartThreshold() const { return kDriveChunkSize + 1; }
// Two full chunks and 12345 bytes, so three requests. The inherited size, one chunk plus 12346
// bytes, would take only two.
qint64 DrivePeer::multiPartTestSize() const { return 2 * kDriveChunkSize + 12345; }

QString DrivePeer::wrongCredentialsTestMessage() const {
    return "Exception: Google Drive: access token expired or revoked — re-sign in with Google in Settings.";
}

// Returns null for an unknown name and stores nothing. The map keeps ownership of the peer, so
// callers must not delete it.
ProviderPeer* ProviderPeer::shared(const QString& name) {
    auto& map = peers();
    auto it = map.find(name);
    if (it != map.end()) {
        // Another peer may have taken the hosts since the last call, as s3 and minio do with each
        // other. Without this, requests would reach the wrong server.
        it->second->route();
        return it->second.get();
    }
    std::unique_ptr<ProviderPeer> peer;
    if (name == "s3") peer = std::make_unique<S3Peer>();
    if (name == "minio") peer = std::make_unique<MinioPeer>();
    if (name == "azure") peer = std::make_unique<AzurePeer>();
    if (name == "gcs") peer = std::make_unique<GcsPeer>();
    if (name == "fakegcs") peer = std::make_unique<FakeGcsPeer>();
    if (name == "gdrive") peer = std::make_unique<DrivePeer>();
    if (name == "sshd") peer = std::make_unique<SshdServerPeer>();
    if (name == "asyncssh") peer = std::make_unique<AsyncsshServerPeer>();
    if (!peer) return nullptr;
    TestCa::get();
    // start() is virtual and so runs here, after construction, where the subclass version is
    // called. It also routes the hosts of an HTTP peer, which is why a new peer needs no route()
    // call.
    peer->start();
    return map.emplace(name, std::move(peer)).first->second.get();
}

}  // namespace fenwa::test
