# shellcheck shell=bash
# Shared by the scripts that run the Windows program under Wine (sourced, not
# run): the Wine launcher and server, a prefix of the caller's own, bounded
# waits, a private X server, and a failure that shows the logs.
# The caller sets `work` (a folder for logs) before sourcing.

wine=
for candidate in "$(command -v wine64 || true)" /usr/lib/wine/wine64; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine=$candidate
    break
  fi
done
if [ -z "$wine" ]; then
  echo "$(basename "$0"): no wine64 launcher found (Debian package wine64)" >&2
  exit 1
fi
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(dirname "$wine")/wineserver64

export WINEDEBUG=-all
# No Mono or Gecko installer when a prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

fail() {
  echo "$(basename "$0"): FAILED: $*" >&2
  # What the screen showed then.
  # shellcheck disable=SC2154 # work is the caller's (see above)
  if [ -n "${DISPLAY:-}" ] && import -window root "$work/failure.png" 2>/dev/null; then
    echo "(the screen at the failure: $work/failure.png)" >&2
  fi
  local log
  for log in "$work"/*.log; do
    [ -s "$log" ] || continue
    echo "--- $(basename "$log") (last lines)" >&2
    tail -n 15 "$log" >&2
  done
  exit 1
}

# Polls a condition ten times a second for up to $1 seconds.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

stop_process() { if [ -n "$1" ] && kill "$1" 2>/dev/null; then wait "$1" 2>/dev/null || true; fi; }

# Makes WINEPREFIX when it is not there yet.
make_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    timeout 300 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || fail "making the Wine prefix $WINEPREFIX"
    # The next program starts a Wine session of its own, not the end of this one.
    wait_for_wine_to_end
  fi
}

# Ends every Wine process of WINEPREFIX.
end_wine() {
  timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
  timeout 30 "$wineserver" -w 2>/dev/null || true
}

# Starts a private X server and exports its DISPLAY; its process is xvfb_pid.
xvfb_pid=
start_x_server() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  # shellcheck disable=SC2034 # read by the caller
  xvfb_pid=$!
  wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
  DISPLAY=:$(cat "$work/display")
  export DISPLAY
}

# The first visible window whose title matches $1, waited for up to $2 s (30).
window_named() { timeout "${2:-30}" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1; }

# The demo service the Windows program talks to, Linux-native on loopback,
# from the Linux build scripts/test makes (built here when missing).
demo_build=build-test
build_demo_service() {
  {
    cmake -S . -B "$demo_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$demo_build" -j"$(nproc)" --target brovanta-demo-service
  } >"$work/demo-build.log" 2>&1 || fail "building the demo service"
}
# Starts it on port $1 (0: a free one), with the service's options that
# follow (--answer-delay MS), logging requests to $work/service.log; its
# process is service_pid, its port service_port.
service_pid='' service_port=''
start_demo_service() {
  mkdir -p "$work/service-runtime" && chmod 700 "$work/service-runtime"
  XDG_RUNTIME_DIR=$work/service-runtime QT_QPA_PLATFORM=offscreen \
    "$demo_build/tools/demo-service/brovanta-demo-service" --port "$1" "${@:2}" \
    >"$work/service.out" 2>>"$work/service.log" &
  # shellcheck disable=SC2034 # read by the caller
  service_pid=$!
  wait_for 10 grep -q "^listening on" "$work/service.out" || fail "the demo service did not start"
  # shellcheck disable=SC2034 # read by the caller
  service_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/service.out")
}

# Whether window $1 shows a graph: the middle of a view, one colour while it
# is empty, shows many. The shot is kept as $work/$2.ppm.
graph_drawn() {
  import -window "$1" -crop 500x300+100+120 +repage "ppm:$work/$2.ppm" 2>>"$work/xvfb.log" &&
    [ "$(identify -format '%k' "$work/$2.ppm")" -ge 16 ]
}
# Fails unless the main window $1 draws the hits graph, and on its "Show
# Pages" tab another one; a shot of the screen then is $work/screenshot.png.
check_both_graphs() {
  local main=$1
  wait_for 20 graph_drawn "$main" hits || fail "the hits graph was not drawn"
  xdotool mousemove --window "$main" 146 22 click 1 # the "Show Pages" tab
  # shellcheck disable=SC2317 # called by wait_for
  pages_drawn() { graph_drawn "$main" pages && ! cmp -s "$work/hits.ppm" "$work/pages.ppm"; }
  wait_for 20 pages_drawn || fail "the pages graph was not drawn on its tab"
  import -window root "$work/screenshot.png" 2>>"$work/xvfb.log"
}

# The program's settings key in the prefix's registry, and Wine's reg.
# shellcheck disable=SC2034 # read by the caller
settings_key='HKCU\Software\Brovanta\1.0'
registry() { "$wine" reg "$@" 2>>"$work/reg.log"; }

# Exit from the tray menu: a right press on the icon (Wine's notification
# area is a window of its own, raised above the program's) opens the menu
# where pressed, a window named after the program; its second item is Exit.
# The caller defines program_ended.
exit_from_tray() { # TRAY: the window of Wine's notification area
  local tray=$1 pressed_at menu=''
  xdotool windowraise "$tray"
  xdotool mousemove --window "$tray" 8 10 click 3
  pressed_at=$(xdotool getmouselocation | sed 's/^x:\([0-9]*\) y:\([0-9]*\) .*/\1,\2/')
  for _ in $(seq 100); do
    menu=$(window_at "$pressed_at" '^Brovanta$') && break
    sleep 0.1
  done
  [ -n "$menu" ] || fail "no tray menu opened where pressed ($pressed_at)"
  xdotool mousemove --window "$menu" 30 36 click 1
  xdotool mousemove 1200 1000 # away, so that no tip of the icon stays
  wait_for 20 program_ended
}
# A visible window named like $2 whose top-left corner is at $1 ("x,y").
window_at() {
  local w
  for w in $(xdotool search --onlyvisible --name "$2" 2>/dev/null); do
    if [ "$(xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/^ *Position: \([0-9]*,[0-9]*\).*/\1/p')" = "$1" ]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# Waits (bounded) until the prefix's processes, Wine's own included, have
# ended and its server with them, so that the next program starts a fresh
# Wine session, as after a new log-in, rather than one that is shutting down.
wait_for_wine_to_end() { timeout 30 "$wineserver" -w 2>/dev/null || true; }
