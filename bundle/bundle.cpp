/*
 * Gives callers the version string fixed when the bundle is compiled.
 */
#include "bundle/bundle.h"

extern "C" const char* VistrelBundleVersionString() {
    return VISTREL_VERSION_STRING;
}
