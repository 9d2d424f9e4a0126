#include "app/program_end.h"

#include <QCoreApplication>

namespace app {
namespace {

bool endRequested = false;

} // namespace

void RequestProgramEnd() {
    endRequested = true;
    // Stops the running loops, nested ones (a message box) included. Before
    // the message loop starts this alone would be lost: entering the loop
    // forgets it, which is why the request is kept above.
    QCoreApplication::exit(0);
}

bool ProgramEndRequested() {
    return endRequested;
}

void ResetProgramEnd() {
    endRequested = false;
}

} // namespace app
