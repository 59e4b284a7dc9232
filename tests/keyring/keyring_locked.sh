#!/bin/sh
# Runs the locked-keyring test on a private bus with its own unlocked gnome-keyring, no display
# (so an unlock prompt fails at once instead of waiting) and a throw-away home.
set -e
test_binary=$1
home=$(mktemp -d /tmp/molvara-locked-XXXXXX)
trap 'rm -rf "$home"' EXIT
env -u DISPLAY HOME="$home" dbus-run-session -- sh -c '
  printf %s locked-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  for i in $(seq 1 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.05
  done
  exec "$0"' "$test_binary"
