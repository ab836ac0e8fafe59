#pragma once

// An Xvfb server of the test's own: the server picks a free display number
// and reports it (-displayfd), so tests running side by side never share one.

#include "tests/support/SpawnedProgram.h"

#include <memory>
#include <string>
#include <vector>

namespace e2e {

class VirtualDisplay {
public:
    VirtualDisplay();

    const std::string& name() const { return name_; } // ":N"
    // The environment of an X client on this display.
    std::vector<std::string> environment() const;

private:
    std::unique_ptr<qv::test::SpawnedProgram> server_;
    std::string name_;
};

} // namespace e2e
