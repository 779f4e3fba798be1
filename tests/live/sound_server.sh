#!/bin/sh
# A private PulseAudio server with a null sink "out" at 48 kHz, in the
# runtime folder $XDG_RUNTIME_DIR (which the caller makes its own).
#   sound_server.sh start   starts it and waits until it answers; fails loudly
#   sound_server.sh stop    stops it by its pid and waits until it is gone
#   sound_server.sh pid     prints its pid
set -u
: "${XDG_RUNTIME_DIR:?set XDG_RUNTIME_DIR to a folder of this run's own}"
pidfile=$XDG_RUNTIME_DIR/pulse/pid

server_pid() {
    [ -s "$pidfile" ] && cat "$pidfile"
}

case "${1:-}" in
start)
    # No client ever starts a server of its own behind the test's back.
    mkdir -p "$XDG_RUNTIME_DIR/pulse"
    printf 'autospawn = no\n' >"$XDG_RUNTIME_DIR/pulse/client.conf"
    if ! pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load=module-native-protocol-unix \
        --load="module-null-sink sink_name=out rate=48000" >"$XDG_RUNTIME_DIR/pulse/server.log" 2>&1; then
        echo "sound_server: PulseAudio did not start:" >&2
        cat "$XDG_RUNTIME_DIR/pulse/server.log" >&2
        exit 1
    fi
    tries=0
    until PULSE_CLIENTCONFIG=$XDG_RUNTIME_DIR/pulse/client.conf pactl info >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -ge 50 ]; then
            echo "sound_server: PulseAudio started but does not answer" >&2
            exit 1
        fi
        sleep 0.1
    done
    ;;
stop)
    pid=$(server_pid) || exit 0
    kill "$pid" 2>/dev/null || exit 0
    tries=0
    while kill -0 "$pid" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "sound_server: PulseAudio $pid does not stop" >&2; exit 1; }
        sleep 0.05
    done
    ;;
pid)
    server_pid
    ;;
*)
    echo "usage: sound_server.sh start|stop|pid" >&2
    exit 2
    ;;
esac
