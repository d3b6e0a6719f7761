#pragma once

#include "cloud/cloud_uploader.h"
#include "cloud/credential_map.h"
#include "cloud/providers/drive/drive_settings.h"
#include "model/enums.h"
#include "peer_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace fenwa::test {

struct StoredObject {
    bool exists = false;
    qint64 size = 0;
    QString sha256;
};

// One provider's peer, started once per test process: the HTTP peers behind the TLS fault proxy
// (S3, GCS, Azure, Google Drive), the SFTP servers on their own ports.
class ProviderPeer {
public:
    enum class Variant { normal, wrongCredentials, missingTarget };

    virtual ~ProviderPeer() = default;
    // The peers this process runs (all, or those named in FENWA_CONFORMANCE_PEERS), of the given
    // kinds ("s3", "azure", "gcs", "gdrive", "sftp") when given.
    static QStringList names(const QStringList& kinds = {});
    static QStringList names(const QString& kind) { return names(QStringList{kind}); }
    // The peer, started on first use, with the production hosts routed to it.
    static ProviderPeer* shared(const QString& name);

    // The provider of the table this peer stands for.
    virtual CloudProviderType type() const = 0;
    // The values a stored profile of this peer holds.
    virtual CredentialMap credentials(Variant variant = Variant::normal) = 0;
    // An uploader built by the provider table's builder from those values.
    virtual std::shared_ptr<CloudUploader> uploader(Variant variant = Variant::normal);
    virtual StoredObject fetch(const QString& remotePath) = 0;
    // Smallest size that takes the multi-part path.
    virtual qint64 multiPartThreshold() const = 0;
    // A size that takes several parts, chunks or blocks.
    virtual qint64 multiPartTestSize() const { return multiPartThreshold() + 12345; }
    // Text in the request target of each part, chunk or block (HTTP peers).
    virtual QString partMarker() const { return {}; }
    // Requests that carried a part, chunk or block since the last reset; none where the server
    // keeps no log of them.
    virtual std::optional<int> partRequests();
    virtual QString uploadFailurePrefix() const = 0;
    virtual QString wrongCredentialsTestMessage() const = 0;
    // Empty where the connection test does not look at the target.
    virtual QString missingTargetTestMessage() const = 0;
    // What an upload's failure with the variant's values says about its cause (a regular expression):
    // the refusing status, or the SSH server's words.
    virtual QString uploadRefusal(Variant variant) const;
    // Forgets the last row's faults and log.
    virtual void reset() { m_proxy.reset(); }

    FaultProxy& proxy() { return m_proxy; }

protected:
    virtual void start() = 0;
    virtual void route() { m_proxy.route(); }
    FaultProxy m_proxy;
    PeerProcess m_server;
};

// The loopback Google Drive (tests/peers/drive_fake.py) behind the fault proxy; the deployment's
// Drive settings of this process name it.
class DrivePeer : public ProviderPeer {
public:
    static constexpr char kClientId[] = "fenwa-test.apps.example.com";
    static constexpr char kClientSecret[] = "GOCSPX-planted-client-secret";
    static constexpr char kRefreshToken[] = "1//planted-refresh-token";
    static constexpr char kAccessToken[] = "ya29.planted-access-token";
    // The folder the profiles upload into.
    static constexpr char kFolder[] = "fenwa-folder";

    static DrivePeer& get();
    int fakePort() const { return m_port; }
    DriveSettings settings() const;
    void config(const QJsonObject& values);
    QJsonObject stats();
    int stat(const char* name);
    QJsonArray files();
    // A signed-in account: a refresh token and an access token with `lifetime` seconds left.
    CredentialMap account(qint64 lifetimeSeconds = 3600);
    // The requests of the given method whose target matches, in order.
    QList<QJsonObject> requests(const QString& method, const QString& pattern);

    CloudProviderType type() const override { return CloudProviderType::gdrive; }
    CredentialMap credentials(Variant variant) override;
    StoredObject fetch(const QString& name) override;
    qint64 multiPartThreshold() const override;
    qint64 multiPartTestSize() const override;
    QString partMarker() const override { return QStringLiteral("upload_id="); }
    QString uploadFailurePrefix() const override { return QStringLiteral("Exception: Google Drive"); }
    QString wrongCredentialsTestMessage() const override;
    // The Drive test lists files: it does not look at the folder.
    QString missingTargetTestMessage() const override { return {}; }

protected:
    void start() override;
    int m_port = 0;
};

// Makes the GCS peer keep `bytes` less of every non-final chunk (0: keep all).
void gcsSetPartial(ProviderPeer* peer, int bytes);
// Multipart uploads of the key that an S3 peer holds unfinished.
int s3UnfinishedUploads(ProviderPeer* peer, const QString& key);
// False for moto, which lists every multipart upload as initiated at one fixed time in 2010.
bool s3ListsInitiationTimes(ProviderPeer* peer);
// A command of tests/peers/moto_tool.py on the S3 peer's bucket with its own keys (as another
// client would run it): "initiate KEY", "upload-ids KEY", "abort KEY ID". Its output, trimmed.
QString s3Client(ProviderPeer* peer, const QStringList& command);
// moto only: the credentials of a new user whose only rights are `policy` (IAM JSON).
CredentialMap s3UserWithPolicy(ProviderPeer* peer, const QString& name, const QString& policy);

}  // namespace fenwa::test
