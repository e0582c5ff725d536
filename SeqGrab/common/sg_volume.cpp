/*
 * Presets the smaller limit before checking the arguments and raises it only after a successful
 * query, so a caller that passed maxOffset has a usable value even when an error comes back.
 */
#include "SeqGrab/common/sg_volume.h"

#include "host/core/status.h"
#include "host/interfaces/seqgrab_types.h"

VYStatus GetMaximumFileOffsetForVolume(const FSSpec* spec, SInt64* maxOffset) {
    if (maxOffset) *maxOffset = kSGDefaultMaximumOffset;
    if (!spec || !maxOffset) return kErrParam;
    GetVolParmsInfoBuffer parms{};
    HParamBlockRec pb{};
    pb.ioVRefNum = spec->vRefNum;
    pb.ioBuffer = reinterpret_cast<Ptr>(&parms);
    pb.ioReqCount = sizeof parms;
    const VYStatus err = PBHGetVolParmsSync(&pb);
    if (!err && parms.vMVersion >= 3 && (parms.vMExtendedAttributes & (1 << kVolParmsLargeOffsetsBit)))
        *maxOffset = kSGUnlimitedOffset;
    return err;
}
