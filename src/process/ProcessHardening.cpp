/*
 * Turns off core files and dumpability for the calling process, trying both even when the first
 * fails.
 */
#include "process/ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace zotp {

bool HardenProcess() {
    const rlimit noCore{0, 0};
    const bool coreOff = setrlimit(RLIMIT_CORE, &noCore) == 0;
    const bool dumpOff = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return coreOff && dumpOff;
}

}  // namespace zotp
