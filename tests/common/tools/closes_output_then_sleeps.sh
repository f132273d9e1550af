#!/bin/sh
# Ends its output at once but keeps running.
exec >&- 2>&-
exec sleep 10
