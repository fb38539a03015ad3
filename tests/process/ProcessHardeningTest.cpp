#include "process/ProcessHardening.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zotp {
namespace {

// The process state is changed for good, so the check runs in a child of its own.
TEST(ProcessHardeningTest, NoCoreFileAndNotDumpableAfterStart) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit some{4096, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &some);
        prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        const bool hardened = HardenProcess();
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        const bool ok = hardened && core.rlim_cur == 0 && core.rlim_max == 0 &&
                        prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zotp
