#pragma once

#include <csignal>

namespace qv {

// Files that hold plaintext only while a save runs. Every signal whose
// default action ends the process removes them first and then ends it as the
// default would; a signal that is ignored stays ignored, and one with a
// handler of its own goes to that handler (the process lives on, and so does
// the save). exit() removes them too. Only SIGKILL can leave one behind.

// Registers the file name in the folder (an open descriptor that stays open
// until unregistered); returns a slot, or -1 when the name cannot be kept.
int registerTemporaryFile(int folder, const char* name) noexcept;
void unregisterTemporaryFile(int slot) noexcept;

// Holds back every signal that can be held for a step that must not stop
// halfway (the old contents of a file being overwritten in place); the
// signals arrive when it ends.
class SignalHold {
public:
    SignalHold() noexcept;
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t saved_;
};

} // namespace qv
