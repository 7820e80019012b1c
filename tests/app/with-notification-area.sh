#!/usr/bin/env bash
# Runs a command on a virtual X display that has a notification area (the wmsystemtray dock
# owns the system-tray selection), with Qt on that display. Exits 77 (skipped) when Xvfb or
# wmsystemtray is not installed. Usage: with-notification-area.sh COMMAND [ARGS...]
set -u
for tool in Xvfb wmsystemtray xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 77; }
done
work=$(mktemp -d)
xvfb_pid=
tray_pid=
cleanup() {
  [[ -n $tray_pid ]] && kill "$tray_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and tells its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

wmsystemtray --non-wmaker -v >"$work/tray.log" 2>&1 &
tray_pid=$!
for _ in $(seq 100); do grep -q 'now the system tray' "$work/tray.log" && break; sleep 0.05; done
grep -q 'now the system tray' "$work/tray.log" || { echo "no notification area" >&2; cat "$work/tray.log" >&2; exit 1; }

# No session bus: Qt uses the X11 notification area.
VEMORRA_EXPECT_NOTIFICATION_AREA=1 QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled: "$@"
