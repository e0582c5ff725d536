// The folders the test and benchmark programs find their files in, held open at fixed descriptors.
//
// The paths compiled into the tests name these descriptors rather than the clone's folders:
// VISTREL_TEST_DATA is /proc/self/fd/N/tests/data (N the source tree's descriptor) and
// VISTREL_PACED_PCM lies below the tests' build folder's. An object then does not depend on where
// the clone is, and the compile cache answers a clone in any folder with what another compiled.
// Only this file carries the real folders. The descriptors are opened before any other static
// initialiser runs, are not closed on exec (the vistrel tool, ffmpeg and the shell scripts a test
// runs resolve the same paths through their own copies), and stay valid whatever folder a test
// changes to.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void HoldAt(const char* folder, int at) {
    // A descriptor above the soft limit cannot be made; the hard limit allows it without privilege.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur <= static_cast<rlim_t>(at) &&
        (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > static_cast<rlim_t>(at))) {
        limit.rlim_cur = static_cast<rlim_t>(at) + 1;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int fd = open(folder, O_PATH | O_DIRECTORY);
    if (fd < 0) {
        std::fprintf(stderr, "test folders: cannot open %s: %s\n", folder, std::strerror(errno));
        return;
    }
    if (fd != at) {
        if (dup2(fd, at) < 0)
            std::fprintf(stderr, "test folders: cannot hold %s at descriptor %d: %s\n", folder, at,
                         std::strerror(errno));
        close(fd);
    }
}

__attribute__((constructor(101))) void HoldTestFolders() {
    HoldAt(VISTREL_HELD_SOURCE_DIR, VISTREL_HELD_SOURCE_FD);
    HoldAt(VISTREL_HELD_BINARY_DIR, VISTREL_HELD_BINARY_FD);
}

}  // namespace
