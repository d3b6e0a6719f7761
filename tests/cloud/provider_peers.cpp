#include "provider_peers.h"

#include "cloud/providers/azure/azure_blob_uploader.h"
#include "cloud/providers/gcs/gcs_uploader.h"
#include "cloud/providers/s3/s3_uploader.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

namespace fenwa::test {

namespace {

QJsonObject runTool(const QStringList& args) {
    const auto r = runProcess(peerPython(), args);
    if (r.exitCode != 0) ADD_FAILURE() << args.join(' ').toStdString() << ": " << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).object();
}

// moto's S3 server with signature checks turned on.
class S3Peer : public ProviderPeer {
public:
    CredentialMap credentials(Variant v) const override {
        CredentialMap c{{"accessKey", m_accessKey}, {"secretKey", m_secretKey}, {"region", "us-east-1"},
                        {"bucket", "fenwa-uploads"}};
        if (v == Variant::wrongCredentials) c["secretKey"] = "not-the-secret";
        if (v == Variant::missingTarget) c["bucket"] = "missing-bucket";
        return c;
    }
    std::shared_ptr<CloudUploader> uploader(Variant v) override { return S3Uploader::fromCredentials(credentials(v)); }
    StoredObject fetch(const QString& key) override {
        const QJsonObject o = runTool({tool(), "object", m_plain, m_accessKey, m_secretKey, "fenwa-uploads", key});
        if (o.contains("missing")) return {};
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
        return r.exitCode == 0 ? QString::fromUtf8(r.out).trimmed().toInt() : -1;
    }
    QString accessKey() const { return m_accessKey; }
    QString secretKey() const { return m_secretKey; }
    QString plainEndpoint() const { return m_plain; }

protected:
    static QString tool() { return sourceDir() + "/tests/peers/moto_tool.py"; }
    void start() override {
        const int port = m_server.startOnFreePort(peerPython(), {"-m", "moto.server", "-H", "127.0.0.1", "-p", "{port}"},
                                                  "Running on", {"MOTO_PORT={port}"});
        m_plain = QStringLiteral("http://127.0.0.1:%1").arg(port);
        const QJsonObject keys = runTool({tool(), "setup", m_plain});
        m_accessKey = keys["accessKey"].toString();
        m_secretKey = keys["secretKey"].toString();
        m_proxy.start(port, s3Hosts());
    }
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
    std::shared_ptr<CloudUploader> uploader(Variant v) override {
        QString container = "fenwa-uploads";
        QString sas = m_fullSas;
        if (v == Variant::wrongCredentials) sas = sasFor(container, "forged");
        if (v == Variant::missingTarget) {
            container = "missing-box";
            sas = sasFor(container, "full");
        }
        return AzureBlobUploader::fromCredentials({{"account", "devstoreaccount1"}, {"container", container}, {"sasToken", sas}});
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
    std::shared_ptr<CloudUploader> uploader(Variant v) override {
        QString bucket = "fenwa-uploads";
        QString json = m_serviceAccount;
        if (v == Variant::wrongCredentials) json = m_otherAccount;
        if (v == Variant::missingTarget) bucket = "missing-bucket";
        return GcsUploader::fromCredentials({{"bucket", "gs://" + bucket + "/"}, {"serviceAccountJson", json}});
    }
    StoredObject fetch(const QString& name) override {
        const QJsonObject o = getJson("/_fake/object?bucket=fenwa-uploads&name=" + QUrl::toPercentEncoding(name));
        if (o.contains("missing")) return {};
        return {true, qint64(o["size"].toDouble()), o["sha256"].toString()};
    }
    qint64 multiPartThreshold() const override { return kGcsMediaLimit; }
    qint64 multiPartTestSize() const override { return 2 * kGcsChunkSize + 12345; }
    QString partMarker() const override { return "upload_id="; }
    QString uploadFailurePrefix() const override { return "Exception: GCS upload failed: "; }
    QString wrongCredentialsTestMessage() const override { return "Exception: HTTP 400"; }
    QString missingTargetTestMessage() const override {
        return "Exception: GCS bucket \"missing-bucket\" not accessible (404)";
    }
    void setPartial(int bytes) { getJson("/_fake/partial?bytes=" + QByteArray::number(bytes)); }
    QString serviceAccount() const { return m_serviceAccount; }
    QString keyPath() const { return m_dir.filePath("sa.key"); }

protected:
    QJsonObject getJson(const QByteArray& pathAndQuery) {
        return QJsonDocument::fromJson(plainHttp(m_port, "GET", pathAndQuery)).object();
    }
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
        const QByteArray object = "/storage/v1/b/fenwa-uploads/o/" + QUrl::toPercentEncoding(name);
        const QJsonObject meta = QJsonDocument::fromJson(plainHttp(m_storagePort, "GET", object)).object();
        if (!meta.contains("size")) return {};
        const QByteArray data = plainHttp(m_storagePort, "GET", object + "?alt=media");
        return {true, qint64(data.size()), QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex())};
    }

protected:
    void start() override {
        startTokenServer();
        m_tokenProxy.start(m_port, {"oauth2.googleapis.com"});
        m_storagePort = m_storage.startOnFreePort(
            sourceDir() + "/tests/peers/bin/fake-gcs-server",
            {"-scheme", "http", "-host", "127.0.0.1", "-port", "{port}", "-backend", "memory"}, "server started");
        plainHttp(m_storagePort, "POST", "/storage/v1/b", R"({"name": "fenwa-uploads"})");
        m_proxy.start(m_storagePort, {"storage.googleapis.com"});
    }
    void route() override {
        m_tokenProxy.route();
        m_proxy.route();
    }
    PeerProcess m_storage;
    FaultProxy m_tokenProxy;
    int m_storagePort = 0;
};

std::map<QString, std::unique_ptr<ProviderPeer>>& peers() {
    static std::map<QString, std::unique_ptr<ProviderPeer>> map;
    return map;
}

class StopPeers : public ::testing::Environment {
public:
    void TearDown() override { peers().clear(); }
};
const auto* registered = ::testing::AddGlobalTestEnvironment(new StopPeers);

}  // namespace

void gcsSetPartial(ProviderPeer* peer, int bytes) { static_cast<GcsPeer*>(peer)->setPartial(bytes); }

int s3UnfinishedUploads(ProviderPeer* peer, const QString& key) { return static_cast<S3Peer*>(peer)->unfinishedUploads(key); }
bool s3ListsInitiationTimes(ProviderPeer* peer) { return dynamic_cast<MinioPeer*>(peer) != nullptr; }

QStringList ProviderPeer::names(const QString& kind) {
    static const std::map<QString, QString> kinds{{"s3", "s3"},   {"minio", "s3"},  {"azure", "azure"},
                                                  {"gcs", "gcs"}, {"fakegcs", "gcs"}};
    const QString only = qEnvironmentVariable("FENWA_CONFORMANCE_PEERS");
    QStringList out;
    for (const QString& name : only.isEmpty() ? QStringList{"s3", "minio", "azure", "gcs", "fakegcs"} : only.split(','))
        if (kind.isEmpty() || (kinds.count(name) && kinds.at(name) == kind)) out.append(name);
    return out;
}

ProviderPeer* ProviderPeer::shared(const QString& name) {
    auto& map = peers();
    auto it = map.find(name);
    if (it != map.end()) {
        it->second->route();
        return it->second.get();
    }
    std::unique_ptr<ProviderPeer> peer;
    if (name == "s3") peer = std::make_unique<S3Peer>();
    if (name == "minio") peer = std::make_unique<MinioPeer>();
    if (name == "azure") peer = std::make_unique<AzurePeer>();
    if (name == "gcs") peer = std::make_unique<GcsPeer>();
    if (name == "fakegcs") peer = std::make_unique<FakeGcsPeer>();
    if (!peer) return nullptr;
    TestCa::get();
    peer->start();
    return map.emplace(name, std::move(peer)).first->second.get();
}

}  // namespace fenwa::test
