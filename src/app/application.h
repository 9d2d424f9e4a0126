#pragma once

namespace app {

// Initialises the application, creates the forms in their fixed order and
// runs the message loop. Returns the program's exit status.
int runApplication(int argc, char* argv[]);

} // namespace app
