# Sourced by the tests that listen to the Orca screen reader: a private desktop accessibility
# session for one test, and what Orca says in it.
#
# The session: a session bus of its own (no service is started on demand, so nothing of the
# machine's joins in), the accessibility bus from at-spi-bus-launcher with assistive technologies
# and the screen reader switched on (org.a11y.Status IsEnabled and ScreenReaderEnabled, as GNOME's
# screen reader switch sets them), the AT-SPI registry, speech-dispatcher whose only output module
# writes each utterance to a file instead of a sound card, and Orca with its debug output on.
#
# Orca refuses to start while another Orca of the same user runs, so the test runs in a PID
# namespace of its own (orca_isolate), where it sees no other Orca. Orca writes its debug output
# through a buffer unless that output is a terminal, so it writes it to its standard output (named
# through /proc: a bare devtmpfs, as the guest's /dev is, has no /dev/stdout), the terminal that
# `script` gives it, and `script` writes it to a file as it comes.
#
# The sourcing script has DISPLAY set and defines orca_log MESSAGE (a line of the test's log),
# orca_fail MESSAGE (ends the test) and orca_poll SECONDS COMMAND... (polls COMMAND until it
# succeeds, non-zero after SECONDS).

ORCA_MARK=0
ORCA_DIR=""
ORCA_LOG=""

# orca_isolate SCRIPT ARGS...: unless already done, runs SCRIPT again as the first process of a
# PID namespace of its own (with its own /proc), in which every process it leaves is killed when it
# ends, and which ends with it.
orca_isolate()
{
    [ "$$" -eq 1 ] && return 0
    local isolate=(unshare --pid --fork --mount-proc --kill-child)
    [ "$(id -u)" -eq 0 ] || isolate+=(--user --map-root-user)
    exec "${isolate[@]}" -- bash "$@"
}

# orca_session_start DIR: starts the session with its files in DIR (Orca's log: DIR/orca.log) and
# waits until Orca has started and said so; exports what a program needs to join it.
orca_session_start()
{
    ORCA_DIR="$1"
    ORCA_LOG="$ORCA_DIR/orca.log"
    local tool
    for tool in dbus-daemon dbus-send script orca speech-dispatcher perl; do
        command -v "$tool" >/dev/null || orca_fail "'$tool' is missing; linux/test.sh installs what these tests need"
    done
    for tool in /usr/libexec/at-spi-bus-launcher /usr/libexec/at-spi2-registryd /usr/lib/speech-dispatcher-modules/sd_generic; do
        [ -x "$tool" ] || orca_fail "'$tool' is missing; linux/test.sh installs what these tests need"
    done

    # Nothing of the user's: settings, caches and sockets are the session's own. GSettings are kept
    # in memory (at-spi-bus-launcher writes the switch there too).
    export HOME="$ORCA_DIR/home"
    export XDG_RUNTIME_DIR="$ORCA_DIR/run"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
    export GSETTINGS_BACKEND=memory
    unset AT_SPI_BUS_ADDRESS NO_AT_BRIDGE
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"

    cat >"$ORCA_DIR/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    dbus-daemon --config-file="$ORCA_DIR/session-bus.conf" --nofork --print-address=3 \
        3>"$ORCA_DIR/session-bus.address" >"$ORCA_DIR/session-bus.log" 2>&1 &
    orca_poll 30 test -s "$ORCA_DIR/session-bus.address" || orca_fail "the session bus did not start"
    DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$ORCA_DIR/session-bus.address")"
    export DBUS_SESSION_BUS_ADDRESS

    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$ORCA_DIR/at-spi-bus-launcher.log" 2>&1 &
    # Asked before the launcher owns its name, the bus would answer that no one does.
    orca_poll 30 orca_session_bus_has org.a11y.Bus || orca_fail "at-spi-bus-launcher did not take the name org.a11y.Bus"
    local property
    for property in IsEnabled ScreenReaderEnabled; do
        dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
            string:org.a11y.Status "string:$property" variant:boolean:true >/dev/null
    done
    orca_a11y_is_enabled || orca_fail "org.a11y.Status does not say that assistive technologies are enabled"
    AT_SPI_ADDRESS="$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')"
    [ -n "$AT_SPI_ADDRESS" ] || orca_fail "org.a11y.Bus gave no address of the accessibility bus"
    orca_log "accessibility bus at $AT_SPI_ADDRESS"

    /usr/libexec/at-spi2-registryd >"$ORCA_DIR/at-spi2-registryd.log" 2>&1 &
    orca_poll 30 orca_a11y_bus_has org.a11y.atspi.Registry || orca_fail "at-spi2-registryd did not take the name org.a11y.atspi.Registry"

    orca_start_speech
    # Orca's own default settings: key echo on, the desktop layout. Its debug output is everything
    # it does, the speech among it ("SPEECH OUTPUT: '...'").
    script -qfec "orca --debug-file /proc/self/fd/1" "$ORCA_LOG" </dev/null >/dev/null 2>&1 &
    ORCA_SCRIPT_PID=$!
    orca_poll 120 orca_said_once "Screen reader on." || orca_fail "Orca did not start within 120 s; what it wrote last: $(tail -n 20 "$ORCA_LOG" 2>/dev/null)"
    grep -q "SPEECH: Using speech server factory: .*speechdispatcherfactory" "$ORCA_LOG" ||
        orca_fail "Orca does not speak through speech-dispatcher"
    orca_mark
    ORCA_MAJOR="$(orca --version | grep -o '[0-9][0-9]*\.[0-9]' | sed -n '1s/\..*//p')"
    orca_log "Orca $(orca --version | sed 's/^orca //I') has started"
}

# The speech server Orca finds as a user's would be, with one output module: the generic one, told
# to write each text it is given to DIR/spoken.txt, and an audio output that needs no sound card
# (ALSA's null device; the module opens one though it never plays).
orca_start_speech()
{
    local config="$ORCA_DIR/speech-dispatcher"
    mkdir -p "$config/modules"
    cat >"$config/speechd.conf" <<EOF
AddModule "textfile" "sd_generic" "textfile.conf"
DefaultModule textfile
AudioOutputMethod "alsa"
AudioALSADevice "null"
EOF
    cat >"$config/modules/textfile.conf" <<EOF
AddVoice "en" "MALE1" "textfile"
GenericExecuteSynth "printf '%s\\\\n' \\'\$DATA\\' >>$ORCA_DIR/spoken.txt"
EOF
    speech-dispatcher --run-single --timeout 0 --config-dir "$config" --socket-path "$ORCA_DIR/speech.sock" \
        --log-dir "$ORCA_DIR" >"$ORCA_DIR/speech-dispatcher.out" 2>&1 &
    export SPEECHD_ADDRESS="unix_socket:$ORCA_DIR/speech.sock"
    orca_poll 30 test -S "$ORCA_DIR/speech.sock" || orca_fail "speech-dispatcher did not start: $(cat "$ORCA_DIR/speech-dispatcher.out")"
}

orca_session_bus_has()
{
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        "string:$1" 2>/dev/null | grep -q true
}

orca_a11y_bus_has()
{
    dbus-send --bus="$AT_SPI_ADDRESS" --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        "string:$1" 2>/dev/null | grep -q true
}

orca_a11y_is_enabled()
{
    dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Get \
        string:org.a11y.Status string:IsEnabled 2>/dev/null | grep -q true
}

# orca_spoken: what Orca has said, one utterance a line ("SPEECH OUTPUT: 'text'" followed by the
# voice, in the debug output).
orca_spoken()
{
    tr -d '\r' 2>/dev/null <"$ORCA_LOG" | perl -ne "print \"\$1\\n\" if /SPEECH OUTPUT: '(.*?)' ?(\\{|\$)/"
}

orca_said_once()
{
    [ "$(orca_spoken | grep -cxF "$1")" -ge 1 ]
}

# orca_mark: what Orca says from now on is what orca_expect looks at.
orca_mark()
{
    ORCA_MARK="$(orca_spoken | wc -l)"
}

orca_spoken_since_mark()
{
    orca_spoken | tail -n "+$((ORCA_MARK + 1))"
}

# With ORCA_FOLD_REPEATS=yes, an utterance said again right after itself counts once.
orca_says()
{
    if [ "${ORCA_FOLD_REPEATS:-}" = yes ]; then
        [ "$(orca_spoken_since_mark | uniq)" = "$(printf '%s\n' "$@")" ]
    else
        [ "$(orca_spoken_since_mark)" = "$(printf '%s\n' "$@")" ]
    fi
}

# orca_expect SECONDS WHEN UTTERANCE...: waits until Orca has said exactly these utterances, in this
# order, since the mark (nothing before, between or after them), and marks; fails the test, with
# what Orca said, when it has not within SECONDS.
orca_expect()
{
    local seconds="$1" when="$2"
    shift 2
    if ! orca_poll "$seconds" orca_says "$@"; then
        orca_fail "$when, Orca said$(orca_spoken_since_mark | sed "s/.*/ '&'/" | tr -d '\n'), expected$(printf " '%s'" "$@")"
    fi
    if [ "$#" -eq 0 ]; then
        orca_log "Orca: nothing"
    else
        orca_log "Orca:$(printf " '%s'" "$@")"
    fi
    orca_mark
}

# orca_hear SECONDS WHEN SPEECH_43 SPEECH_48: as orca_expect, with what Orca 43 (Debian 12) and
# Orca 48 (Debian 13) say, each as its utterances joined by "|": the two word some things
# differently ("push button" became "button").
orca_hear()
{
    local seconds="$1" when="$2" speech utterances
    case "$ORCA_MAJOR" in
        43) speech="$3" ;;
        48) speech="$4" ;;
        *) orca_fail "this test knows what Orca 43 and 48 say, not Orca $ORCA_MAJOR" ;;
    esac
    # Nothing said is an empty list.
    IFS='|' read -ra utterances <<<"$speech"
    orca_expect "$seconds" "$when" "${utterances[@]}"
}

# orca_hear_program_start SECONDS: the program's start-up read, then Down on PRESET, read as its new
# choice (Orca 43 reads it from the box's selection change), and Tab through CH1 to CH4, each read
# with the CD preset's CD/LINE. Keys go through the sourcing script's `key KEY`.
orca_hear_program_start()
{
    local seconds="$1" title="Plumeda Varez for KAVO4" channel
    orca_hear "$seconds" "at the program's start" "$title frame.|PRESET combo box.|PLUMEDA SCRATCH VINYL MODE." \
        "$title frame|PRESET combo box PLUMEDA SCRATCH VINYL MODE."
    key Down
    orca_hear "$seconds" "after Down on PRESET" "PLUMEDA SCRATCH CD MODE." "PLUMEDA SCRATCH CD MODE."
    key Tab
    orca_hear "$seconds" "after Tab to CH1" "tab |CH1 combo box.|CD/LINE." "tab|CH1 combo box CD/LINE."
    for channel in 2 3 4; do
        key Tab
        orca_hear "$seconds" "after Tab to CH$channel" "tab |CH$channel combo box.|CD/LINE." "tab|CH$channel combo box CD/LINE."
    done
}

# orca_describe_failure: what the session's processes wrote, for a failed test's log.
orca_describe_failure()
{
    [ -n "$ORCA_DIR" ] || return 0
    local log
    for log in session-bus.log at-spi-bus-launcher.log at-spi2-registryd.log speech-dispatcher.out spoken.txt; do
        [ -s "$ORCA_DIR/$log" ] && { echo "== $log"; cat "$ORCA_DIR/$log"; }
    done
    if [ -s "$ORCA_LOG" ]; then
        echo "== the last 200 lines of Orca's debug output"
        tr -d '\r' <"$ORCA_LOG" | tail -n 200
    fi
}
