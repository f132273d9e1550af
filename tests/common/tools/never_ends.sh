#!/bin/sh
# Never ends by itself.
exec sleep 1000
