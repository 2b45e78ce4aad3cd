# Sourced by the test and benchmark scripts that run the program under X: a private X server, the
# one poll loop they all wait with, the screen read back (tests/screen_reader.c) and read by OCR,
# and the places on the panel (tests/panel-geometry.txt).

plumeda_tests_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# plumeda_start_xvfb [EXTRA_XVFB_ARGS...]: starts Xvfb on a free display, exports DISPLAY and
# PLUMEDA_XVFB_PID. Stop it with plumeda_stop_xvfb.
plumeda_start_xvfb()
{
    local displayFile
    displayFile="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp "$@" 3>"$displayFile" >/dev/null 2>&1 &
    PLUMEDA_XVFB_PID=$!

    plumeda_poll 10 plumeda_xvfb_is_done "$displayFile" || true
    if [ ! -s "$displayFile" ]; then
        echo "Xvfb did not start" >&2
        rm -f "$displayFile"
        return 1
    fi

    export DISPLAY=":$(tr -d '[:space:]' <"$displayFile")"
    export PLUMEDA_XVFB_PID
    rm -f "$displayFile"
}

# Xvfb writes its display's number once it listens; ended, it never will.
plumeda_xvfb_is_done()
{
    [ -s "$1" ] || ! kill -0 "$PLUMEDA_XVFB_PID" 2>/dev/null
}

plumeda_stop_xvfb()
{
    if [ -n "${PLUMEDA_XVFB_PID:-}" ]; then
        kill "$PLUMEDA_XVFB_PID" 2>/dev/null || true
        wait "$PLUMEDA_XVFB_PID" 2>/dev/null || true
        PLUMEDA_XVFB_PID=
    fi
}

# plumeda_now_ms: the time in milliseconds, without starting a process (each start takes long in
# the emulated machine of the guest tests).
plumeda_now_ms()
{
    echo $((${EPOCHREALTIME//[!0-9]/} / 1000))
}

# plumeda_poll SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds (status 0) or SECONDS
# have passed (status 1). COMMAND runs in this shell, so it may set variables for the caller, or end
# the script (when what it waits for can no longer come, say).
plumeda_poll()
{
    local plumedaPollDeadline=$((${EPOCHREALTIME//[!0-9]/} + $1 * 1000000))
    shift

    until "$@"; do
        [ "${EPOCHREALTIME//[!0-9]/}" -lt "$plumedaPollDeadline" ] || return 1
        sleep 0.05
    done
}

# plumeda_framed_window PID TITLE: prints the id of the visible window of process PID titled TITLE
# that the window manager has framed with a title bar; status 1 while there is none. The program
# first shows a window without a title bar of the system's and replaces it when it switches to the
# native one; both can be on the screen for a moment, and the first one also gets frame extents, all
# zero. Only the second has a title bar on top.
plumeda_framed_window()
{
    local window="" candidate top
    # No window yet is no failure: xdotool says so with status 1.
    for candidate in $(xdotool search --all --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null || true); do
        top="$(xprop -id "$candidate" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = [0-9]*, [0-9]*, \([0-9]*\), [0-9]*$/\1/p')"
        if [ -n "$top" ] && [ "$top" -gt 0 ]; then
            window="$candidate"
        fi
    done
    [ -n "$window" ] && echo "$window"
}

# Whether a window manager has announced itself on the screen (openbox does once it manages it).
plumeda_has_window_manager()
{
    timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# ---- The screen read back

# The screen reader: the build's (tests/CMakeLists.txt), named by PLUMEDA_SCREEN_READER, or one that
# plumeda_build_screen_reader made.

# plumeda_build_screen_reader FOLDER: compiles the screen reader into FOLDER and names it in
# PLUMEDA_SCREEN_READER, for the scripts that run without a build of the project (the Windows tests
# under Wine, the benchmarks), with the flags of the build's.
plumeda_build_screen_reader()
{
    local flags
    mkdir -p "$1"
    flags="$(pkg-config --cflags --libs x11)" || return 1
    # shellcheck disable=SC2086 # the compiler's flags, one a word
    cc -O2 -Wall -Wextra -Wpedantic -Werror "$plumeda_tests_dir/screen_reader.c" -o "$1/plumeda_screen_reader" $flags || return 1
    export PLUMEDA_SCREEN_READER="$1/plumeda_screen_reader"
}

# plumeda_read SOURCE OPERATION...: the screen reader's answers from one read of SOURCE (a window id,
# root for the whole screen, or an image it saved); see tests/screen_reader.c.
plumeda_read()
{
    [ -x "${PLUMEDA_SCREEN_READER:-}" ] || { echo "no screen reader (PLUMEDA_SCREEN_READER='${PLUMEDA_SCREEN_READER:-}')" >&2; return 1; }
    timeout 20 "$PLUMEDA_SCREEN_READER" "$@"
}

# plumeda_snap WINDOW IMAGE: the window's pixels, as they are now, into IMAGE (a PPM). A window
# that is gone or not mapped (yet) gives status 1.
plumeda_snap()
{
    plumeda_read "$1" save window "$2"
}

# plumeda_rect X Y W H: the rectangle as the screen reader and ImageMagick write it, WxH+X+Y.
plumeda_rect()
{
    echo "${3}x$4+$1+$2"
}

# plumeda_box_text_rect X Y W H: where a combo box at that place shows its text: within its outline
# and left of its arrow.
plumeda_box_text_rect()
{
    plumeda_rect "$(($1 + 3))" "$(($2 + 3))" "$(($3 - 34))" "$(($4 - 6))"
}

# plumeda_same_pixels IMAGE_A IMAGE_B: whether the two images look the same. JUCE may round a
# blended pixel by one or two levels differently when it repaints another region, so channels
# within 3% count as the same; equal files need no ImageMagick (which starts slowly in the guest).
plumeda_same_pixels()
{
    cmp -s "$1" "$2" || [ "$(compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 || true)" = 0 ]
}

# plumeda_texts CACHE IMAGE...: prints the line of light text on a dark ground that each image (a
# PPM of the screen reader's) shows, a line each, read by OCR: made dark on light, enlarged and
# thresholded, read as one line. Each start of ImageMagick or tesseract takes a while (seconds in
# the emulated machine), so an image read once is not read again: its text is kept in the folder
# CACHE under the checksum of its pixels (the same pixels read the same), and the images not seen
# before are prepared by one convert and read by one tesseract, as pages of a list.
plumeda_texts()
{
    local cache="$1"
    shift
    local images=("$@") sums=() sum checksums prepare=() texts=() pages=() text i
    local list="$cache/list.txt" read="$cache/read.txt"
    local -A listed=()
    mkdir -p "$cache"
    checksums="$(md5sum "$@")" || return 1
    while read -r sum _; do
        sums+=("$sum")
    done <<<"$checksums"
    : >"$list"
    for i in "${!sums[@]}"; do
        sum="${sums[$i]}"
        if [ ! -f "$cache/$sum.txt" ] && [ -z "${listed[$sum]:-}" ]; then
            listed[$sum]=1
            prepare+=("(" "${images[$i]}" -colorspace Gray -negate -resize 400% -threshold 60% -write "$cache/$sum.pgm" ")")
            echo "$cache/$sum.pgm" >>"$list"
        fi
    done
    if [ -s "$list" ]; then
        convert "${prepare[@]}" null: || return 1
        # A form feed comes between two pages (an empty page reads as nothing); each page's text is
        # made one line.
        {
            OMP_THREAD_LIMIT=1 timeout 120 tesseract "$list" - --psm 7 2>/dev/null | tr '\n' ' ' | tr '\f' '\n'
            echo
        } | tr -s ' ' | sed 's/^ //; s/ $//' >"$read"
        mapfile -t texts <"$read"
        mapfile -t pages <"$list"
        [ "${#texts[@]}" -eq "${#pages[@]}" ] || return 1
        for i in "${!pages[@]}"; do
            printf '%s\n' "${texts[$i]}" >"${pages[$i]%.pgm}.txt"
        done
    fi
    for sum in "${sums[@]}"; do
        IFS= read -r text <"$cache/$sum.txt"
        printf '%s\n' "$text"
    done
}

# ---- The panel

# The places on the panel (tests/panel-geometry.txt): PLUMEDA_PANEL_WIDTH and PLUMEDA_PANEL_HEIGHT,
# and PLUMEDA_WIDGETS[NAME]="X Y WIDTH HEIGHT" for each widget, by the names of the file.
declare -gA PLUMEDA_WIDGETS=()
while read -r plumedaName plumedaX plumedaY plumedaWidth plumedaHeight; do
    case "$plumedaName" in
        '' | '#'*) ;;
        panel)
            PLUMEDA_PANEL_WIDTH="$plumedaWidth"
            PLUMEDA_PANEL_HEIGHT="$plumedaHeight"
            ;;
        *) PLUMEDA_WIDGETS[$plumedaName]="$plumedaX $plumedaY $plumedaWidth $plumedaHeight" ;;
    esac
done <"$plumeda_tests_dir/panel-geometry.txt"
unset plumedaName plumedaX plumedaY plumedaWidth plumedaHeight

# plumeda_widget_centre NAME: the middle of the widget, "X Y".
plumeda_widget_centre()
{
    local x y w h
    read -r x y w h <<<"${PLUMEDA_WIDGETS[$1]}"
    echo "$((x + w / 2)) $((y + h / 2))"
}

# The controls that take the keyboard focus, in the order Tab goes through them, by the names the
# scripts give them, and their widgets in the geometry.
PLUMEDA_FOCUS_CONTROLS=(PRESET CH1 CH2 CH3 CH4 PORT QUIT SUBMIT)
declare -gA PLUMEDA_CONTROL_WIDGETS=([PRESET]=presetBox [CH1]=ch1Box [CH2]=ch2Box [CH3]=ch3Box [CH4]=ch4Box
    [PORT]=midiPortBox [QUIT]=quitButton [SUBMIT]=submitButton)

# The screen reader's operations that read where each control of PLUMEDA_FOCUS_CONTROLS shows the
# outline of the keyboard focus: the second row of the middle of its top edge, where an unfocused
# control has its face.
PLUMEDA_OUTLINE_POINTS=()
for plumedaName in "${PLUMEDA_FOCUS_CONTROLS[@]}"; do
    read -r plumedaX plumedaY plumedaWidth _ <<<"${PLUMEDA_WIDGETS[${PLUMEDA_CONTROL_WIDGETS[$plumedaName]}]}"
    PLUMEDA_OUTLINE_POINTS+=(colour "$((plumedaX + plumedaWidth / 2))" "$((plumedaY + 1))")
done
unset plumedaName plumedaX plumedaY plumedaWidth

# plumeda_outlined_in COLOUR...: from the colours read at PLUMEDA_OUTLINE_POINTS, prints on one line
# the names of the controls drawn with the focus outline (light blue); status 1 for a wrong count.
plumeda_outlined_in()
{
    local colours=("$@") outlined=() i colour
    [ "${#colours[@]}" -eq "${#PLUMEDA_FOCUS_CONTROLS[@]}" ] || return 1
    for i in "${!PLUMEDA_FOCUS_CONTROLS[@]}"; do
        colour="${colours[$i]}"
        if [ "$((0x${colour:4:2}))" -ge 224 ] && [ "$((0x${colour:2:2}))" -ge 176 ] && [ "$((0x${colour:0:2}))" -le 144 ]; then
            outlined+=("${PLUMEDA_FOCUS_CONTROLS[$i]}")
        fi
    done
    echo "${outlined[*]}"
}
