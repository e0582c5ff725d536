/*
 * Binds the codec library's functions into one table for the whole process, which callers get from
 * VYLavc() and must check for null.
 */
#include "host/audio/lavc_kit.h"

#include <iterator>

#include "host/core/system_library.h"

namespace {

#define VY_LAVC_TEXT(x) #x
// The extra macro step lets the version number expand before it is quoted: a major of 60 gives
// "libavcodec.so.60", not the macro's name.
#define VY_LAVC_SONAME(lib, major) "lib" lib ".so." VY_LAVC_TEXT(major)

bool Load(VYLavcKit& t) {
    // The libraries of the major versions the headers describe: their records' layouts are theirs.
    const char* const libraries[] = {VY_LAVC_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                     VY_LAVC_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR)};
    const VYLibraryFunction functions[] = {VY_LAVC_FUNCTIONS(VY_LIBRARY_ROW)};
    if (!VYLoadSystemLibrary(libraries, std::size(libraries), functions, std::size(functions))) return false;
    t.av_log_set_level(AV_LOG_QUIET);
    return true;
}

}  // namespace

const VYLavcKit* VYLavc() {
    static VYLavcKit kit;
    // The result of the first attempt is kept, so a failed load is not tried again.
    static const bool loaded = Load(kit);
    return loaded ? &kit : nullptr;
}
