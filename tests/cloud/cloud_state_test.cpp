// The cloud state record and the notifier's selection and upload-status operations.
#include "cloud/accounts/cloud_notifier.h"
#include "core/preferences.h"
#include "model/settings_notifiers.h"
#include "app_data_home.h"
#include "await.h"
#include "print_qstring.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fenwa;

namespace {

CloudProfile profile(const QString& id, bool isDefault = false) {
    CloudProfile p;
    p.id = id;
    p.name = "Name " + id;
    p.isDefault = isDefault;
    return p;
}

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

}  // namespace

TEST(CloudState, ClearFlagsWinOverValuesAndKeepTheRest) {
    const CloudState s = CloudState{}.copyWith({.selectedProvider = CloudProviderType::azure,
                                                .sourcePath = QString("/data/in"),
                                                .remotePath = QString("in/"),
                                                .result = UploadResult{"in/", 10, {}, 2},
                                                .errorMessage = QString("boom"),
                                                .sourceIsFolder = true,
                                                .fileCount = 4,
                                                .filesDone = 3});
    const CloudState cleared = s.copyWith({.sourcePath = QString("/other"),
                                           .errorMessage = QString("again"),
                                           .fileCount = 9,
                                           .clearSource = true,
                                           .clearResult = true,
                                           .clearError = true});
    EXPECT_FALSE(cleared.sourcePath.has_value());
    EXPECT_FALSE(cleared.sourceIsFolder);
    EXPECT_EQ(cleared.fileCount, 0);
    EXPECT_EQ(cleared.filesDone, 0);
    EXPECT_FALSE(cleared.result.has_value());
    EXPECT_FALSE(cleared.errorMessage.has_value());
    EXPECT_EQ(cleared.selectedProvider, CloudProviderType::azure);
    EXPECT_EQ(cleared.remotePath, "in/");

    // none keeps a field: an empty text is a value, not none
    const CloudState kept = s.copyWith({.remotePath = QString()});
    EXPECT_EQ(kept.remotePath, "");
    EXPECT_EQ(kept.errorMessage, "boom");
}

TEST(CloudState, VerifiedProfileOfTheSelectedProvider) {
    CloudProfile verified = profile("v");
    verified.verifiedAt = 1736940611052000;
    CloudState s;
    s.profilesByProvider = {{CloudProviderType::sftp, {profile("a"), verified}}, {CloudProviderType::s3, {profile("b")}}};
    EXPECT_FALSE(s.hasVerifiedProfile());
    EXPECT_TRUE(s.copyWith({.selectedProvider = CloudProviderType::sftp}).hasVerifiedProfile());
    EXPECT_FALSE(s.copyWith({.selectedProvider = CloudProviderType::s3}).hasVerifiedProfile());
    EXPECT_FALSE(s.copyWith({.selectedProvider = CloudProviderType::gdrive}).hasVerifiedProfile());
}

struct CloudNotifierUpload : test::AppDirTest {
    ProviderContainer container;
    CloudNotifier& cloud = container.notifier(cloudNotifierProvider);
};

TEST_F(CloudNotifierUpload, SourceFolderCountsUploadableFilesAndResetKeepsTheSelection) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("photos");
    for (const char* name : {"a.csv", "deep/er/b.json", ".hidden", "__MACOSX/c.csv", ".git/config", "deep/.DS_Store"})
        touch(QDir(folder).filePath(name));

    cloud.selectProvider(CloudProviderType::s3);
    cloud.setSource(folder);
    EXPECT_EQ(cloud.state().sourcePath, folder);
    EXPECT_TRUE(cloud.state().sourceIsFolder);
    EXPECT_EQ(cloud.state().remotePath, "photos/");
    // ".git/config" is under a hidden folder but is not hidden itself
    EXPECT_EQ(cloud.state().fileCount, 3);
    EXPECT_FALSE(cloud.state().errorMessage.has_value());

    cloud.onUploadProgress(0.25);
    cloud.onUploadFileCount(1, 3);
    EXPECT_EQ(cloud.state().status, CloudUploadState::uploading);
    EXPECT_DOUBLE_EQ(cloud.state().progress, 0.25);
    EXPECT_EQ(cloud.state().filesDone, 1);

    cloud.resetUpload();
    const CloudState& s = cloud.state();
    EXPECT_FALSE(s.sourcePath.has_value());
    EXPECT_FALSE(s.sourceIsFolder);
    EXPECT_EQ(s.fileCount, 0);
    EXPECT_EQ(s.filesDone, 0);
    EXPECT_EQ(s.remotePath, "");
    EXPECT_EQ(s.progress, 0.0);
    EXPECT_EQ(s.status, CloudUploadState::idle);
    EXPECT_EQ(s.selectedProvider, CloudProviderType::s3);

    const QString file = QDir(folder).filePath("a.csv");
    cloud.setSource(file);
    EXPECT_EQ(cloud.state().remotePath, "a.csv");
    EXPECT_FALSE(cloud.state().sourceIsFolder);
    EXPECT_EQ(cloud.state().fileCount, 0);
}

