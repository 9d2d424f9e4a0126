#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it: with no
# arguments on the two bundled sample projects, else on the one or two files
# given (window 2 stays empty with one). Without a display the program runs
# under Xvfb, a screenshot is saved to build/screenshot.png and it closes.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ $# -gt 2 ]; then
    echo "Usage: scripts/run.sh [project-or-shapefile-1 [project-or-shapefile-2]]" >&2
    exit 2
fi
for file in "$@"; do
    if [ ! -f "$file" ]; then
        echo "scripts/run.sh: '$file' is not a file; nothing was started." >&2
        exit 1
    fi
done
if [ $# -eq 0 ]; then
    projects=("${repo_root}/sample/2015/town_2015.ttkgp" "${repo_root}/sample/2024/town_2024.ttkproject")
else
    projects=("$@")
fi

install_missing_packages
build_program

# A starter ini beside the program for the samples, so their aerial photos
# attach. The program rewrites the ini at exit and reads it at every start.
if [ $# -eq 0 ] && [ ! -f "${build_dir}/quenlow_sync.ini" ]; then
    sed "s#@SAMPLE_DIR@#${repo_root}/sample#g" "${repo_root}/sample/quenlow_sync.ini" \
        > "${build_dir}/quenlow_sync.ini"
fi

# Says how the program ended when that was not a normal end.
report_status() {
    local status=$1
    if [ "$status" -eq 124 ]; then
        echo "scripts/run.sh: the program did not finish within 120 seconds and was stopped." >&2
    elif [ "$status" -ne 0 ]; then
        echo "scripts/run.sh: the program ended with exit status $status." >&2
    fi
}

if [ -n "${DISPLAY:-}" ] && [ "${QUENLOW_FORCE_XVFB:-0}" != 1 ]; then
    status=0
    "${build_dir}/quenlow_sync" "${projects[@]}" || status=$?
    report_status "$status"
    exit "$status"
fi

# Xvfb picks a free display number itself and writes it once it accepts
# connections.
display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
display=":$(head -n 1 "$display_file" 2>/dev/null)"
if [ "$display" = ":" ] || ! DISPLAY="$display" xdpyinfo >/dev/null 2>&1; then
    echo "scripts/run.sh: Xvfb did not start, so the program cannot run without a display." >&2
    exit 1
fi

screenshot="${build_dir}/screenshot.png"
rm -f "$screenshot"
# The program saves the picture itself once the projects are loaded and
# drawn, then closes.
status=0
DISPLAY="$display" QUENLOW_SCREENSHOT="$screenshot" timeout 120 \
    "${build_dir}/quenlow_sync" "${projects[@]}" || status=$?
report_status "$status"
if [ -f "$screenshot" ]; then
    echo "Screenshot: $screenshot"
else
    echo "scripts/run.sh: no screenshot was taken." >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
