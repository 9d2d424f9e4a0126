# Shared by run.sh and test.sh: installs what is missing and builds in build/.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${repo_root}/build"

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libqt6sql6-sqlite libgl-dev
    libgdal-dev libjpeg-dev gdal-bin libx11-dev
    fonts-noto-cjk xvfb xauth x11-utils poppler-utils qt6-translations-l10n
    cups printer-driver-cups-pdf
)

# Installs the missing packages: as root directly, otherwise through sudo.
# Without root and without sudo it names the packages and stops.
install_missing_packages() {
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "$(basename "$0"): these Debian packages are missing and only root can" \
                "install them (there is no sudo here), so as root run:" \
                "apt-get install --no-install-recommends ${missing[*]}" >&2
            exit 1
        fi
        as_root=(sudo)
    fi
    echo "Installing ${#missing[@]} missing packages: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_build() {
    cmake -S "$repo_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

# Every target: the program, the tests, the benchmarks and tools.
build_all() {
    configure_build
    cmake --build "$build_dir" --parallel "$(nproc)"
}

# The program alone.
build_program() {
    configure_build
    cmake --build "$build_dir" --parallel "$(nproc)" --target quenlow_sync
}
