#!/usr/bin/python3
"""The browser of the Drive journey (installed as xdg-open): opens the consent page of the loopback
Drive, follows its navigation to the decision, and delivers the redirect to the application's
loopback listener, as a user pressing Allow would.

  consent_browser.py --ca CA.pem --log FILE URL"""
import argparse
import re
import ssl
import sys
import urllib.error
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ca", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("url")
    args = parser.parse_args()
    with open(args.log, "a") as log:
        log.write("open " + args.url.split("?")[0] + "\n")
        context = ssl.create_default_context(cafile=args.ca)
        opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context), NoRedirect)
        page = opener.open(args.url, timeout=30).read().decode()
        step = re.search(r'location\.replace\("([^"]+)"\)', page)
        if not step:
            log.write("no navigation on the consent page\n")
            return 1
        origin = re.match(r"https://[^/]+", args.url).group(0)
        try:
            opener.open(origin + step.group(1).replace("\\u0026", "&"), timeout=30)
            log.write("no redirect from the decision\n")
            return 1
        except urllib.error.HTTPError as e:
            target = e.headers.get("Location")
        log.write("redirect " + target.split("?")[0] + "\n")
        with urllib.request.urlopen(target, timeout=30) as r:
            log.write(f"loopback {r.status}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
