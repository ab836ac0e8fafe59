/*
 * Sends the one reply on standard output, then puts /dev/null there, so a reader can meet the end
 * of file.
 */
#include "cli/clipowner/Answer.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qv::cli {

void finishWith(int fd)
{
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, fd);
    ::close(null);
}

void answer(const char* text)
{
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, text, std::strlen(text));
    finishWith(STDOUT_FILENO);
}

} // namespace qv::cli
