#include "cloud/accounts/cloud_providers.h"

#include "cloud/providers/azure/azure_blob_uploader.h"
#include "cloud/providers/drive/google_drive_uploader.h"
#include "cloud/providers/gcs/gcs_uploader.h"
#include "cloud/providers/s3/s3_uploader.h"
#include "cloud/providers/sftp/sftp_uploader.h"
#include "core/errors.h"

namespace fenwa {

namespace {

using P = CloudProviderType;

CredentialField field(const char* key, const char* label, bool required, const char* hint = "") {
    return {QString::fromUtf8(key), QString::fromUtf8(label), QString::fromUtf8(hint), required, false, false, std::nullopt};
}
CredentialField secretField(const char* key, const char* label, bool required, const char* hint = "") {
    CredentialField f = field(key, label, required, hint);
    f.secret = true;
    return f;
}
CredentialField choice(const char* key, const char* label, bool required, QStringList options) {
    CredentialField f = field(key, label, required);
    f.options = std::move(options);
    return f;
}

const QStringList kS3Regions = {
    "us-east-1",      "us-east-2",      "us-west-1",      "us-west-2",      "ap-south-1",     "ap-south-2",
    "ap-northeast-1", "ap-northeast-2", "ap-northeast-3", "ap-southeast-1", "ap-southeast-2", "ap-southeast-3",
    "ap-southeast-4", "ap-east-1",      "ca-central-1",   "ca-west-1",      "eu-central-1",   "eu-central-2",
    "eu-west-1",      "eu-west-2",      "eu-west-3",      "eu-north-1",     "eu-south-1",     "eu-south-2",
    "me-south-1",     "me-central-1",   "af-south-1",     "sa-east-1",      "il-central-1"};

std::vector<CredentialField> s3Fields() {
    return {
        field("endpoint", "Endpoint (optional — MinIO / B2 / R2)", false, "s3.us-west-004.backblazeb2.com"),
        field("accessKey", "Access Key", true),
        secretField("secretKey", "Secret Key", true),
        choice("region", "Region", true, kS3Regions),
        field("bucket", "Bucket", true),
        choice("storageClass", "Storage Class", false,
               {"STANDARD", "INTELLIGENT_TIERING", "STANDARD_IA", "ONEZONE_IA", "GLACIER_IR", "GLACIER", "DEEP_ARCHIVE"}),
    };
}

std::vector<CredentialField> gcsFields() {
    CredentialField json = field("serviceAccountJson", "Service Account JSON", true,
                                 "Paste the full JSON from Google Cloud Console");
    json.multiline = true;
    return {
        field("bucket", "Bucket Name", true),
        json,
        choice("storageClass", "Storage Class", false, {"STANDARD", "NEARLINE", "COLDLINE", "ARCHIVE"}),
    };
}

std::vector<CredentialField> azureFields() {
    return {
        field("account", "Storage Account Name", true),
        field("container", "Container Name", true),
        secretField("sasToken", "SAS Token", true, "?sv=2023-01-03&ss=b&..."),
        choice("accessTier", "Access Tier", false, {"Hot", "Cool", "Cold", "Archive"}),
    };
}

std::vector<CredentialField> sftpFields() {
    return {
        field("host", "Host", true),
        field("port", "Port", false, "22"),
        field("username", "Username", true),
        secretField("password", "Password", false, "Leave blank to use private key"),
        field("privateKeyPath", "Private Key Path", false, "~/.ssh/id_rsa (optional)"),
    };
}

std::vector<CredentialField> driveFields() {
    return {field("folderId", "Destination Folder ID (optional)", false,
                  "Leave blank for Drive root — copy ID from the folder URL")};
}

std::shared_ptr<CloudUploader> buildS3(const CredentialMap& c, const UploaderOptions&) { return S3Uploader::fromCredentials(c); }
std::shared_ptr<CloudUploader> buildGcs(const CredentialMap& c, const UploaderOptions&) { return GcsUploader::fromCredentials(c); }
std::shared_ptr<CloudUploader> buildAzure(const CredentialMap& c, const UploaderOptions&) {
    return AzureBlobUploader::fromCredentials(c);
}
std::shared_ptr<CloudUploader> buildSftp(const CredentialMap& c, const UploaderOptions& o) {
    return SftpUploader::fromCredentials(c, o.hostKeyPrompt);
}
std::shared_ptr<CloudUploader> buildDrive(const CredentialMap& c, const UploaderOptions&) {
    return GoogleDriveUploader::fromCredentials(c);
}

std::vector<CloudProviderInfo> makeTable() {
    return {
        {P::s3, "AWS S3", "S3", s3Fields(), buildS3, "S3 credentials not configured"},
        {P::gcs, "Google Cloud", "GCS", gcsFields(), buildGcs, "GCS credentials not configured"},
        {P::azure, "Azure Blob", "AZ", azureFields(), buildAzure, "Azure credentials not configured"},
        {P::sftp, "SFTP / SSH", "SFTP", sftpFields(), buildSftp, "SFTP credentials not configured"},
        {P::gdrive, "Google Drive", "Drive", driveFields(), buildDrive, "Google Drive not connected."},
    };
}

}  // namespace

const std::vector<CloudProviderInfo>& cloudProviders() {
    static const std::vector<CloudProviderInfo> table = makeTable();
    return table;
}

const CloudProviderInfo& cloudProvider(CloudProviderType type) {
    for (const CloudProviderInfo& row : cloudProviders())
        if (row.type == type) return row;
    throw Exception(QStringLiteral("Unknown cloud provider ") + enumName(type));
}

QString label(CloudProviderType type) { return cloudProvider(type).label; }

std::vector<CredentialField> credentialFieldsFor(CloudProviderType type) { return cloudProvider(type).fields; }

std::shared_ptr<CloudUploader> uploaderForCredentials(CloudProviderType type, const CredentialMap& credentials,
                                                      const UploaderOptions& options) {
    return cloudProvider(type).build(credentials, options);
}

}  // namespace fenwa
