#!/bin/sh
# Ends at once without reading its input.
echo done
