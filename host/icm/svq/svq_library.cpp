/*
 * Fills one process-wide function table from the system's shared objects, and hands out its
 * address only when the load succeeded.
 */
#include "host/icm/svq/svq_library.h"

#include <iterator>

namespace {

#define VY_SVQ_TEXT(x) #x
// The major expands before VY_SVQ_TEXT quotes it, so 60 gives "libavcodec.so.60".
#define VY_SVQ_SONAME(lib, major) "lib" lib ".so." VY_SVQ_TEXT(major)

bool Load(VYSvqLibrary& t) {
    // The major versions the headers describe: the records' layouts are theirs.
    const char* const libraries[] = {VY_SVQ_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                     VY_SVQ_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                                     VY_SVQ_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR)};
    const VYLibraryFunction functions[] = {VY_SVQ_LIBRARY_FUNCTIONS(VY_LIBRARY_ROW)};
    if (!VYLoadSystemLibrary(libraries, std::size(libraries), functions, std::size(functions))) return false;
    t.av_log_set_level(AV_LOG_QUIET);
    return true;
}

}  // namespace

const VYSvqLibrary* VYSvqLib() {
    static VYSvqLibrary kit;
    // A failed load is remembered too, so later calls return nullptr without retrying.
    static const bool loaded = Load(kit);
    return loaded ? &kit : nullptr;
}
