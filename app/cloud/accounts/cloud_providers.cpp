/*
 * Describes the cloud providers as rows of a table: the credential fields, the function that
 * builds the uploader and, where a provider has them, bucket browsing and an interactive sign-in.
 * Callers look a row up by type and work from its data, so they need no branch per provider. The
 * text keys hold the parts together: a field's key is the one the browse targets name and the list
 * functions read from the CredentialMap, so renaming one means changing all of them and orphans
 * values already stored.
 */
#include "cloud/accounts/cloud_providers.h"

#include "cloud/providers/azure/azure_blob_uploader.h"
#include "cloud/providers/drive/drive_sign_in.h"
#include "cloud/providers/drive/google_drive_uploader.h"
#include "cloud/providers/gcs/gcs_uploader.h"
#include "cloud/providers/s3/s3_browse.h"
#include "cloud/providers/s3/s3_policy.h"
#include "cloud/providers/s3/s3_uploader.h"
#include "cloud/providers/sftp/sftp_uploader.h"
#include "core/errors.h"

namespace fenwa {

namespace {

using P = CloudProviderType;

CredentialField field(const char* key, const char* label, bool required, const char* hint = "") {
    // The values are given by position and must follow the member order of CredentialField.
    // fromUtf8 keeps characters such as the dash in the endpoint label intact.
    return {QString::fromUtf8(key), QString::fromUtf8(label), QString::fromUtf8(hint), required, false, false, std::nullopt, nullptr};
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

// Built during static initialization, while the table copies it on first use; a call of
// cloudProviders() from the static initialization of another file could find it still empty.
const QStringList kS3Regions = {
    "us-east-1",      "us-east-2",      "us-west-1",      "us-west-2",      "ap-south-1",     "ap-south-2",
    "ap-northeast-1", "ap-northeast-2", "ap-northeast-3", "ap-southeast-1", "ap-southeast-2", "ap-southeast-3",
    "ap-southeast-4", "ap-east-1",      "ca-central-1",   "ca-west-1",      "eu-central-1",   "eu-central-2",
    "eu-west-1",      "eu-west-2",      "eu-west-3",      "eu-north-1",     "eu-south-1",     "eu-south-2",
    "me-south-1",     "me-central-1",   "af-south-1",     "sa-east-1",      "il-central-1"};

// The connection is always https: an address written with "http://" is refused where it is typed.
std::optional<QString> httpsEndpointProblem(const QString& value) {
    if (value.trimmed().startsWith(u"http://", Qt::CaseInsensitive))
        return QStringLiteral("Only https endpoints are supported — enter the address with https:// or with no scheme");
    return std::nullopt;
}

std::vector<CredentialField> s3Fields() {
    CredentialField endpoint = field("endpoint", "Endpoint (optional — MinIO / B2 / R2)", false, "s3.us-west-004.backblazeb2.com");
    endpoint.problem = httpsEndpointProblem;
    return {
        endpoint,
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
    // A service account key is a JSON text of several lines, so the field must take line breaks.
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
    // Password and private key path are both optional because either can be used to sign in. The
    // port's "22" is a hint only and puts no value into the credentials.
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

// The builders share one signature so that each fits a row's build member; the options are left
// unnamed where a provider has no use for them.
std::shared_ptr<CloudUploader> buildS3(const CredentialMap& c, const UploaderOptions&) { return S3Uploader::fromCredentials(c); }
std::shared_ptr<CloudUploader> buildGcs(const CredentialMap& c, const UploaderOptions&) { return GcsUploader::fromCredentials(c); }
std::shared_ptr<CloudUploader> buildAzure(const CredentialMap& c, const UploaderOptions&) {
    return AzureBlobUploader::fromCredentials(c);
}
std::shared_ptr<CloudUploader> buildSftp(const CredentialMap& c, const UploaderOptions& o) {
    // The prompt is handed on because an SSH server seen for the first time has no known host key
    // to compare with.
    return SftpUploader::fromCredentials(c, o.hostKeyPrompt);
}
std::shared_ptr<CloudUploader> buildDrive(const CredentialMap& c, const UploaderOptions&) {
    return GoogleDriveUploader::fromCredentials(c);
}

// A key that is missing gives an empty text, not an error; blanks around a pasted value are
// dropped.
QString trimmedValue(const CredentialMap& values, const char* key) { return values.value(QString::fromLatin1(key)).trimmed(); }

QCoro::Task<QStringList> listS3(CredentialMap v) {
    return listS3Buckets(trimmedValue(v, "accessKey"), bareS3Endpoint(v.value(QStringLiteral("endpoint"))),
                         trimmedValue(v, "secretKey"));
}
// The chosen bucket's region; with an endpoint the region stays as typed.
QCoro::Task<std::optional<QString>> s3RegionOf(CredentialMap v, QString bucket) {
    if (bareS3Endpoint(v.value(QStringLiteral("endpoint")))) co_return std::nullopt;
    QCoro::Task<std::optional<QString>> detecting =
        detectS3BucketRegion(trimmedValue(v, "accessKey"), std::move(bucket), trimmedValue(v, "secretKey"));
    co_return co_await detecting;
}
QCoro::Task<QStringList> listGcs(CredentialMap v) { return listGcsBuckets(trimmedValue(v, "serviceAccountJson")); }
QCoro::Task<QStringList> listAzure(CredentialMap v) {
    return listAzureContainers(trimmedValue(v, "account"), trimmedValue(v, "sasToken"));
}

// The launcher is passed by reference, so it has to stay alive until the returned task has
// finished.
QCoro::Task<CredentialMap> signInToDrive(UrlLauncher& launcher) { return connectGoogleDrive(launcher); }

BrowseTarget s3Browse() {
    // Listing needs the two keys in readyKeys but not the region. Once a bucket is chosen,
    // followUp finds the value for the field named by followUpKey: a bucket in Ireland gives
    // "eu-west-1" for region.
    return {.key = "bucket",
            .readyKeys = {"accessKey", "secretKey"},
            .readyTip = "Browse accessible buckets",
            .notReadyTip = "Enter Access Key and Secret Key first",
            .noun = "bucket",
            .nothingFound = "✗ No accessible buckets found for these credentials",
            .list = listS3,
            .followUpKey = "region",
            .followUp = s3RegionOf};
}

BrowseTarget gcsBrowse() {
    return {.key = "bucket",
            .readyKeys = {"serviceAccountJson"},
            .readyTip = "Browse accessible buckets",
            .notReadyTip = "Paste Service Account JSON first",
            .noun = "bucket",
            .nothingFound = "✗ No accessible buckets found for this service account",
            .list = listGcs};
}

BrowseTarget azureBrowse() {
    return {.key = "container",
            .readyKeys = {"account", "sasToken"},
            .readyTip = "Browse accessible containers",
            .notReadyTip = "Enter Storage Account and SAS Token first",
            .noun = "container",
            .nothingFound = "✗ No accessible containers found for this account",
            .list = listAzure};
}

InteractiveSignIn driveSignIn() {
    // The refresh token is what marks the account as connected, because an access token expires
    // and can be renewed with it. These keys are filled by the sign-in and are not among the
    // fields the user types.
    return {.keys = {"accessToken", "refreshToken", "expiresAt", "email"},
            .connectedKey = "refreshToken",
            .accountKey = "email",
            .connectLabel = "Connect Google Drive",
            .connectedLabel = "Google Drive connected",
            .saveRefusal = "Connect your Google Drive account first.",
            .unattendedRefusal = "Google Drive requires interactive OAuth and cannot be used in batch mode. "
                                 "Use S3, GCS, Azure, or SFTP instead",
            .signIn = signInToDrive};
}

std::vector<CloudProviderInfo> makeTable() {
    // Designated initializers must follow the declaration order of CloudProviderInfo, and a member
    // left out keeps its default. So SFTP, for one, names neither browse nor signIn, and Drive
    // alone turns folderUploads off, which runUploadStep checks before it starts a run.
    return {
        {.type = P::s3,
         .label = "AWS S3",
         .shortName = "S3",
         .fields = s3Fields(),
         .build = buildS3,
         .notConfiguredMessage = "S3 credentials not configured",
         .browse = s3Browse(),
         .accessPolicy = s3GuidePolicy()},
        {.type = P::gcs,
         .label = "Google Cloud",
         .shortName = "GCS",
         .fields = gcsFields(),
         .build = buildGcs,
         .notConfiguredMessage = "GCS credentials not configured",
         .browse = gcsBrowse()},
        {.type = P::azure,
         .label = "Azure Blob",
         .shortName = "AZ",
         .fields = azureFields(),
         .build = buildAzure,
         .notConfiguredMessage = "Azure credentials not configured",
         .browse = azureBrowse()},
        {.type = P::sftp,
         .label = "SFTP / SSH",
         .shortName = "SFTP",
         .fields = sftpFields(),
         .build = buildSftp,
         .notConfiguredMessage = "SFTP credentials not configured"},
        {.type = P::gdrive,
         .label = "Google Drive",
         .shortName = "Drive",
         .fields = driveFields(),
         .build = buildDrive,
         .notConfiguredMessage = "Google Drive not connected.",
         .signIn = driveSignIn(),
         .folderUploads = false},
    };
}

}  // namespace

const std::vector<CloudProviderInfo>& cloudProviders() {
    // Built on the first call and kept until the program ends, so references to rows handed out by
    // cloudProvider stay valid. The language lets only one thread build it while others wait.
    static const std::vector<CloudProviderInfo> table = makeTable();
    return table;
}

const CloudProviderInfo& cloudProvider(CloudProviderType type) {
    for (const CloudProviderInfo& row : cloudProviders())
        if (row.type == type) return row;
    // Reached when an enum value has no row in makeTable; label, the field list and the builder
    // all fail this way, so a new provider needs its row first.
    throw Exception(QStringLiteral("Unknown cloud provider ") + enumName(type));
}

QString label(CloudProviderType type) { return cloudProvider(type).label; }

std::vector<CredentialField> credentialFieldsFor(CloudProviderType type) { return cloudProvider(type).fields; }

std::shared_ptr<CloudUploader> uploaderForCredentials(CloudProviderType type, const CredentialMap& credentials,
                                                      const UploaderOptions& options) {
    return cloudProvider(type).build(credentials, options);
}

std::optional<QString> CloudProviderInfo::fieldProblem(const QString& key, const QString& value) const {
    // None for an unknown key as well as for a field without a check. In the S3 row only endpoint
    // has one, so any value of bucket gives none here.
    for (const CredentialField& f : fields)
        if (f.key == key && f.problem) return f.problem(value);
    return std::nullopt;
}

QString folderUploadRefusal(CloudProviderType type) {
    return QStringLiteral("Folder upload is not supported for ") + label(type) +
           QStringLiteral(". Compress the folder first and upload the archive.");
}

}  // namespace fenwa
