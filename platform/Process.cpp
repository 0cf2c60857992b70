/*
 * Reports the running process's identifier through the POSIX getpid call.
 */
#include "platform/Process.h"

#include <unistd.h>

int CurrentProcessId()
{
    return static_cast<int>(::getpid());
}
