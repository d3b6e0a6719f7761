#!/usr/bin/env python3
"""Helper for the Azurite peer; SAS tokens are made here with the Azure SDK, independently of the
code under test. The first argument after the command is Azurite's plain blob endpoint.

  setup ENDPOINT                     creates the container "fenwa-uploads"
  sas ENDPOINT CONTAINER KIND        prints a container SAS: KIND is full, readonly, expired or forged
  account-sas ENDPOINT KIND          prints an account SAS: KIND is list, nolist, or upload (the
                                     permissions a user is told to give: read, write, list, add, create)
  object ENDPOINT CONTAINER NAME     prints {"size", "sha256"} of a blob (or {"missing": true})"""
import datetime
import hashlib
import json
import sys

from azure.core.exceptions import ResourceNotFoundError
from azure.storage.blob import (AccountSasPermissions, BlobServiceClient, ContainerSasPermissions, ResourceTypes,
                                generate_account_sas, generate_container_sas)

ACCOUNT = "devstoreaccount1"
KEY = "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw=="


def service(endpoint):
    return BlobServiceClient(account_url=endpoint + "/" + ACCOUNT, credential={"account_name": ACCOUNT, "account_key": KEY})


def main():
    cmd, endpoint = sys.argv[1], sys.argv[2]
    now = datetime.datetime.now(datetime.timezone.utc)
    if cmd == "setup":
        service(endpoint).create_container("fenwa-uploads")
    elif cmd == "sas":
        container, kind = sys.argv[3], sys.argv[4]
        perms = ContainerSasPermissions(read=True, list=True) if kind == "readonly" else \
            ContainerSasPermissions(read=True, add=True, create=True, write=True, list=True)
        expiry = now - datetime.timedelta(minutes=1) if kind == "expired" else now + datetime.timedelta(hours=2)
        token = generate_container_sas(ACCOUNT, container, account_key=KEY, permission=perms, expiry=expiry,
                                       start=now - datetime.timedelta(minutes=10))
        if kind == "forged":
            token = token.replace("sig=", "sig=AAAA")
        print(token)
    elif cmd == "account-sas":
        kind = sys.argv[3]
        perms = AccountSasPermissions(list=True, read=True) if kind == "list" else \
            AccountSasPermissions(read=True, write=True, list=True, add=True, create=True) if kind == "upload" else \
            AccountSasPermissions(read=True)
        print(generate_account_sas(ACCOUNT, KEY, ResourceTypes(service=True, container=True, object=True), perms,
                                   expiry=now + datetime.timedelta(hours=2)))
    elif cmd == "object":
        try:
            data = service(endpoint).get_blob_client(sys.argv[3], sys.argv[4]).download_blob().readall()
        except ResourceNotFoundError:
            print(json.dumps({"missing": True}))
            return
        print(json.dumps({"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}))


if __name__ == "__main__":
    main()
