#pragma once

#include <QString>

namespace fenwa {

// The IAM policy of the S3 set-up guide: every action the application calls and no other, for a
// bucket named YOUR_BUCKET_NAME. Listing buckets (Browse) needs the account-wide s3:ListAllMyBuckets;
// the connection test (HEAD bucket) s3:ListBucket; the region lookup s3:GetBucketLocation; the
// clean-up of an initiation whose answer was lost s3:ListBucketMultipartUploads; uploads s3:PutObject;
// the check of a completed upload (HEAD object) s3:GetObject; the abort of a failed multipart upload
// s3:AbortMultipartUpload. Two-space JSON, as a pretty-printer writes it.
const QString& s3GuidePolicy();

}  // namespace fenwa
