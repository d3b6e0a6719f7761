#!/usr/bin/python3
"""Updates and the deployment file: with an update feed (a local appcast) the check at start finds
a newer version, the Settings page's "vX is available" line opens the update dialog and Download
opens the download in the browser. Without a deployment file, "Check for updates" and "Report" say
that nothing is configured and open nothing."""

import http.server
import os
import stat
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402

DOWNLOAD = "https://dl.example.com/fenwa_99.0.0_amd64.deb"
APPCAST = f"""<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <item>
      <title>Version 99.0.0</title>
      <sparkle:shortVersionString>99.0.0</sparkle:shortVersionString>
      <enclosure url="{DOWNLOAD}" type="application/octet-stream"/>
    </item>
  </channel>
</rss>
""".encode()
DEPLOYMENT_KEYS = ["UPDATE_FEED_URL", "UPDATE_DOWNLOAD_HOSTS", "SUPPORT_EMAIL", "REMOTE_CONFIG_URL",
                   "REMOTE_CONFIG_PROJECT", "REMOTE_CONFIG_APP_ID", "REMOTE_CONFIG_API_KEY", "CHANGELOG_URL"]


class Feed(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200 if self.path == "/appcast.xml" else 404)
        self.send_header("Content-Type", "application/rss+xml")
        self.send_header("Content-Length", str(len(APPCAST)))
        self.end_headers()
        self.wfile.write(APPCAST)

    def log_message(self, *args):
        pass


def fake_browser(j):
    """Qt opens links with the first xdg-open on PATH: this one writes each address to a log."""
    bin_dir = os.path.join(j.home, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    log = os.path.join(j.out_dir, "browser.log")
    open(log, "w").close()
    browser = os.path.join(bin_dir, "xdg-open")
    with open(browser, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> {log}\n")
    os.chmod(browser, os.stat(browser).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    j.env["PATH"] = bin_dir + os.pathsep + j.env.get("PATH", "/usr/bin:/bin")
    return log


def opened(log):
    with open(log, encoding="utf-8") as f:
        return f.read().split()


def settings_page(j):
    j.key("ctrl+comma")
    j.find("push button", "Check for updates")


def main(j):
    browser_log = fake_browser(j)
    for key in DEPLOYMENT_KEYS:
        j.env.pop("FENWA_" + key, None)
    j.plant_preferences({"fenwa_terms_version": 2})

    # An installation with a feed: the check at start finds 99.0.0.
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Feed)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    j.env["FENWA_UPDATE_FEED_URL"] = f"http://127.0.0.1:{server.server_port}/appcast.xml"
    j.env["FENWA_UPDATE_DOWNLOAD_HOSTS"] = "dl.example.com"
    j.launch()
    settings_page(j)
    line = j.find("push button", "v99.0.0 is available", timeout=20)
    j.screenshot("update-available")
    j.press(line)
    dialog = j.find("dialog", "Fenwa 99.0.0 is available")
    j.find("label", "Fenwa 99.0.0 is available", within=dialog)
    j.screenshot("update-dialog")
    j.press(j.find("push button", "Download", within=dialog))
    j.wait_for("the download opened in the browser", lambda: opened(browser_log) == [DOWNLOAD])
    j.wait_gone("dialog", "Fenwa 99.0.0 is available")
    j.quit()
    server.shutdown()

    # Without a deployment file: the check and Report say that nothing is configured.
    del j.env["FENWA_UPDATE_FEED_URL"], j.env["FENWA_UPDATE_DOWNLOAD_HOSTS"]
    j.launch()
    settings_page(j)
    j.press("push button", "Check for updates")
    j.find("label", "No update feed is configured for this installation")
    j.press("push button", "Report")
    j.find("label", "No feedback page or support address is configured for this installation.")
    j.screenshot("nothing-configured")
    time.sleep(1)  # a browser or mail program would have been started by now
    if opened(browser_log) != [DOWNLOAD]:
        raise JourneyFailure(f"an unconfigured Report opened {opened(browser_log)[1:]}")
    j.quit()


if __name__ == "__main__":
    run_journey("updates", main)
