#include "host/core/object_refs.h"

namespace {
thread_local OSErr tMoviesError = 0;
}  // namespace

OSErr GetMoviesError() {
    return tMoviesError;
}
void SetMoviesError(OSErr err) {
    tMoviesError = err;
}
