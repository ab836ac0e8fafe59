#include "cli/clipowner/Answer.h"

#include <cstring>
#include <unistd.h>

namespace qv::cli {

void answer(const char* text)
{
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, text, std::strlen(text));
    ::close(STDOUT_FILENO);
}

} // namespace qv::cli
