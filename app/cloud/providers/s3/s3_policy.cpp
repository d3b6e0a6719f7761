#include "cloud/providers/s3/s3_policy.h"

namespace fenwa {

// The string is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QString& s3GuidePolicy() {
    static const QString text = QStringLiteral(
        "{\n"
        "  \"Version\": \"2012-10-17\",\n"
        "  \"Statement\": [\n"
        "    {\n"
        "      \"Effect\": \"Allow\",\n"
        "      \"Action\": [\n"
        "        \"s3:ListAllMyBuckets\"\n"
        "      ],\n"
        "      \"Resource\": \"*\"\n"
        "    },\n"
        "    {\n"
        "      \"Effect\": \"Allow\",\n"
        "      \"Action\": [\n"
        "        \"s3:ListBucket\",\n"
        "        \"s3:GetBucketLocation\",\n"
        "        \"s3:ListBucketMultipartUploads\"\n"
        "      ],\n"
        "      \"Resource\": \"arn:aws:s3:::YOUR_BUCKET_NAME\"\n"
        "    },\n"
        "    {\n"
        "      \"Effect\": \"Allow\",\n"
        "      \"Action\": [\n"
        "        \"s3:PutObject\",\n"
        "        \"s3:GetObject\",\n"
        "        \"s3:AbortMultipartUpload\"\n"
        "      ],\n"
        "      \"Resource\": \"arn:aws:s3:::YOUR_BUCKET_NAME/*\"\n"
        "    }\n"
        "  ]\n"
        "}");
    return text;
}

}  // namespace fenwa
