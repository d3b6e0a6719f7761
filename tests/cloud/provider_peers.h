#pragma once

#include "cloud/cloud_uploader.h"
#include "cloud/credential_map.h"
#include "peer_fixture.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace fenwa::test {

struct StoredObject {
    bool exists = false;
    qint64 size = 0;
    QString sha256;
};

// One provider's loopback peer behind the TLS fault proxy, started once per test process.
class ProviderPeer {
public:
    enum class Variant { normal, wrongCredentials, missingTarget };

    virtual ~ProviderPeer() = default;
    // The peers this process runs (all, or those named in FENWA_CONFORMANCE_PEERS), of one kind
    // ("s3", "azure", "gcs") when given.
    static QStringList names(const QString& kind = {});
    // The peer, started on first use, with the production hosts routed to it.
    static ProviderPeer* shared(const QString& name);

    virtual std::shared_ptr<CloudUploader> uploader(Variant variant = Variant::normal) = 0;
    // The values a stored profile of this peer holds (S3 only; empty for the others).
    virtual CredentialMap credentials(Variant = Variant::normal) const { return {}; }
    virtual StoredObject fetch(const QString& remotePath) = 0;
    // Smallest size that takes the multi-part path.
    virtual qint64 multiPartThreshold() const = 0;
    // A size that takes several parts, chunks or blocks.
    virtual qint64 multiPartTestSize() const { return multiPartThreshold() + 12345; }
    // Text in the request target of each part, chunk or block.
    virtual QString partMarker() const = 0;
    virtual QString uploadFailurePrefix() const = 0;
    virtual QString wrongCredentialsTestMessage() const = 0;
    virtual QString missingTargetTestMessage() const = 0;

    FaultProxy& proxy() { return m_proxy; }

protected:
    virtual void start() = 0;
    virtual void route() { m_proxy.route(); }
    FaultProxy m_proxy;
    PeerProcess m_server;
};

// Makes the GCS peer keep `bytes` less of every non-final chunk (0: keep all).
void gcsSetPartial(ProviderPeer* peer, int bytes);
// Multipart uploads of the key that an S3 peer holds unfinished.
int s3UnfinishedUploads(ProviderPeer* peer, const QString& key);
// False for moto, which lists every multipart upload as initiated at one fixed time in 2010.
bool s3ListsInitiationTimes(ProviderPeer* peer);

}  // namespace fenwa::test
