#!/bin/sh
# Windows stage: the MinGW-w64 cross build and its test suite under Wine.
exec "$(dirname "$0")/../windows/run-tests-under-wine"
