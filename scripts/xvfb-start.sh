# Sourced by scripts/suite-flow and scripts/try-program: a private Xvfb on a
# display number free for every process on the machine. Xvfb's own choice
# (-displayfd) trusts a lock file only when the process it names is visible,
# so in a sandbox's private PID namespace it would take the number of a
# server outside and replace its socket file.
# shellcheck shell=bash

# The starters' turn file, /tmp/.suite-xvfb-start.lock, as the C++ starter
# (testsupport/XvfbStart.h) makes and takes it: a regular file of mode 0666,
# so every user's starter may take the turn, used only when it belongs to
# root or to this user (nobody else can replace such a file in /tmp, which is
# sticky). It is made only where nothing is at its name: under a name of its
# own first (mktemp, exclusive) and then hard-linked there with ln -T, which
# follows no link and replaces nothing. A link, a folder, a pipe or another
# user's file at the name is neither followed nor opened nor changed: the
# starter goes on without the turn. Returns 0 with the file open for reading
# on descriptor XVFB_TURN_FD, else non-zero.
xvfb_start_turn_open() {
  local lock=/tmp/.suite-xvfb-start.lock tmp fd owner
  XVFB_TURN_FD=''
  if [ ! -e "$lock" ] && [ ! -L "$lock" ] && tmp=$(mktemp /tmp/.suite-xvfb-start.XXXXXX 2>/dev/null); then
    chmod 0666 "$tmp" && ln -T "$tmp" "$lock" 2>/dev/null
    rm -f "$tmp"
  fi
  [ -f "$lock" ] && [ ! -L "$lock" ] || return 1
  owner=$(stat -c %u "$lock" 2>/dev/null) || return 1
  [ "$owner" = 0 ] || [ "$owner" = "$(id -u)" ] || return 1
  [ "$(stat -c %a "$lock")" = 666 ] || [ "$owner" != "$(id -u)" ] || chmod 0666 "$lock" 2>/dev/null
  exec {fd}<"$lock" || return 1
  # The file opened is the one checked: the same inode by name (not followed)
  # and by descriptor.
  if [ "$(stat -c %d:%i "$lock" 2>/dev/null)" != "$(stat -L -c %d:%i "/dev/fd/$fd" 2>/dev/null)" ]; then
    exec {fd}<&-
    return 1
  fi
  XVFB_TURN_FD=$fd
}

# start_xvfb LOG ARG...: starts `Xvfb :N ARG...` (output to LOG) on the first
# N from 20 whose lock file /tmp/.XN-lock and socket file /tmp/.X11-unix/XN
# are both absent, and waits until the server answers there and its lock file
# names it. A server that ends or never gets there (another starter took N at
# the same moment) is killed and the next number tried, a few times. Sets
# XVFB_PID and XVFB_DISPLAY (":N"); returns non-zero when none started.
# shellcheck disable=SC2034  # XVFB_PID and XVFB_DISPLAY are for the caller
start_xvfb() {
  local log=$1 n attempts=0 pid i turn=''
  shift
  XVFB_PID='' XVFB_DISPLAY=''
  if xvfb_start_turn_open; then
    turn=$XVFB_TURN_FD
    flock -w 60 "$turn" || { exec {turn}<&-; turn=''; }
  fi
  for ((n = 20; n < 1020 && attempts < 8; n++)); do
    [ -e "/tmp/.X$n-lock" ] || [ -L "/tmp/.X$n-lock" ] && continue
    [ -e "/tmp/.X11-unix/X$n" ] || [ -L "/tmp/.X11-unix/X$n" ] && continue
    attempts=$((attempts + 1))
    if [ -n "$turn" ]; then
      Xvfb ":$n" "$@" </dev/null >"$log" 2>&1 {turn}<&- &
    else
      Xvfb ":$n" "$@" </dev/null >"$log" 2>&1 &
    fi
    pid=$!
    for ((i = 0; i < 150; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      if [ -S "/tmp/.X11-unix/X$n" ] && xdpyinfo -display ":$n" >/dev/null 2>&1; then
        if [ "$(tr -dc 0-9 <"/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ]; then
          XVFB_PID=$pid XVFB_DISPLAY=":$n"
          [ -z "$turn" ] || exec {turn}<&-
          return 0
        fi
        break
      fi
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -z "$turn" ] || exec {turn}<&-
  return 1
}
