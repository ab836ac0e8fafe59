/*
 * Guards the process memory first, then hands control to the application and returns its exit
 * status.
 */
#include "app/Application.h"
#include "crypto/memoryguard.h"

int main(int argc, char** argv)
{
    qv::guardProcessMemory();
    return qv::runApplication(argc, argv);
}
