# Sourced by scripts/suite-flow: the probes of the whole-suite run, read from
# outside the programs (the simulated service's log, the tray strip's pixels,
# the bubble windows and their properties on the X server), and the counting
# of what the run finds. Nothing here starts a program or changes what one
# sees.
#
# The probes read what the scenario sets before it calls them: CHECK (1 with
# --check), OUT (the output folder), SIM_LOG (the service's log), PINGBELL
# (the notification program's process id); fail counts into failures.
# shellcheck shell=bash

# ---- counting and waiting ----
say() { echo "suite-flow: $*"; }
fail() { echo "suite-flow: FAILED: $*"; failures=$((failures + 1)); }
check() { # check DESCRIPTION COMMAND...: counted only with --check
  if "${@:2}"; then say "ok: $1"; elif [ "$CHECK" = 1 ]; then fail "$1"; else say "not seen: $1"; fi
}
require() { # require DESCRIPTION COMMAND...: counted with or without --check
  if "${@:2}"; then say "ok: $1"; else fail "$1"; fi
}
# alive PID: running, not a zombie waiting to be reaped (no PID: not running).
alive() {
  [[ "${1:-}" =~ ^[0-9]+$ ]] && [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]
}
gone() { ! alive "$1"; }
# wait_for SECONDS COMMAND...: runs the command every 0.1 s until it succeeds
# or the seconds have passed (by the clock, however long each try takes).
wait_for() {
  local deadline=$(( $(date +%s%N) / 1000000 + $1 * 1000 ))
  shift
  while :; do
    "$@" && return 0
    [ $(( $(date +%s%N) / 1000000 )) -ge "$deadline" ] && return 1
    sleep 0.1
  done
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# ---- screenshots ----
shot() { # shot NAME [GEOMETRY]
  if [ -n "${2:-}" ]; then import -window root -crop "$2" "$OUT/$1.png" 2>/dev/null
  else import -window root "$OUT/$1.png" 2>/dev/null; fi
  say "screenshot $OUT/$1.png"
}

# ---- the service's log ----
# The connections of the service's current run (since its last "listening"
# line) that registered and are still open, each named by what it sent:
# Pingbell's shared engine attaches the host window (14), Pingbell's second
# engine asks for a board int setting (230), Dockmenu for a device property
# (353). Prints one "ROLE: CONN..." line per role; "unknown" for a
# connection that sent none of these.
connection_roles() {
  awk '
    /^listening port=/ { split("", open); split("", sent) }
    /^registered conn=/ { c = $2; sub("conn=", "", c); open[c] = 1 }
    /^closed conn=/ { c = $2; sub("conn=", "", c); delete open[c] }
    /^recv conn=/ { c = $2; sub("conn=", "", c); i = $3; sub("id=", "", i); sent[c "," i] = 1 }
    END {
      for (c in open) {
        if ((c ",14") in sent) r = "pingbell-shared"
        else if ((c ",230") in sent) r = "pingbell-second"
        else if ((c ",353") in sent) r = "dockmenu"
        else r = "unknown"
        roles[r] = roles[r] " " c
      }
      for (r in roles) print r ":" roles[r]
    }' "$SIM_LOG" | sort
}
# How many connections registered in the service's current run.
registered_now() { awk '/^listening port=/ {n = 0} /^registered conn=/ {n++} END {print n + 0}' "$SIM_LOG"; }
registered_at_least() { [ "$(registered_now)" -ge "$1" ]; }
# wait_registered COUNT SECONDS
wait_registered() { wait_for "$2" registered_at_least "$1"; }
# Exactly three connections, one of each program part.
three_connections_told_apart() {
  local roles
  roles=$(connection_roles)
  [ "$(printf '%s\n' "$roles" | grep -c .)" = 3 ] &&
    printf '%s\n' "$roles" | grep -qE '^dockmenu: [0-9]+$' &&
    printf '%s\n' "$roles" | grep -qE '^pingbell-second: [0-9]+$' &&
    printf '%s\n' "$roles" | grep -qE '^pingbell-shared: [0-9]+$'
}
role_seen() { connection_roles | grep -q "^$1:"; }
say_roles() { say "connections: $(connection_roles | tr '\n' ';')"; }

# ---- the tray icon ----
# The tray icon's state, read from the tray strip's pixels. The three tray
# pictures (dockmenu/resources/Images/drivers*.png) share the blue frame; only
# the warning picture has the yellow triangle (255,200,0) and only the error
# picture the red disc (215,25,25). A pixel counts for a colour when each of
# its channels is within 40 of it (the white face, 250,250,250, is far from
# all three). Prints "STATE blue=N yellow=N red=N", STATE one of: none (no
# frame seen), normal (frame, neither mark), warning, error, unclear (a few
# pixels of a mark: half drawn, or both marks).
TRAY_GEOMETRY=200x32+0+0
TRAY_FRAME_MIN=20 TRAY_MARK_MIN=10 TRAY_MARK_NONE=3
tray_state() {
  import -window root -crop "$TRAY_GEOMETRY" +repage -depth 8 txt:- 2>/dev/null |
    awk -v fmin="$TRAY_FRAME_MIN" -v mmin="$TRAY_MARK_MIN" -v mnone="$TRAY_MARK_NONE" '
      function near(r, g, b, R, G, B) { return (r-R)^2 <= 1600 && (g-G)^2 <= 1600 && (b-B)^2 <= 1600 }
      /^[0-9]+,[0-9]+:/ {
        v = $2; gsub(/[()]/, "", v); split(v, c, ",")
        if (near(c[1], c[2], c[3], 22, 92, 170)) blue++
        if (near(c[1], c[2], c[3], 255, 200, 0)) yellow++
        if (near(c[1], c[2], c[3], 215, 25, 25)) red++
      }
      END {
        blue += 0; yellow += 0; red += 0
        if (blue < fmin) s = "none"
        else if (yellow < mnone && red < mnone) s = "normal"
        else if (yellow >= mmin && red < mnone) s = "warning"
        else if (red >= mmin && yellow < mnone) s = "error"
        else s = "unclear"
        print s, "blue=" blue, "yellow=" yellow, "red=" red
      }'
}
TRAY_SEEN=""
tray_shows() { # tray_shows STATE: the tray shows that state now
  TRAY_SEEN=$(tray_state)
  [ "${TRAY_SEEN%% *}" = "$1" ]
}
check_tray() { # check_tray DESCRIPTION STATE
  check "$1" wait_for 20 tray_shows "$2"
  say "tray: ${TRAY_SEEN:-not read}"
}

# ---- bubbles ----
# Bubbles: visible windows of the notification program and their geometry.
bubbles() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$PINGBELL" 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
      /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
      /Width:/ {w=$NF} /Height:/ {h=$NF}
      /Map State: IsViewable/ {print id, x, y, w, h}'
  done
}
# A bubble fades in, the opacity property the X server holds for it rising
# from 0 to 0xffffffff in about 1.5 s; a bubble that faded out closes. (The
# update panel does not fade.)
FULL_OPACITY=4294967295
opacity_of() { xprop -id "$1" _NET_WM_WINDOW_OPACITY 2>/dev/null | awk -F' = ' '/CARDINAL/ {print $2}'; }
# The fading bubbles shown now (not the update panel), one id a line.
bubble_ids() { bubbles | awk '$5 < 200 {print $1}'; }
# new_bubble_ids BEFORE: the bubbles shown now that are not in the list BEFORE.
new_bubble_ids() {
  local id
  for id in $(bubble_ids); do
    case " $1 " in *" $id "*) ;; *) echo "$id" ;; esac
  done
}
# full_within SEEN_MS ID...: each window fully opaque on the X server by
# 2.5 s after SEEN_MS, when the bubbles were first seen.
full_within() {
  local seen=$1 id op
  shift
  [ $# -gt 0 ] || { say "no new bubble to follow"; return 1; }
  for id in "$@"; do
    while :; do
      op=$(opacity_of "$id")
      [ "$op" = "$FULL_OPACITY" ] && break
      if [ "$(now_ms)" -ge $((seen + 2500)) ]; then
        say "bubble $id: opacity ${op:-unset} on the server 2.5 s after it appeared"
        return 1
      fi
      sleep 0.05
    done
    say "bubble $id fully opaque $(( $(now_ms) - seen )) ms after it appeared"
  done
}
# Stacking: xwininfo lists the root's children from the top down; the
# topmost viewable one must be one of the bubbles given (ids, decimal).
bubble_on_top() {
  local id top=""
  [ $# -gt 0 ] || { say "no new bubble to look at"; return 1; }
  for id in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ {print $1}'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then top=$((id)); break; fi
  done
  [ -n "$top" ] && case " $* " in *" $top "*) true ;; *) false ;; esac
}
bubble_count() { xdotool search --onlyvisible --pid "$PINGBELL" 2>/dev/null | wc -l; }
more_bubbles() { [ "$(bubble_count)" -gt "$1" ]; }
# new_bubble BEFORE: a bubble shows that is not in the list BEFORE (earlier
# bubbles may have gone meanwhile, so the count alone does not tell).
new_bubble() { [ -n "$(new_bubble_ids "$1")" ]; }
# Each bubble given (ids) inside the top-right quarter of board 1's display
# (1600x1000), where the bubbles are placed.
bubble_top_right() {
  [ $# -gt 0 ] || { say "no new bubble to look at"; return 1; }
  bubbles | awk -v ids=" $* " '
    index(ids, " " $1 " ") { seen++; if ($2 + $4 > 1200 && $3 < 500) inside++ }
    END { exit !(seen == split(ids, a, " ") && inside == seen) }'
}
no_bubbles() { [ "$(bubble_count)" -eq 0 ]; }
# falling ID: the window's opacity goes down (a bubble seen only in its fade-out).
falling() {
  local a b
  a=$(opacity_of "$1")
  sleep 0.1
  b=$(opacity_of "$1")
  [ -n "$a" ] && [ -n "$b" ] && [ "$b" -lt "$a" ]
}
# The update panel is the one window of the program taller than a bubble.
update_panel() { bubbles | awk '$5 >= 200 {found=1} END {exit !found}'; }
