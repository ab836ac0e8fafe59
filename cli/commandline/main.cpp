#include "cli/commandline/CommandLine.h"
#include "cli/io/TextStream.h"
#include "crypto/memoryguard.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    qv::guardProcessMemory();
    qv::cli::holdStandardDescriptors();
    const int status = qv::cli::CommandLine(argc, argv).run();
    // Straight out: the libraries' exit-time code would resolve symbols lazily
    // and so save every vector register, with the last bytes of passwords
    // copied through them, on the stack that run() has wiped.
    std::fflush(nullptr);
    _exit(status);
}
