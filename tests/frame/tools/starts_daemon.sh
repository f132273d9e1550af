#!/bin/sh
# Starts a sleep that leaves this tool's process group in the shape $1,
# writes its pid to the file $2 and exits 0:
#   session      a new session, its output closed
#   double_fork  fork, new session, fork again; the session's leader exits
#   keeps_pipes  a new session that keeps this tool's stdout and stderr open
case "$1" in
  session)
    setsid sleep 1000 </dev/null >/dev/null 2>&1 &
    pid=$! ;;
  double_fork)
    pid=$(setsid sh -c 'sleep 1000 </dev/null >/dev/null 2>&1 & echo $!' </dev/null) ;;
  keeps_pipes)
    setsid sleep 1000 </dev/null &
    pid=$! ;;
  *)
    exit 2 ;;
esac
echo "$pid" >"$2.tmp" && mv "$2.tmp" "$2"
exit 0
