#!/bin/sh
# Writes text a terminal would act on (clear the screen, set the title, a
# carriage return that hides what came before) and an invalid byte.
printf 'before\033[2J\033]0;owned\007\rafter \377 end\n'
