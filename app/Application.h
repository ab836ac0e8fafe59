#pragma once

namespace qv {

// The program: start-up, the main window and the event loop. Returns the
// process's exit code.
int runApplication(int argc, char** argv);

} // namespace qv
