#!/bin/sh
# Kept without execute permission: starting it must fail.
exit 0
