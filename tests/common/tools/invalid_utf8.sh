#!/bin/sh
# Writes a marker broken by an invalid byte, then a clean one, on stderr.
printf 'SEN\377T:recvr\nREADY:testid\n' >&2
