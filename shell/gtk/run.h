// The program's start-up: checks the desktop, opens the front and runs the
// window until it closes.
#pragma once

namespace gearloom {

// Answers the process's exit status; does not return once the window has
// opened (the process ends when the window closes).
int run(int argc, char** argv);

}  // namespace gearloom
