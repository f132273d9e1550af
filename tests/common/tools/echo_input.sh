#!/bin/sh
# Copies its input to stdout and names itself on stderr.
cat
echo echo_input >&2
