#!/usr/bin/env python3
"""Helper for the S3 peers, moto and MinIO (plain HTTP endpoint given first).

  setup ENDPOINT              moto: creates user, key, policy and buckets, then turns on signature
                              checks; prints {"accessKey", "secretKey"}
  buckets ENDPOINT AK SK NAME...     creates the buckets
  object ENDPOINT AK SK BUCKET KEY   prints {"size", "sha256"} of a stored object (or {"missing": true})
  uploads ENDPOINT AK SK BUCKET [KEY]  prints the number of unfinished multipart uploads (of KEY)
  upload-ids ENDPOINT AK SK BUCKET KEY  prints the ids of the unfinished multipart uploads of KEY
  initiate ENDPOINT AK SK BUCKET KEY    starts a multipart upload of KEY, as another client; prints its id
  abort ENDPOINT AK SK BUCKET KEY ID    aborts that upload
  user ENDPOINT AK SK NAME POLICYFILE   moto: a user with the policy of the file; prints {"accessKey", "secretKey"}
  fetch ENDPOINT AK SK BUCKET PREFIX DIR  saves every object under PREFIX into DIR (by its last key
                              segment); prints the list of keys"""
import hashlib
import json
import os
import sys
import urllib.request

import boto3
from botocore.config import Config

# The setup user also makes the users of policy tests once signatures are checked.
POLICY = json.dumps({"Version": "2012-10-17",
                     "Statement": [{"Effect": "Allow", "Action": ["s3:*", "iam:*"], "Resource": "*"}]})


def client(service, endpoint, ak="test", sk="test", region="us-east-1"):
    return boto3.client(service, endpoint_url=endpoint, aws_access_key_id=ak, aws_secret_access_key=sk,
                        region_name=region, config=Config(s3={"addressing_style": "path"}))


def main():
    cmd, endpoint = sys.argv[1], sys.argv[2]
    if cmd == "setup":
        iam = client("iam", endpoint)
        iam.create_user(UserName="fenwa")
        iam.put_user_policy(UserName="fenwa", PolicyName="all", PolicyDocument=POLICY)
        key = iam.create_access_key(UserName="fenwa")["AccessKey"]
        s3 = client("s3", endpoint)
        s3.create_bucket(Bucket="fenwa-uploads")
        s3.create_bucket(Bucket="fenwa.dotted")
        s3.create_bucket(Bucket="fenwa-eu", CreateBucketConfiguration={"LocationConstraint": "eu-west-1"})
        urllib.request.urlopen(urllib.request.Request(endpoint + "/moto-api/reset-auth", data=b"0", method="POST",
                                                      headers={"Content-Type": "text/plain"}))
        print(json.dumps({"accessKey": key["AccessKeyId"], "secretKey": key["SecretAccessKey"]}))
        return
    ak, sk, bucket = sys.argv[3], sys.argv[4], sys.argv[5]
    if cmd == "user":
        iam = client("iam", endpoint, ak, sk)
        name = sys.argv[5]
        iam.create_user(UserName=name)
        with open(sys.argv[6], encoding="utf-8") as f:
            iam.put_user_policy(UserName=name, PolicyName="given", PolicyDocument=f.read())
        key = iam.create_access_key(UserName=name)["AccessKey"]
        print(json.dumps({"accessKey": key["AccessKeyId"], "secretKey": key["SecretAccessKey"]}))
        return
    s3 = client("s3", endpoint, ak, sk)
    if cmd == "buckets":
        for name in sys.argv[5:]:
            s3.create_bucket(Bucket=name)
    elif cmd == "object":
        try:
            body = s3.get_object(Bucket=bucket, Key=sys.argv[6])["Body"].read()
        except s3.exceptions.NoSuchKey:
            print(json.dumps({"missing": True}))
            return
        print(json.dumps({"size": len(body), "sha256": hashlib.sha256(body).hexdigest()}))
    elif cmd == "fetch":
        prefix, folder = sys.argv[6], sys.argv[7]
        keys = []
        for page in s3.get_paginator("list_objects_v2").paginate(Bucket=bucket, Prefix=prefix):
            keys += [o["Key"] for o in page.get("Contents", [])]
        for key in keys:
            body = s3.get_object(Bucket=bucket, Key=key)["Body"].read()
            with open(os.path.join(folder, key.rsplit("/", 1)[-1]), "wb") as f:
                f.write(body)
        print(json.dumps(keys))
    elif cmd == "upload-ids":
        listed = s3.list_multipart_uploads(Bucket=bucket, Prefix=sys.argv[6]).get("Uploads", [])
        print(json.dumps([u["UploadId"] for u in listed if u["Key"] == sys.argv[6]]))
    elif cmd == "initiate":
        print(s3.create_multipart_upload(Bucket=bucket, Key=sys.argv[6])["UploadId"])
    elif cmd == "abort":
        s3.abort_multipart_upload(Bucket=bucket, Key=sys.argv[6], UploadId=sys.argv[7])
    elif cmd == "uploads":
        key = sys.argv[6] if len(sys.argv) > 6 else None
        listed = s3.list_multipart_uploads(Bucket=bucket, **({"Prefix": key} if key else {})).get("Uploads", [])
        print(len([u for u in listed if key is None or u["Key"] == key]))


if __name__ == "__main__":
    main()
