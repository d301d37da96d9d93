#!/bin/bash
# Takes the wizard's screenshots: every page of the three main options
# (compress and load, load a compressed file, load the application image
# only), the load page during and after a run, and the load page after a
# run in which exactly one unit failed, at the size a fresh profile gives
# (720x480) and again with the window resized to 1280x800.
#
#   bash scripts/screenshots.sh OUTDIR [BUILD_DIR]
#
# Writes OUTDIR/720x480/*.png and OUTDIR/1280x800/*.png and prints their
# names. BUILD_DIR (default: build) holds the programs, which are only run,
# never built. Each size gets a fresh demo install (scripts/demo.sh, layout
# only) and a fresh HOME under a temporary folder, so the wizard starts on
# a new profile; everything is removed and every process stopped at the
# end, also on failure.
#
# Needs the Debian packages xvfb, xdotool and imagemagick
# (apt-get install -y xvfb xdotool imagemagick). No window manager is used:
# xdotool sizes, moves and focuses the windows itself, and a picture is the
# screen cropped to the wizard's windows (the wizard with its open message
# box or Cancel dialog), so windows have no title bar.
set -euo pipefail
shopt -s nullglob

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 OUTDIR [BUILD_DIR]" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
build=$(cd "${2:-$root/build}" && pwd)
for tool in Xvfb xdotool import compare; do
    command -v "$tool" >/dev/null || {
        echo "screenshots: $tool is missing (apt-get install -y xvfb xdotool imagemagick)" >&2
        exit 2
    }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vq-shots.XXXXXX")
xvfb_pid=
wizard_pid=
cleanup() {
    if [ -n "$wizard_pid" ]; then kill "$wizard_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE

fail() {
    echo "screenshots: $*" >&2
    exit 1
}

# A build may be relinking the programs: wait a little for them to be back.
wait_for_file() {
    local deadline=$((SECONDS + 60))
    until [ -x "$1" ]; do
        [ $SECONDS -lt $deadline ] || fail "$1 is missing"
        sleep 1
    done
}
wait_for_file "$build/bin/vqwizard"
wait_for_file "$build/bin/ovxctl"
wait_for_file "$build/bin/vqsim"

# A display of our own; Xvfb picks a free number and tells it through fd 3.
# A white root, so that the screen around a box beside the wizard is plain.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -wr -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
deadline=$((SECONDS + 20))
until [ -s "$tmp/display" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
    [ $SECONDS -lt $deadline ] || fail "Xvfb did not report its display"
    sleep 0.1
done
DISPLAY=":$(head -n 1 "$tmp/display")"
export DISPLAY
unset WAYLAND_DISPLAY SESSION_MANAGER
root_window=$(xdotool search --maxdepth 0 --name '' | head -n 1)

# --- pictures -------------------------------------------------------------

# The rectangle (WxH+X+Y) around every visible window of the wizard.
wizard_rect() {
    # shellcheck disable=SC2034 # WINDOW and SCREEN come with the geometry
    local ids x0=100000 y0=100000 x1=0 y1=0 X Y WIDTH HEIGHT WINDOW SCREEN
    ids=$(xdotool search --onlyvisible --pid "$wizard_pid" 2>/dev/null) || true
    [ -n "$ids" ] || return 1
    for id in $ids; do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        if [ "$WIDTH" -le 1 ] || [ "$HEIGHT" -le 1 ]; then continue; fi
        ((X < x0)) && x0=$X
        ((Y < y0)) && y0=$Y
        ((X + WIDTH > x1)) && x1=$((X + WIDTH))
        ((Y + HEIGHT > y1)) && y1=$((Y + HEIGHT))
    done
    echo "$((x1 - x0))x$((y1 - y0))+$x0+$y0"
}

grab() {  # FILE: the wizard's windows as they are on screen now
    local rect
    rect=$(wizard_rect) || fail "the wizard has no window"
    import -silent -window root -crop "$rect" +repage "$1"
}

# Number of pixels that differ between two pictures (a different size: all).
differ() {
    local n
    n=$(compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1) || true
    case $n in
    '' | *[!0-9.e+]*) echo 1000000 ;;
    *) printf '%.0f\n' "$n" ;;
    esac
}

# Waits until the picture holds still (a blinking text cursor is allowed)
# for three grabs in a row.
wait_stable() {
    local deadline=$((SECONDS + ${1:-20})) still=0
    grab "$tmp/prev.ppm"
    while [ $SECONDS -lt $deadline ]; do
        sleep 0.4
        grab "$tmp/cur.ppm"
        if [ "$(differ "$tmp/prev.ppm" "$tmp/cur.ppm")" -le 60 ]; then
            still=$((still + 1))
            [ $still -ge 2 ] && return 0
        else
            still=0
        fi
        mv "$tmp/cur.ppm" "$tmp/prev.ppm"
    done
    echo "screenshots: the picture did not settle; taking it as it is" >&2
}

# Presses KEYS in the window WINDOW and waits until the picture has changed
# by more than MIN pixels (default: a new page or a message box) and then
# holds still (unless SETTLE is 0). A key that came while the wizard held input back (a page
# still busy on its activation) is lost, so it is pressed again after a
# while without change.
press_and_wait() {
    local window=$1 keys=$2 min=${3:-500} settle=${4:-1} deadline retry
    grab "$tmp/before.ppm"
    key "$window" "$keys"
    deadline=$((SECONDS + 60))
    retry=$((SECONDS + 6))
    while :; do
        sleep 0.3
        grab "$tmp/after.ppm"
        [ "$(differ "$tmp/before.ppm" "$tmp/after.ppm")" -gt "$min" ] && break
        [ $SECONDS -lt $deadline ] || fail "nothing changed after $keys"
        if [ $SECONDS -ge $retry ]; then
            key "$window" "$keys"
            retry=$((SECONDS + 6))
        fi
    done
    if [ "$settle" = 1 ]; then wait_stable; fi
}

# Without a window manager, a window that had the focus back from a closed
# message box is not made active, and its shortcuts do nothing: the focus
# goes to the root window first, so that the window sees it come in.
key() {  # WINDOW KEYS
    xdotool windowfocus "$root_window"
    timeout 5 xdotool windowfocus --sync "$1" || xdotool windowfocus "$1"
    xdotool key --clearmodifiers "$2"
}

shot() {  # NAME: writes OUTDIR/SIZE/OPTION-NAME.png
    sleep 0.3
    grab "$out/$size/$opt-$1.png"
    written+=("$out/$size/$opt-$1.png")
}

# --- the wizard ---------------------------------------------------------

wizard_window() {
    xdotool search --onlyvisible --pid "$wizard_pid" --name 'Vaquor Setup Utility' | head -n 1
}

log_count() {
    local logs=("$inst/Vq"/*.vqlog)
    echo "${#logs[@]}"
}

# Starts the wizard on the install of this size and sizes its window.
start_wizard() {
    local before
    before=$(log_count)
    wait_for_file "$build/bin/vqwizard"
    touch "$tmp/started"
    (
        cd "$tmp"
        exec env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
            XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$runtime" TESSARIN_PATH="$inst" \
            OVX_HOME="$inst/ovx" QT_QPA_PLATFORM=xcb "$build/bin/vqwizard"
    ) >>"$tmp/wizard.log" 2>&1 &
    wizard_pid=$!
    timeout 60 xdotool search --sync --onlyvisible --pid "$wizard_pid" --name 'Vaquor Setup Utility' >/dev/null ||
        fail "the wizard's window did not appear: $(tail -n 5 "$tmp/wizard.log")"
    win=$(wizard_window)
    # The sheet writes the first lines of this run's log file as it opens.
    local deadline=$((SECONDS + 20))
    until [ "$(log_count)" -gt "$before" ]; do
        [ $SECONDS -lt $deadline ] || fail "the wizard wrote no log file"
        sleep 0.2
    done
    logfile=$(find "$inst/Vq" -maxdepth 1 -name '*.vqlog' -newer "$tmp/started" | head -n 1)
    if [ "$size" != 720x480 ]; then
        xdotool windowsize --sync "$win" "${size%x*}" "${size#*x}"
        xdotool windowmove --sync "$win" 160 100
    fi
    wait_stable
}

stop_wizard() {
    kill "$wizard_pid" 2>/dev/null || true
    local deadline=$((SECONDS + 10))
    while kill -0 "$wizard_pid" 2>/dev/null; do
        if [ $SECONDS -ge $deadline ]; then kill -9 "$wizard_pid" 2>/dev/null || true; fi
        sleep 0.2
    done
    wait "$wizard_pid" 2>/dev/null || true
    wizard_pid=
}

wait_log() {  # TEXT [SECONDS]: until this run's log holds TEXT
    local deadline=$((SECONDS + ${2:-120}))
    until grep -qF "$1" "$logfile"; do
        [ $SECONDS -lt $deadline ] || fail "the log never said \"$1\""
        kill -0 "$wizard_pid" 2>/dev/null || fail "the wizard ended"
        sleep 0.2
    done
}

message_box() {  # the message box the wizard has open (its caption)
    timeout 60 xdotool search --sync --onlyvisible --pid "$wizard_pid" --name '^Vaquor Loading Wizard$' | head -n 1
}

# Batch page up to the load page, then the load page during and after the
# run (NUMBER of the first of those two pictures).
load_run() {
    local n=$1
    press_and_wait "$win" alt+n
    # Discovery fills the list; it is done when the picture holds still.
    wait_stable 30
    shot "$(printf '%02d' "$n")-batch"
    press_and_wait "$win" alt+n 500 0
    # Caught half way: a running picture never holds still.
    wait_log "to VQ #2"
    sleep 0.5
    shot "$(printf '%02d' $((n + 1)))-load-mid"
    wait_log "End Loading"
    wait_stable
    shot "$(printf '%02d' $((n + 2)))-load-after"
}

# --- the runs -------------------------------------------------------------

written=()
for size in 720x480 1280x800; do
    mkdir -p "$out/$size"
    home="$tmp/home-$size"
    runtime="$tmp/run-$size"
    inst="$tmp/install-$size"
    mkdir -p "$home" "$runtime"
    chmod 700 "$runtime"
    HOME="$home" VQ_DEMO_HOME="$inst" VQ_BUILD_DIR="$build" VQ_DEMO_NO_BUILD=1 VQ_DEMO_LAYOUT_ONLY=1 \
        bash "$root/scripts/demo.sh" >>"$tmp/demo.log" 2>&1 || fail "demo layout failed: $(tail -n 5 "$tmp/demo.log")"
    cp "$inst/ovx/interfaces.json" "$tmp/interfaces.json"

    # Compress and load: all four units get the image and the database.
    opt=opt0
    start_wizard
    shot 01-main
    press_and_wait "$win" alt+n
    shot 02-database
    press_and_wait "$win" alt+n
    shot 03-subsystems
    press_and_wait "$win" alt+n
    shot 04-compression
    key "$win" alt+n
    # The run ends with a box asking whether to stay on the page.
    wait_log "Compression SUCCESSFUL"
    box=$(message_box)
    [ -n "$box" ] || fail "no message box after the compression"
    wait_stable
    shot 05-compression-done
    press_and_wait "$box" alt+n  # "No": on to the load options
    shot 06-load-options
    press_and_wait "$win" alt+n
    shot 07-app-image
    load_run 8
    stop_wizard

    # Load the compressed file without an image: the VQ-71 holds none and
    # fails, the others load. The field runs slower for this run, so that
    # the short database loads can be caught half way.
    opt=opt1
    sed 's/"bitsPerSecond": *[0-9]*/"bitsPerSecond": 4800/' "$tmp/interfaces.json" >"$inst/ovx/interfaces.json"
    start_wizard
    press_and_wait "$win" alt+d 40
    shot 01-main
    press_and_wait "$win" alt+n
    shot 02-compressed-file
    press_and_wait "$win" alt+n
    shot 03-load-options
    press_and_wait "$win" alt+n
    shot 04-app-image
    press_and_wait "$win" alt+l 80
    shot 05-app-image-cleared
    load_run 6
    grep -qF "has no application image" "$logfile" || fail "the VQ-71 did not fail as expected"
    stop_wizard
    cp "$tmp/interfaces.json" "$inst/ovx/interfaces.json"

    # The application image only.
    opt=opt2
    start_wizard
    press_and_wait "$win" alt+a 40
    shot 01-main
    press_and_wait "$win" alt+n
    shot 02-load-options
    press_and_wait "$win" alt+n
    shot 03-app-image
    load_run 4
    stop_wizard
done

printf '%s\n' "${written[@]}"
