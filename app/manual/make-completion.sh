#!/bin/sh
# Writes the bash completion of soundfile from the program's own help texts:
# its commands, each command's options, the choices an option lists and the
# resampler names `soundfile devices` prints. Arguments: the program, the file.
set -eu
program=$1
out=$2
export ALSOFT_DRIVERS=null

options_of() {
    "$program" "$@" --help | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | grep '^-' | sort -u | tr '\n' ' '
}
# Options with a fixed set of values: "--hrtf TEXT:{on,off,auto}".
choices_of() {
    "$program" "$@" --help | sed -n 's/^  \(--[a-z0-9-]*\) [A-Z]*:{\([^}]*\)}.*/\1 \2/p'
}

commands=$("$program" --help | sed -n '/^Subcommands:/,/^$/p' | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p' | tr '\n' ' ')
# The short names stand in brackets: "11th order Sinc (bsinc12)".
resamplers=$("$program" devices 2>/dev/null | sed -n '/^resamplers/,/^[^ ]/p' | sed -n 's/^  .*(\([^)]*\))$/\1/p' | tr '\n' ' ')

{
    echo "# bash completion for soundfile, generated from its help texts."
    echo "_soundfile() {"
    echo '    local cur prev command word'
    echo '    cur=${COMP_WORDS[COMP_CWORD]}'
    echo '    prev=${COMP_WORDS[COMP_CWORD-1]}'
    echo '    command='
    echo '    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do'
    echo '        case $word in'
    echo "        $(echo "$commands" | sed 's/ *$//; s/ /|/g')) command=\$word; break ;;"
    echo '        esac'
    echo '    done'
    echo '    case $prev in'
    echo "    --resampler) COMPREPLY=(\$(compgen -W \"$resamplers\" -- \"\$cur\")); return ;;"
    for command in $commands; do
        choices_of "$command"
    done | sort -u | while read -r option values; do
        echo "    $option) COMPREPLY=(\$(compgen -W \"$(echo "$values" | tr ',' ' ')\" -- \"\$cur\")); return ;;"
    done
    echo '    -o|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;'
    echo '    esac'
    echo '    case $command in'
    echo "    '') COMPREPLY=(\$(compgen -W \"$commands$(options_of)\" -- \"\$cur\")); return ;;"
    for command in $commands; do
        echo "    $command) words=\"$(options_of "$command")\" ;;"
    done
    echo '    esac'
    echo '    if [[ $cur == -* ]]; then'
    echo '        COMPREPLY=($(compgen -W "$words" -- "$cur"))'
    echo '    else'
    echo '        COMPREPLY=($(compgen -f -- "$cur"))'
    echo '    fi'
    echo "}"
    echo "complete -o filenames -F _soundfile soundfile"
} > "$out.tmp"
mv "$out.tmp" "$out"
