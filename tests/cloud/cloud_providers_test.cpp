// The provider table: one row per provider in declared order, the credential forms, and the
// dispatch of unsaved values to each provider's builder.
#include "cloud/accounts/cloud_providers.h"
#include "cloud/providers/azure/azure_blob_uploader.h"
#include "cloud/providers/drive/google_drive_uploader.h"
#include "cloud/providers/gcs/gcs_uploader.h"
#include "cloud/providers/s3/s3_policy.h"
#include "cloud/providers/s3/s3_uploader.h"
#include "cloud/providers/sftp/sftp_uploader.h"
#include "core/errors.h"
#include "print_qstring.h"

#include <gtest/gtest.h>

using namespace fenwa;

namespace {

// Pins down the table that describes each cloud provider: its credential inputs, its builder and
// the columns that screens and runs read. Rows are reached by type through cloudProvider, and the
// helpers reduce them to a list of keys, a single field or a builder's error text. The expected
// values are written out here and not derived from the table, so adding, removing or reordering a
// provider or an input means changing these lists as well. Where one column refers to another,
// such as a browse key naming an input, the tests also check that the two agree.
QStringList keysOf(CloudProviderType type) {
    QStringList keys;
    for (const CredentialField& f : credentialFieldsFor(type)) keys << f.key;
    return keys;
}

// Searches the table's own row and not the list credentialFieldsFor makes, so the returned
// reference stays valid after the call. An unknown key throws with its name and fails the test.
const CredentialField& fieldOf(CloudProviderType type, const QString& key) {
    for (const CredentialField& f : cloudProvider(type).fields)
        if (f.key == key) return f;
    throw std::runtime_error("no field " + key.toStdString());
}

// Turns a builder's refusal into text and success into an empty string. The uploader itself is
// dropped, since only the exception matters.
QString buildError(CloudProviderType type, const CredentialMap& creds) {
    try {
        uploaderForCredentials(type, creds);
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return {};
}

}  // namespace

TEST(CloudProviders, OneRowPerProviderInDeclaredOrder) {
    const auto& rows = cloudProviders();
    // ASSERT and not EXPECT: the loop indexes the enum's values by row number and would run past
    // their end if there were more rows.
    ASSERT_EQ(rows.size(), allValues<CloudProviderType>().size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].type, allValues<CloudProviderType>()[i]);
        // Compares addresses, not contents: the lookup must hand out the table's own row, and row
        // i must be the one found for its type, so a second row for a type fails.
        EXPECT_EQ(&cloudProvider(rows[i].type), &rows[i]);
        EXPECT_TRUE(rows[i].build);
    }
    // The third column is the storage key; with a changed one, data saved under the old name would
    // no longer be found.
    const std::vector<std::tuple<CloudProviderType, QString, QString, QString>> facts = {
        {CloudProviderType::s3, "AWS S3", "s3", "S3 credentials not configured"},
        {CloudProviderType::gcs, "Google Cloud", "gcs", "GCS credentials not configured"},
        {CloudProviderType::azure, "Azure Blob", "azure", "Azure credentials not configured"},
        {CloudProviderType::sftp, "SFTP / SSH", "sftp", "SFTP credentials not configured"},
        {CloudProviderType::gdrive, "Google Drive", "gdrive", "Google Drive not connected."},
    };
    for (const auto& [type, text, key, missing] : facts) {
        EXPECT_EQ(label(type), text);
        EXPECT_EQ(cloudProvider(type).storageKey(), key);
        EXPECT_EQ(cloudProvider(type).notConfiguredMessage, missing);
    }
}

TEST(CloudProviders, CredentialFormsOfEveryProvider) {
    // QStringList compares in order, so these lines fix the sequence of the inputs as well as
    // their presence.
    EXPECT_EQ(keysOf(CloudProviderType::s3), QStringList({"endpoint", "accessKey", "secretKey", "region", "bucket", "storageClass"}));
    EXPECT_EQ(keysOf(CloudProviderType::gcs), QStringList({"bucket", "serviceAccountJson", "storageClass"}));
    EXPECT_EQ(keysOf(CloudProviderType::azure), QStringList({"account", "container", "sasToken", "accessTier"}));
    EXPECT_EQ(keysOf(CloudProviderType::sftp), QStringList({"host", "port", "username", "password", "privateKeyPath"}));
    EXPECT_EQ(keysOf(CloudProviderType::gdrive), QStringList({"folderId"}));

    // Only what must stay hidden is secret; only the service-account JSON takes lines.
    QStringList secrets, multiline, required;
    // Walking all the rows catches a flag on a field that should not have it, not only one missing
    // where it is expected.
    for (const CloudProviderInfo& row : cloudProviders())
        for (const CredentialField& f : row.fields) {
            if (f.secret) secrets << row.storageKey() + "." + f.key;
            if (f.multiline) multiline << row.storageKey() + "." + f.key;
            if (f.required) required << row.storageKey() + "." + f.key;
        }
    EXPECT_EQ(secrets, QStringList({"s3.secretKey", "azure.sasToken", "sftp.password"}));
    EXPECT_EQ(multiline, QStringList({"gcs.serviceAccountJson"}));
    // SFTP needs a password or a private key path, and either will do, so neither is marked
    // required on its own. Drive is absent because its one input is optional.
    EXPECT_EQ(required, QStringList({"s3.accessKey", "s3.secretKey", "s3.region", "s3.bucket", "gcs.bucket",
                                     "gcs.serviceAccountJson", "azure.account", "azure.container", "azure.sasToken",
                                     "sftp.host", "sftp.username"}));

    const auto regions = *fieldOf(CloudProviderType::s3, "region").options;
    // The size, both ends and one entry between them guard the order without listing all the
    // regions: ca-west-1 must be the sixteenth, at index 15.
    EXPECT_EQ(regions.size(), 29);
    EXPECT_EQ(regions.first(), "us-east-1");
    EXPECT_EQ(regions.last(), "il-central-1");
    EXPECT_EQ(regions.indexOf("ca-west-1"), 15);
    EXPECT_EQ(fieldOf(CloudProviderType::s3, "storageClass").options->size(), 7);
    EXPECT_EQ(fieldOf(CloudProviderType::s3, "storageClass").options->last(), "DEEP_ARCHIVE");
    EXPECT_EQ(*fieldOf(CloudProviderType::gcs, "storageClass").options, QStringList({"STANDARD", "NEARLINE", "COLDLINE", "ARCHIVE"}));
    EXPECT_EQ(*fieldOf(CloudProviderType::azure, "accessTier").options, QStringList({"Hot", "Cool", "Cold", "Archive"}));
    // No options means no fixed choice: the names of a user's buckets come from browsing, not from
    // the table.
    EXPECT_FALSE(fieldOf(CloudProviderType::s3, "bucket").options.has_value());
    EXPECT_EQ(fieldOf(CloudProviderType::azure, "sasToken").hint, "?sv=2023-01-03&ss=b&...");
    EXPECT_EQ(fieldOf(CloudProviderType::sftp, "password").hint, "Leave blank to use private key");
    EXPECT_EQ(fieldOf(CloudProviderType::gdrive, "folderId").label, "Destination Folder ID (optional)");
    EXPECT_EQ(fieldOf(CloudProviderType::s3, "endpoint").label, "Endpoint (optional — MinIO / B2 / R2)");
    EXPECT_FALSE(fieldOf(CloudProviderType::s3, "endpoint").hint.isEmpty());

    // a new list on every call
    auto fields = credentialFieldsFor(CloudProviderType::sftp);
    fields.clear();
    EXPECT_EQ(credentialFieldsFor(CloudProviderType::sftp).size(), 5u);
}

TEST(CloudProviders, UnsavedValuesReachTheirProvidersBuilder) {
    const CredentialMap s3 = {{"accessKey", "AKIDEXAMPLE"}, {"secretKey", "s3cr3t"}, {"region", "eu-west-1"}, {"bucket", "reports"}};
    // dynamic_pointer_cast gives null for an uploader of another class, so a row wired to the
    // wrong provider's builder fails here, even if that builder accepts the values.
    EXPECT_TRUE(std::dynamic_pointer_cast<S3Uploader>(uploaderForCredentials(CloudProviderType::s3, s3)));
    const CredentialMap azure = {{"account", "acct"}, {"container", "archive"}, {"sasToken", "?sv=2023-01-03&sig=x"}};
    EXPECT_TRUE(std::dynamic_pointer_cast<AzureBlobUploader>(uploaderForCredentials(CloudProviderType::azure, azure)));

    // Drive never refuses values: a map without sign-in values fails at its first token
    EXPECT_TRUE(std::dynamic_pointer_cast<GoogleDriveUploader>(uploaderForCredentials(CloudProviderType::gdrive, {})));
    // Neither a port nor a key path is given, and the builder must accept the values without them.
    EXPECT_TRUE(std::dynamic_pointer_cast<SftpUploader>(
        uploaderForCredentials(CloudProviderType::sftp, {{"host", "h"}, {"username", "u"}, {"password", "p"}})));

    // each builder's own sentence passes through unchanged
    EXPECT_EQ(buildError(CloudProviderType::s3, {}), "Exception: S3: Access Key is required");
    // Only the start of the text is fixed for GCS; the streamed value shows the whole sentence if
    // the check fails.
    EXPECT_TRUE(buildError(CloudProviderType::gcs, {}).startsWith("Exception: ")) << buildError(CloudProviderType::gcs, {}).toStdString();
}

// The columns the screens and the runs read instead of branching on the provider: the field that
// browses, the browser sign-in (which keeps a provider out of batches), folder uploads and the
// guide's access policy. Every key a column names is one of the row's own inputs, or for the
// sign-in one of its own values.
TEST(CloudProviders, ColumnsTheScreensAndRunsRead) {
    using P = CloudProviderType;
    struct Row {
        P type;
        QString browseKey;  // empty: no browse button
        // Empty for a provider without a follow-up. S3 has one, since the chosen bucket decides
        // the region.
        QString followUpKey;
        bool signIn;
        bool folderUploads;
    };
    const Row rows[] = {
        {P::s3, "bucket", "region", false, true},  {P::gcs, "bucket", "", false, true},
        {P::azure, "container", "", false, true}, {P::sftp, "", "", false, true},
        {P::gdrive, "", "", true, false},
    };
    for (const Row& r : rows) {
        // All rows run through the same checks, so without the provider's name a failure would not
        // tell which row is wrong.
        SCOPED_TRACE(enumName(r.type).toStdString());
        const CloudProviderInfo& row = cloudProvider(r.type);
        const QStringList keys = keysOf(r.type);
        // browse can be absent, as it is for SFTP and Drive, so it is tested before its key is
        // read and an absent one compares as empty text.
        EXPECT_EQ(row.browse ? row.browse->key : QString(), r.browseKey);
        if (row.browse) {
            EXPECT_TRUE(keys.contains(row.browse->key));
            // The loop below passes on an empty list, so that case needs a check of its own.
            EXPECT_FALSE(row.browse->readyKeys.isEmpty());
            for (const QString& k : row.browse->readyKeys) EXPECT_TRUE(keys.contains(k)) << k.toStdString();
            EXPECT_TRUE(row.browse->list);
            EXPECT_EQ(row.browse->followUpKey, r.followUpKey);
            // The function and its key go together: S3 has both, GCS and Azure neither. One
            // without the other fails here.
            EXPECT_EQ(row.browse->followUp != nullptr, !r.followUpKey.isEmpty());
            if (row.browse->followUp) EXPECT_TRUE(keys.contains(row.browse->followUpKey));
        }
        EXPECT_EQ(row.needsInteractiveSignIn(), r.signIn);
        if (row.signIn) {
            // Sign-in values come from the browser and not from typing, so none may show up among
            // the inputs. The connected and account keys must in turn be among these values, or
            // the row would point at something the sign-in doesn't list.
            for (const QString& k : row.signIn->keys) EXPECT_FALSE(keys.contains(k)) << k.toStdString();
            EXPECT_TRUE(row.signIn->keys.contains(row.signIn->connectedKey));
            EXPECT_TRUE(row.signIn->keys.contains(row.signIn->accountKey));
            EXPECT_TRUE(row.signIn->signIn);
        }
        EXPECT_EQ(row.folderUploads, r.folderUploads);
        // Providers other than S3 must have no policy; a null and an empty QString compare equal,
        // so either form passes.
        EXPECT_EQ(row.accessPolicy, r.type == P::s3 ? s3GuidePolicy() : QString());
    }
    EXPECT_EQ(cloudProvider(P::gdrive).signIn->keys, QStringList({"accessToken", "refreshToken", "expiresAt", "email"}));
    // Goes with Drive's false in the folderUploads column, and tells the user what to do instead.
    EXPECT_EQ(folderUploadRefusal(P::gdrive),
              "Folder upload is not supported for Google Drive. Compress the folder first and upload the archive.");
}
