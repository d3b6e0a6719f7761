#!/usr/bin/env bash
# Credential profiles and the cloud state in a fresh HOME: once against gnome-keyring in a private
# D-Bus session, once with no Secret Service reachable at all.
set -euo pipefail
bin=$FENWA_BUILD_DIR/test_cloud_store_peer
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
dbus-run-session -- bash -c '
  set -e
  printf "fenwa-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  gnome-keyring-daemon --start --components=secrets >/dev/null
  "$0" --gtest_filter=CloudStoreTest.*
' "$bin" 2> >(grep -v "fd limit" >&2)
DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-bus "$bin" --gtest_filter=NoKeyringTest.*
