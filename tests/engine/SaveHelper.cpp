// Saves "new" to argv[1] in a fresh process, raising each signal named by
// number in argv[2…] between write and commit; prints the error, if any.
// What a process inherits (nohup's ignored SIGHUP) matters before its
// first save, which a forked test process has long made.

#include "engine/EngineError.h"
#include "engine/storage/SafeFileWriter.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    try {
        qv::SafeFileWriter writer{QString::fromLocal8Bit(argv[1])};
        writer.write("new");
        for (int k = 2; k < argc; ++k)
            std::raise(std::atoi(argv[k]));
        writer.commit();
    } catch (const qv::EngineError& error) {
        std::fputs(error.what(), stdout);
        return 1;
    }
    return 0;
}
