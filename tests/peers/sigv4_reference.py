#!/usr/bin/env python3
"""Independent Signature Version 4 reference: botocore's S3 signer.

Reads a JSON list of cases on stdin, each {method, host, rawPath (not encoded), query (list of
[name, value], not encoded), headers {name: value}, accessKey, secretKey, region, amzDate}; prints a
JSON list of {path, canonicalRequest, authorization}. Paths and queries are encoded here, with
urllib, independently of the code under test."""
import json
import sys
from urllib.parse import quote

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials


def sign(case):
    path = quote(case["rawPath"].encode("utf-8"), safe="/~")
    query = "&".join(quote(n, safe="-_.~") + "=" + quote(v, safe="-_.~") for n, v in case["query"])
    url = "https://" + case["host"] + path
    if query:
        url += "?" + query
    request = AWSRequest(method=case["method"], url=url, headers=dict(case["headers"]))
    auth = S3SigV4Auth(Credentials(case["accessKey"], case["secretKey"]), "s3", case["region"])
    request.context["timestamp"] = case["amzDate"]
    canonical = auth.canonical_request(request)
    string_to_sign = auth.string_to_sign(request, canonical)
    signature = auth.signature(string_to_sign, request)
    headers = auth.signed_headers(auth.headers_to_sign(request))
    scope = "/".join([case["amzDate"][0:8], case["region"], "s3", "aws4_request"])
    authorization = "AWS4-HMAC-SHA256 Credential=%s/%s, SignedHeaders=%s, Signature=%s" % (
        case["accessKey"], scope, headers, signature)
    return {"path": path, "canonicalRequest": canonical, "authorization": authorization}


if __name__ == "__main__":
    print(json.dumps([sign(c) for c in json.load(sys.stdin)]))
