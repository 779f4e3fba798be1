#!/bin/sh
# Writes the soundfile(1) manual page from the program's own help texts:
# help2man reads `soundfile --help` and `--version`, and each command's
# `--help` goes into a section of its own, so the page never restates them.
# Arguments: the program, the page to write.
set -eu
program=$1
page=$2
include=$(mktemp)
trap 'rm -f "$include"' EXIT
# Offline: nothing here may wait on a sound server.
export ALSOFT_DRIVERS=null

# Roff takes a backslash as an escape and a leading dot or quote as a request.
roff_text() {
    sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
}

commands=$("$program" --help | sed -n '/^Subcommands:/,/^$/p' | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p')
{
    for command in $commands; do
        echo "[COMMAND: $(echo "$command" | tr a-z A-Z)]"
        echo ".nf"
        "$program" "$command" --help | roff_text
        echo ".fi"
        echo
    done
} > "$include"

help2man --no-info --no-discard-stderr \
    --name="play, render, save and inspect sounds through the Sound File channel" \
    --include="$include" --output="$page.tmp" "$program"
mv "$page.tmp" "$page"
