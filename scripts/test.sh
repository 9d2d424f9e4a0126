#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
build_all
cd "$build_dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600
