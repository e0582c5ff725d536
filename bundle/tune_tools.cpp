#include "bundle/tune_tools.h"

#include "music/tuneplayer/tune_player.h"

void VistrelTuneSetTrace(ComponentInstance tune, VistrelTuneTraceProc proc, void* refCon) {
    music::TunePlayerSetTrace(tune, proc, refCon);
}

bool VistrelTuneSettled(ComponentInstance tune) {
    return music::TunePlayerSettled(tune);
}

int32_t VistrelTuneNextTime(ComponentInstance tune) {
    return music::TunePlayerNextTime(tune);
}
