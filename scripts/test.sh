#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The printing test prints through a CUPS queue that writes PDF files. cupsd
# is started here where it is not running (no service manager in CI). Any step
# that fails only says why: that test is then skipped, nothing else needs it.
export QUENLOW_TEST_PRINTER=Quenlow_PDF
export QUENLOW_TEST_PRINTER_OUT=/var/spool/cups-pdf/quenlow
start_pdf_printer() {
    local skip="the printing test will be skipped"
    if [ "$(id -u)" -ne 0 ]; then
        echo "CUPS: not root, no PDF queue is set up; $skip."
        return 0
    fi
    if ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null; then
        echo "CUPS: cupsd or lpadmin is not installed; $skip."
        return 0
    fi
    if ! LC_ALL=C lpstat -r 2>/dev/null | grep -q "scheduler is running"; then
        cupsd || { echo "CUPS: cupsd did not start; $skip."; return 0; }
        for _ in $(seq 50); do
            LC_ALL=C lpstat -r 2>/dev/null | grep -q "scheduler is running" && break
            sleep 0.2
        done
    fi
    # cups-pdf reads cups-pdf-<name>.conf for the device URI cups-pdf:/<name>.
    mkdir -p "$QUENLOW_TEST_PRINTER_OUT" &&
        printf 'Out %s\nLabel 2\n' "$QUENLOW_TEST_PRINTER_OUT" >/etc/cups/cups-pdf-quenlow.conf &&
        lpadmin -p "$QUENLOW_TEST_PRINTER" -E -v cups-pdf:/quenlow \
            -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null ||
        { echo "CUPS: the queue $QUENLOW_TEST_PRINTER could not be set up; $skip."; return 0; }
    echo "CUPS: queue $QUENLOW_TEST_PRINTER writes PDF files to $QUENLOW_TEST_PRINTER_OUT."
}

install_missing_packages
build_all
start_pdf_printer
cd "$build_dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600
