#!/bin/sh
# Prints the blocked and ignored signal sets this process starts with.
exec grep -E '^Sig(Blk|Ign):' /proc/self/status
