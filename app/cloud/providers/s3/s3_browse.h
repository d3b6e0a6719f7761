#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace fenwa {

// The global host of the public S3 service.
inline constexpr char kS3GlobalHost[] = "s3.amazonaws.com";

// Names of the buckets the key can see, in the order of the answer.
QCoro::Task<QStringList> listS3Buckets(QString accessKey, std::optional<QString> endpoint, QString secretKey);
// The bucket's region; "us-east-1" on any failure. Never throws.
QCoro::Task<QString> detectS3BucketRegion(QString accessKey, QString bucket, QString secretKey);
// Region named by a GetBucketLocation answer ("EU" is the legacy name of eu-west-1).
QString regionFromLocationBody(const QString& body);

}  // namespace fenwa
