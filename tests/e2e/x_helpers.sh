# What the end-to-end tests share: their start (the tools they need, an X
# server and a session of their own, the window manager), waiting for
# windows on the X server, their pictures and geometry, and clicks and keys
# as a user's. Sourced by the test scripts, which define fail() (report and
# exit) and $artifacts.

# Exits 77 (skipped) when one of the programs named is not installed.
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (scripts/deps installs it)"
      exit 77
    fi
  done
}

# Runs the script again inside a fresh X server of its own.
exec_in_xvfb() { # script args...
  exec "$(dirname "${BASH_SOURCE[0]}")/in_xvfb" bash "$@"
}

# A session of its own in the folder WORK: home, settings, state, data and
# the runtime folder; no rights store, Wayland or session manager of the
# user's.
private_session() { # work
  export HOME=$1/home XDG_CONFIG_HOME=$1/config XDG_STATE_HOME=$1/state
  export XDG_DATA_HOME=$1/data XDG_RUNTIME_DIR=$1/run XDG_CACHE_HOME=$1/cache
  unset KESTO_RIGHTS_DB WAYLAND_DISPLAY SESSION_MANAGER
  export KESTO_CONF=$1/etc/kesto.conf # not the machine's own
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# Starts openbox (its output into LOG; its process id in $wm_pid) and waits
# until it serves requests: its startup command runs once it has entered
# its running state, just before its event loop. The root window's
# _NET_SUPPORTING_WM_CHECK is no sign of that: openbox sets it early, and a
# window mapped between then and its loop can have its map request read into
# openbox's own queue during the start and left there, unmapped, until some
# later event reaches openbox (seen under load as a window that never came).
# Run by the session's own folder (private_session).
start_window_manager() { # log
  local running=$XDG_RUNTIME_DIR/openbox-running
  rm -f "$running"
  openbox --sm-disable --startup "touch '$running'" >"$1" 2>&1 &
  wm_pid=$!
  wm_running() { [[ -e "$running" ]]; }
  until_true 20 wm_running || fail "openbox did not start"
}

# Polls (every 20 ms, at most $2 seconds) until the command succeeds.
until_true() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.02
  done
}

# The id of the visible window whose title matches the regular expression.
visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
has_window() { [[ -n "$(visible_window "$1")" ]]; }
no_window() { [[ -z "$(visible_window "$1")" ]]; }
wait_window() {
  until_true "${2:-20}" has_window "$1" || { windows_report >&2; fail "no window '$1' appeared"; }
  visible_window "$1"
}
# Every named window on the server when a wait fails: whether it is mapped and
# whether the window manager took it (WM_STATE), which tells a window never
# made from one made and left unmapped.
windows_report() {
  local w
  echo "--- windows on the X server:"
  for w in $(xdotool search --name . 2>/dev/null); do
    printf '%s "%s": %s, %s\n' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)" \
      "$(xwininfo -id "$w" 2>/dev/null | awk -F': *' '/Map State/ {print $2}')" \
      "$(xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state' && echo managed || echo unmanaged)"
  done
}
wait_gone() { until_true "${2:-20}" no_window "$1" || fail "window '$1' did not go away"; }

# Pixels of a window as it is on the screen now (raw, so equal pictures hash equal).
pixels() { import -window "$1" rgb:- 2>/dev/null | md5sum; }

# Waits until a window's picture differs from BEFORE (if given) and then
# holds still over three looks: what the user sees once the change is drawn.
settle() { # window [before]
  local prev='' same=0 cur end=$((SECONDS + 20))
  while ((SECONDS < end)); do
    cur=$(pixels "$1")
    if [[ "$cur" != "${2:-}" && "$cur" == "$prev" ]]; then
      same=$((same + 1))
      ((same >= 2)) && return 0
    else
      same=0
    fi
    prev=$cur
  done
  fail "window $1 did not settle"
}

# Waits until a window's picture goes back to one it showed just before (x,
# another, x again): its text cursor blinks, so its field takes typing
# again. A window that is busy (disabled, waiting out earlier failures)
# shows no cursor, and its pictures only move on.
wait_blinking() { # window [seconds]
  local end=$((SECONDS + ${2:-30})) first other='' cur
  first=$(pixels "$1")
  while ((SECONDS < end)); do
    cur=$(pixels "$1")
    if [[ -z "$other" ]]; then
      [[ "$cur" != "$first" ]] && other=$cur
    elif [[ "$cur" == "$first" ]]; then
      return 0
    elif [[ "$cur" != "$other" ]]; then
      first=$other
      other=$cur
    fi
  done
  fail "the text cursor of window $1 did not blink"
}

# A window with its frame, as it is on the screen (with whatever lies on it).
shot_window() { # name window
  framed_geometry "$2"
  shot_area "$1" "$X" "$Y" "$W" "$H"
}

# An area of the screen.
shot_area() { # name x y w h
  import -window root -crop "$4x$5+$2+$3" +repage "$artifacts/$1.png" 2>/dev/null ||
    fail "cannot take the picture $1"
}

geometry() { # window -> sets X Y W H: its client area, in screen coordinates
  local info
  info=$(xwininfo -id "$1")
  X=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
  Y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
  W=$(awk '/Width:/ {print $2}' <<<"$info")
  H=$(awk '/Height:/ {print $2}' <<<"$info")
}

# The same with the window manager's frame (title bar and borders) around it.
framed_geometry() {
  geometry "$1"
  local l r t b
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | grep -o '[0-9]\+' | tr '\n' ' '; echo)
  X=$((X - ${l:-0})) Y=$((Y - ${t:-0})) W=$((W + ${l:-0} + ${r:-0})) H=$((H + ${t:-0} + ${b:-0}))
}

# Clicks at a point of a window, given in its client area's pixels.
click_at() { # window x y [button-repeat]
  xdotool mousemove --window "$1" "$2" "$3"
  xdotool click --repeat "${4:-1}" --delay 80 1
}

activate() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"; }

# Dialog units of the tree window's font (MS Sans Serif 8 at 96 dpi: 6 x 13
# base units) to pixels, as the Qt display converts them.
du_x() { echo $(($1 * 6 / 4)); }
du_y() { echo $(($1 * 13 / 8)); }
