#!/usr/bin/env bash
# Window, tray and quit behaviour of fenwa under a private X server with openbox and trayer:
# the window maps only at the first frame, already at its size, centred and titled; "--hidden" stays in the tray when there is one and
# shows the window when there is none or when the terms wait to be accepted; a tray click shows it; minimising hides it to the tray
# (and only minimises without a tray); closing quits with 0, or asks "Quit Fenwa?" while an
# operation runs; the tray menu quits; a second start brings the first window forward and ends.
# Screenshots go to $FENWA_SCREENSHOT_DIR when it is set.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  unset QT_QPA_PLATFORM
  exec xvfb-run -a -s "-noreset -screen 0 1600x1000x24" "$0" --inside
fi

build=$FENWA_BUILD_DIR
here=$(cd "$(dirname "$0")" && pwd)
shots=${FENWA_SCREENSHOT_DIR:-}
work=$(mktemp -d)
pids=()
cleanup() {
  # Only processes still ours: the number of one that has ended may already be another's.
  for p in "${pids[@]}"; do
    [ "$(ps -o ppid= -p "$p" 2>/dev/null | tr -d ' ')" = "$$" ] && kill "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -n "$shots" ] && import -window root "$shots/failure.png" || true; exit 1; }
shot() { if [ -n "$shots" ]; then sleep 0.3; import -window root "$shots/$1.png"; fi; }

openbox >/dev/null 2>&1 & pids+=($!)

# The system tray is there while a client owns its selection.
tray_owned() {
  python3 -c '
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)) else 1)'
}
tray_gone() { ! tray_owned; }
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q WINDOW; }

tray_pid=
start_tray() {
  trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
    --transparent false >/dev/null 2>&1 & tray_pid=$!; pids+=($tray_pid)
  wait_for 30 tray_owned || fail "the tray did not start"
}
stop_tray() {
  kill "$tray_pid" 2>/dev/null || true; wait "$tray_pid" 2>/dev/null || true
  wait_for 30 tray_gone || fail "the tray did not end"
}

# A fresh user (HOME, data, runtime folder) per scenario, and fenwa installed with a given app.
fresh_user() {
  export HOME=$(mktemp -d -p "$work")
  export XDG_RUNTIME_DIR=$HOME/run XDG_DATA_HOME=$HOME/data XDG_CONFIG_HOME=$HOME/config
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  # Terms already accepted: the shell, which owns the window and tray listener, shows at once.
  mkdir -p "$XDG_DATA_HOME/fenwa" && echo '{"fenwa_terms_version": 2}' > "$XDG_DATA_HOME/fenwa/fenwa_preferences.json"
}
install_app() {  # install_app <app.so>: prints the install folder
  local dir; dir=$(mktemp -d -p "$work")
  cp "$build/fenwa" "$dir/"; ln -s "$build/libfenwa_engine.so" "$dir/"
  mkdir "$dir/data"; cp "$1" "$dir/data/app.so"; ln -s "$build/data/assets" "$dir/data/assets"
  echo "$dir"
}

# Visible windows of fenwa: the main window is the big one, the tray icon the small one.
find_window() {  # find_window main|tray
  local w g
  for w in $(xdotool search --onlyvisible --class fenwa 2>/dev/null); do
    g=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    if [ "$1" = main ] && [ "${g:-0}" -ge 500 ]; then echo "$w"; return 0; fi
    if [ "$1" = tray ] && [ "${g:-0}" -lt 100 ]; then echo "$w"; return 0; fi
  done
  return 1
}
wait_for() {  # wait_for <seconds> <command...>
  local until=$((SECONDS + $1)); shift
  while [ $SECONDS -lt $until ]; do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
main_hidden() { ! find_window main; }
is_iconic() { [ "$(wm_state "$1")" = Iconic ]; }
not_iconic() { [ "$(wm_state "$1")" != Iconic ]; }
# Asks the window manager to minimise until the predicate holds (a busy machine may drop the
# first request while the window is still being managed).
minimise() {  # minimise <window> <predicate...>
  local win=$1; shift
  local until=$((SECONDS + 20))
  while [ $SECONDS -lt $until ]; do
    xdotool windowminimize "$win" 2>/dev/null || true
    wait_for 3 "$@" && return 0
  done
  return 1
}
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
exited_with() {  # exited_with <pid> <seconds>: sets $code to the exit code or "running"
  local until=$((SECONDS + $2))
  code=running
  while [ $SECONDS -lt $until ]; do
    if ! kill -0 "$1" 2>/dev/null; then
      set +e; wait "$1"; code=$?; set -e
      return
    fi
    sleep 0.1
  done
}
start_fenwa() {  # start_fenwa <dir> [args...]: sets $fenwa_pid
  local dir=$1; shift
  "$dir/fenwa" "$@" >"$HOME/fenwa.log" 2>&1 & fenwa_pid=$!; pids+=($fenwa_pid)
}
# The tray icon once the tray holds it: until then it is a window of its own at the root, and
# while the tray takes it in it is unmapped for a moment. Of fenwa's windows only the icon both
# bypasses the window manager and sits inside another client's window.
docked_icon() {
  local w info tree
  for w in $(xdotool search --onlyvisible --class fenwa 2>/dev/null); do
    info=$(xwininfo -id "$w" 2>/dev/null) && tree=$(xwininfo -tree -id "$w" 2>/dev/null) || continue
    [[ $info == *"Override Redirect State: yes"* ]] || continue
    [[ $tree == *"Parent window id: "*"(the root window)"* ]] && continue
    echo "$w"
    return 0
  done
  return 1
}
tray_icon() {  # prints the icon once it is docked (the tray may unmap it for a moment later on)
  local until=$((SECONDS + 30)) icon
  while [ $SECONDS -lt $until ]; do
    icon=$(docked_icon) && { echo "$icon"; return 0; }
    sleep 0.1
  done
  return 1
}
click_tray_icon() {
  local icon; icon=$(tray_icon) || fail "no tray icon"
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  xdotool mousemove --window "$icon" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
}
# Clicks the tray icon until the main window shows (the tray acts only once the shell listens).
show_from_tray() {
  local until=$((SECONDS + 20))
  while [ $SECONDS -lt $until ]; do
    click_tray_icon
    wait_for 2 find_window main && return 0
  done
  return 1
}
# What happens to the windows from now on, in order (x_watch.py): the lines go to $windows.
watch_windows() {
  windows=$HOME/windows
  python3 "$here/x_watch.py" >"$windows" & pids+=($!)
  wait_for 30 grep -qx listening "$windows" || fail "cannot watch the windows"
}
# Prints the watcher's lines about everything that happened before this call.
windows_so_far() {
  marks=$((${marks:-0} + 1))
  xprop -root -f _FENWA_TEST_MARK 32c -set _FENWA_TEST_MARK "$marks"
  wait_for 30 grep -qx mark "$windows" || fail "the window watcher saw no mark"
  sed '/^mark$/q' "$windows"
}
close_window() {  # the window manager's close (WM_DELETE_WINDOW), as the title-bar button does
  # Of this very window (_NET_CLOSE_WINDOW): the alt+F4 binding acts on the window the manager
  # holds focused, which lags behind a window just brought forward, and was then lost now and then.
  xdotool windowactivate --sync "$1"
  wmctrl -i -c "$1"
}

wait_for 30 wm_running || fail "the window manager did not start"
real=$build/data/app.so

echo "1. the window maps only at the first frame"
fresh_user; start_tray
dir=$(install_app "$build/test_apps/slow_root.so")
start_fenwa "$dir"
t0=$SECONDS
while [ $((SECONDS - t0)) -lt 1 ]; do find_window main >/dev/null && fail "window mapped before its first frame"; sleep 0.05; done
wait_for 30 find_window main || fail "window never mapped"
[ "$(xdotool getwindowname "$(find_window main)")" = "Fenwa" ] || fail "title is not Fenwa"
kill $fenwa_pid; wait $fenwa_pid 2>/dev/null || true

echo "2. --hidden with a tray stays hidden; a tray click shows the window"
fresh_user
dir=$(install_app "$real")
watch_windows
start_fenwa "$dir" --hidden
tray_icon >/dev/null || fail "no tray icon"
shot hidden_in_tray
show_from_tray || fail "tray click did not show the window"
# The window manager frames a window each time it maps and unframes it when it is withdrawn:
# once means only the click showed it.
win=$(find_window main) || fail "the window hid again after the tray click"
framed=$(windows_so_far | grep -cx "reparent $win" || true)
[ "$framed" = 1 ] || fail "--hidden mapped the window before the tray click (framed $framed times)"
shot shown_from_tray

echo "3. minimising hides to the tray; a tray click brings it back"
win=$(find_window main)
minimise "$win" main_hidden || fail "minimise left the window visible"
# The window manager may iconify it first; hidden to the tray it ends withdrawn.
wait_for 15 not_iconic "$win" || fail "minimised instead of hidden to the tray"
show_from_tray || fail "tray click did not restore the window"

echo "4. a second start brings the first window forward and ends with 0"
win=$(find_window main)
minimise "$win" main_hidden || fail "minimise left the window visible"
first=$fenwa_pid
start_fenwa "$dir"
second=$fenwa_pid
exited_with "$second" 30
[ "$code" = 0 ] || fail "second start ended with $code"
wait_for 30 find_window main || fail "first window not brought forward"
kill -0 "$first" || fail "first instance ended"

echo "5. closing with nothing running ends with 0 and no dialog"
close_window "$(find_window main)"
exited_with "$first" 30
[ "$code" = 0 ] || fail "close ended with $code"
xdotool search --name 'Quit Fenwa' >/dev/null 2>&1 && fail "a dialog appeared"

echo "6. closing while an operation runs asks; Enter (Cancel is the default) keeps it, Quit Anyway ends with 0"
fresh_user
dir=$(install_app "$build/test_apps/busy.so")
start_fenwa "$dir"
wait_for 30 find_window main || fail "busy app never mapped"
close_window "$(find_window main)"
wait_for 30 xdotool search --onlyvisible --name '^Quit Fenwa\?$' || fail "no quit confirmation"
dialog=$(xdotool search --onlyvisible --name '^Quit Fenwa\?$' | head -1)
shot quit_confirmation
xdotool windowactivate --sync "$dialog" key Return
wait_for 15 bash -c "! xdotool search --onlyvisible --name '^Quit Fenwa\?$'" || fail "Enter did not close the dialog"
sleep 1
kill -0 $fenwa_pid || fail "Enter ended the application: Quit Anyway is the default"
close_window "$(find_window main)"
wait_for 30 xdotool search --onlyvisible --name '^Quit Fenwa\?$' || fail "no quit confirmation the second time"
dialog=$(xdotool search --onlyvisible --name '^Quit Fenwa\?$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$dialog")"
# "Quit Anyway" is the last button, at the dialog's lower right.
xdotool mousemove --window "$dialog" $((WIDTH - 45)) $((HEIGHT - 22)) click 1
exited_with $fenwa_pid 30
[ "$code" = 0 ] || fail "Quit Anyway ended with $code"

echo "7. the window maps once, at 1100 x 700, centred and titled; the tray menu quits"
fresh_user
dir=$(install_app "$real")
watch_windows
start_fenwa "$dir"
wait_for 30 find_window main || fail "window never mapped"
win=$(find_window main)
wait_for 30 grep -qx "activate $win" "$windows" || fail "start-up never focused the window"
# Set up before it maps: no later resize or new title, which the user would see as a jump.
so_far=$(windows_so_far)
first=$(grep "^framed $win " <<<"$so_far" | head -1 || true)
[ "$first" = "framed $win 1100x700 Fenwa" ] || fail "the window mapped as \"${first#framed $win }\""
changes=$(grep -E "^(resize|title) $win " <<<"$so_far" || true)
[ -z "$changes" ] || fail "the window changed after it mapped: $changes"
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 1100 ] && [ "$HEIGHT" = 700 ] || fail "the window is ${WIDTH}x$HEIGHT"
[ $((X - 250)) -le 10 ] && [ $((250 - X)) -le 10 ] && [ $((Y - 150)) -le 40 ] && [ $((150 - Y)) -le 40 ] ||
  fail "the window is not centred: at $X,$Y"
echo "   the tray menu opens on a right click and its \"Quit Fenwa\" ends with 0"
find_menu() {  # the popup: neither the main window nor the tray icon
  local w g
  for w in $(xdotool search --onlyvisible --class fenwa 2>/dev/null); do
    g=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    if [ "${g:-0}" -ge 100 ] && [ "${g:-0}" -lt 500 ]; then echo "$w"; return 0; fi
  done
  return 1
}
icon=$(tray_icon) || fail "no tray icon"
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove --window "$icon" $((WIDTH / 2)) $((HEIGHT / 2)) click 3
wait_for 30 find_menu || fail "no tray menu"
shot tray_menu
menu=$(find_menu)
eval "$(xdotool getwindowgeometry --shell "$menu")"
# "Quit Fenwa" is the last entry, after "Open Fenwa" and a separator.
xdotool mousemove --window "$menu" $((WIDTH / 2)) $((HEIGHT - 15)) click 1
exited_with $fenwa_pid 30
[ "$code" = 0 ] || fail "Quit Fenwa ended with $code"

echo "8. --hidden while the terms wait to be accepted shows the window: the tray acts only for the shell"
fresh_user
echo '{"fenwa_terms_version": 1}' > "$XDG_DATA_HOME/fenwa/fenwa_preferences.json"  # a newer version to accept
dir=$(install_app "$real")
start_fenwa "$dir" --hidden
tray_icon >/dev/null || fail "no tray icon"
wait_for 30 find_window main || fail "--hidden with the terms pending left the window unreachable"
shot hidden_terms_pending
kill $fenwa_pid; wait $fenwa_pid 2>/dev/null || true

echo "9. --hidden with a preferences file that cannot be read: the terms count as not accepted, the window shows"
fresh_user
printf '{"fenwa_terms_version": 2, ' > "$XDG_DATA_HOME/fenwa/fenwa_preferences.json"  # cut off mid-write
dir=$(install_app "$real")
start_fenwa "$dir" --hidden
wait_for 30 find_window main || fail "--hidden with unreadable preferences left the window unreachable"
ls "$XDG_DATA_HOME/fenwa/" | grep -q '^fenwa_preferences.json.unreadable-' || fail "the unreadable preferences were not kept aside"
kill $fenwa_pid; wait $fenwa_pid 2>/dev/null || true

echo "10. without a tray --hidden shows the window and minimising only minimises"
stop_tray
fresh_user
dir=$(install_app "$real")
watch_windows
start_fenwa "$dir" --hidden
wait_for 30 find_window main || fail "--hidden without a tray left the window unreachable"
grep -q '^\[Tray\] Setup failed: ' "$HOME/fenwa.log" || fail "no tray failure line"
shot hidden_without_tray
win=$(find_window main)
# The window maps at the first frame, while start-up still goes on: it restores a minimised
# window and ends by focusing it. Minimise only once that request is out.
wait_for 30 grep -qx "activate $win" "$windows" || fail "start-up never focused the window"
minimise "$win" is_iconic "$win" || fail "window not minimised"
# fenwa has handled the minimise and run a few more turns once it answered three pings in a row.
python3 "$here/x_ping.py" "$win" 3 30 || fail "fenwa did not answer pings after the minimise"
[ "$(wm_state "$win")" = "Iconic" ] || fail "without a tray the window was hidden"
kill $fenwa_pid; wait $fenwa_pid 2>/dev/null || true

echo "all window and tray checks passed"
