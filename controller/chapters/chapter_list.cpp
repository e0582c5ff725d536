// The movie's chapters as the bar uses them.
#include "controller/common/std_bar.h"

bool currentChapterSpan(StdPlayerInstance*, TimeValue*, TimeValue*) {
    return false;  // no chapter list is read yet
}

void updateChapterCount(StdPlayerInstance*) {}
