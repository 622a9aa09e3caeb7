/*
 * Measures the address space now in use, forks, caps the child at that size plus the margin and
 * runs the code there. The exit status carries the outcome back to the parent, which maps it to a
 * result. What the code changes in memory stays in the child.
 */
#include "BoundedChild.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <new>

namespace testenv {

EBoundedResult RunInBoundedAddressSpace(const std::function<bool()>& code, size_t marginBytes) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return EBoundedResult::Failed;
    const bool read = std::fscanf(statm, "%ld", &pages) == 1;
    std::fclose(statm);
    if (!read) return EBoundedResult::Failed;
    // The first statm field counts pages: 10000 pages of 4096 bytes with the default margin give
    // 40960000 + 268435456 = 309395456 bytes.
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + marginBytes;
    const pid_t child = fork();
    if (child < 0) return EBoundedResult::Failed;
    if (child == 0) {
        alarm(20);  // code that loops over a huge count ends here
        rlimit bound = {limit, limit};
        if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
        int exitCode = 3;
        try {
            exitCode = code() ? 1 : 0;
        } catch (const std::bad_alloc&) {
            exitCode = 2;
        }
        // Unlike exit, _exit does not flush stdio buffers inherited from the parent, so pending
        // output is not printed twice.
        _exit(exitCode);
    }
    int status = 0;
    // A child killed by the alarm has not exited normally, so it counts as Failed.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return EBoundedResult::Failed;
    switch (WEXITSTATUS(status)) {
        case 0: return EBoundedResult::False;
        case 1: return EBoundedResult::True;
        case 2: return EBoundedResult::Allocated;
        default: return EBoundedResult::Failed;
    }
}

const char* BoundedResultText(EBoundedResult result) {
    switch (result) {
        case EBoundedResult::False: return "returned false";
        case EBoundedResult::True: return "returned true";
        case EBoundedResult::Allocated: return "allocated more than the margin (for a count it had not checked)";
        default: return "could not run in a bounded child";
    }
}

}  // namespace testenv
