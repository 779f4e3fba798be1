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

# The manual page and the completion come with the program, written from
# its help texts: every command has its section, and the completion offers
# the commands, a command's options and the resampler names.
grep -q '^\.SH "COMMAND: RENDER"' moved/share/man/man1/soundfile.1
grep -q -- '--resampler' moved/share/man/man1/soundfile.1
completions() {
    bash -c '. moved/share/bash-completion/completions/soundfile
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _soundfile; echo "${COMPREPLY[*]}"' complete "$@"
}
[ "$(completions soundfile re)" = "render" ]
completions soundfile render --re | grep -q -- '--resampler'
[ "$(completions soundfile play --resampler bsinc2)" = "bsinc24" ]
[ "$(completions soundfile render --hrtf o)" = "on off" ]
# soxi's single-field flags of info are offered too.
completions soundfile info -D | grep -q -- '-D'
grep -q -- 'Print only the duration in seconds' moved/share/man/man1/soundfile.1
