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
// The bucket's region, or none when the lookup failed (no answer, a refusal, an answer that names
// no location), so a failure is never taken for "us-east-1". Never throws.
QCoro::Task<std::optional<QString>> detectS3BucketRegion(QString accessKey, QString bucket, QString secretKey);
// Region named by a GetBucketLocation answer: an empty location is "us-east-1", "EU" the legacy
// name of eu-west-1; none when the body holds no location.
std::optional<QString> regionFromLocationBody(const QString& body);

}  // namespace fenwa
