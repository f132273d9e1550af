#!/bin/sh
# Starts a sleep that leaves this tool's process group in the shape $1,
# writes its pid to the file $2 and exits 0:
#   session      a new session, its output closed
#   double_fork  fork, new session, fork again; the session's leader exits
#   keeps_pipes  a new session that keeps this tool's stdout and stderr open

# Returns once the process $1 leads a session of its own and runs sleep
# (setsid has become sleep), so that the suite names it as what it is.
has_left() {
  until [ "$(cut -d' ' -f6 "/proc/$1/stat")" = "$1" ] && [ "$(cat "/proc/$1/comm")" = sleep ]; do
    sleep 0.01
  done
}

case "$1" in
  session)
    setsid sleep 1000 </dev/null >/dev/null 2>&1 &
    pid=$!
    has_left "$pid" ;;
  double_fork)
    pid=$(setsid sh -c 'sleep 1000 </dev/null >/dev/null 2>&1 & echo $!' </dev/null) ;;
  keeps_pipes)
    setsid sleep 1000 </dev/null &
    pid=$!
    has_left "$pid" ;;
  *)
    exit 2 ;;
esac
echo "$pid" >"$2.tmp" && mv "$2.tmp" "$2"
exit 0
