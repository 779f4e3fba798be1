#!/bin/sh
# cmake --install puts a program that runs from wherever the tree is moved:
# its RUNPATH finds the host library, and the program finds its module file
# beside it. Arguments: the build folder, sox.
set -eu
build=$1
sox=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/first" > /dev/null
mv "$scratch/first" "$scratch/moved"
cd "$scratch"
"$sox" -q -n -r 48000 -c 1 -b 16 tone.wav synth 0.2 sine 440
moved/bin/soundfile --version
moved/bin/soundfile render tone.wav -o out.wav
moved/bin/soundfile info out.wav --no-build | grep -q '"data" at offset 36, 38400 bytes'
