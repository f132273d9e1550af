#!/bin/sh
# Leaves "ran-<first argument>" in $HOME, then fails with exit 3.
: > "$HOME/ran-$1"
exit 3
