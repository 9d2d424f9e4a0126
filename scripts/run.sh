#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the two bundled
# sample projects (or the files given). Without a display the program runs
# under Xvfb, a screenshot is saved to build/screenshot.png and it closes.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
build_all

project1="${1:-${repo_root}/sample/2015/town_2015.ttkgp}"
project2="${2:-${repo_root}/sample/2024/town_2024.ttkproject}"

# A starter ini beside the program, so the samples' aerial photos attach.
if [ ! -f "${build_dir}/quenlow_sync.ini" ] && [ -f "${repo_root}/sample/quenlow_sync.ini" ]; then
    sed "s#@SAMPLE_DIR@#${repo_root}/sample#g" "${repo_root}/sample/quenlow_sync.ini" \
        > "${build_dir}/quenlow_sync.ini"
fi

if [ -n "${DISPLAY:-}" ] && [ "${QUENLOW_FORCE_XVFB:-0}" != 1 ]; then
    exec "${build_dir}/quenlow_sync" "$project1" "$project2"
fi

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

screenshot="${build_dir}/screenshot.png"
rm -f "$screenshot"
# The program saves the picture itself once both projects are loaded and
# drawn, then closes.
DISPLAY="$display" QUENLOW_SCREENSHOT="$screenshot" timeout 120 \
    "${build_dir}/quenlow_sync" "$project1" "$project2" || true
if [ -f "$screenshot" ]; then
    echo "Screenshot: $screenshot"
else
    echo "No screenshot was taken." >&2
    exit 1
fi
