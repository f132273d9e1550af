#!/bin/sh
# Ends by SIGKILL, so it has no exit code.
kill -9 $$
