#pragma once

namespace app {

// Asks the program to end: the event loops that run stop at once, and the
// request is kept. One made before the message loop runs (while the forms
// are created and the start-up projects load, whose progress reports let
// events through) is therefore not lost: the start-up opens no further
// project, never shows the main window and leaves the loop at its first
// turn; the forms' destruction writes the ini file as at any end. The map
// windows draw nothing more from the request on.
void RequestProgramEnd();

// True from a request until the next run resets it.
bool ProgramEndRequested();

// Forgets a request; the start of a run (the forms' creation) calls it.
void ResetProgramEnd();

} // namespace app
