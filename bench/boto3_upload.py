#!/usr/bin/env python3
"""Uploads one file to S3 with boto3 at the protocol settings of our uploader: 8 MiB parts, one
request at a time on the calling thread, unsigned payload, no checksums, no "Expect: 100-continue".
Run by bench/cloud_bench.sh.

  boto3_upload.py ENDPOINT CA_PEM ACCESS_KEY SECRET_KEY BUCKET KEY FILE"""
import sys

import boto3
from boto3.s3.transfer import TransferConfig
from botocore.config import Config
from botocore.handlers import add_expect_header

MIB = 1 << 20


def main():
    endpoint, ca, ak, sk, bucket, key, path = sys.argv[1:8]
    config = Config(s3={"addressing_style": "path", "payload_signing_enabled": False},
                    request_checksum_calculation="when_required", response_checksum_validation="when_required",
                    retries={"max_attempts": 3, "mode": "standard"})
    s3 = boto3.client("s3", endpoint_url=endpoint, verify=ca if endpoint.startswith("https") else None,
                      aws_access_key_id=ak, aws_secret_access_key=sk, region_name="us-east-1", config=config)
    s3.meta.events.unregister("before-call.s3", add_expect_header)
    transfer = TransferConfig(multipart_threshold=100 * MIB, multipart_chunksize=8 * MIB, max_concurrency=1,
                              use_threads=False)
    s3.upload_file(path, bucket, key, Config=transfer)


if __name__ == "__main__":
    main()
