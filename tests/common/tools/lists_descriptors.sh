#!/bin/sh
# Lists the descriptors it was handed, one a line; the highest is the one
# ls opens on the listing itself.
exec ls -v /proc/self/fd
