#!/bin/sh
# Prints the environment exactly as this process received it.
exec env
