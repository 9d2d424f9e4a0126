#include "app/program_end.h"

#include "mapwindow/map_window.h"

#include <QCoreApplication>

namespace app {
namespace {

bool endRequested = false;

} // namespace

void RequestProgramEnd() {
    endRequested = true;
    for (int n : {1, 2})
        if (TfrmChildGIS* window = MapWindow(n))
            window->StopDrawing();
    // Stops the running loops, nested ones (a message box) included. Before
    // the message loop starts there is none to stop, but Qt then lets no
    // dialog wait for an answer until a loop has run: a box that the rest of
    // the start-up raises does not hold the end up. Entering the loop would
    // forget the exit itself, which is why the request is kept above.
    QCoreApplication::exit(0);
}

bool ProgramEndRequested() {
    return endRequested;
}

void ResetProgramEnd() {
    endRequested = false;
}

} // namespace app
