// The timing of a presentation's tracks as media element records: for every media object that has
// a track (and each of its anchor tracks), when it begins, ends and stays, relative to the other
// tracks, from the par, seq and switch it stands in and its begin, end, dur, fill, clip and repeat
// values. The records are found by track ID in the array (smil/timing/media_element_array.h);
// objects without a record and references that resolve to nothing are skipped. Times are in the
// context's movie time scale, products held to 32 bits (NaN 0).
#pragma once

#include "smil/importer/smil_parser.h"
#include "smil/timing/media_element_array.h"

namespace smil {

// A container and everything in it: skipped when it fails its system tests; a switch passes the
// call to its selected child (selecting one when none is); a par's children share the par's own
// previous sibling, a seq's each follow the one before. parent may be null.
VYStatus ProcessContainerDependencies(const SMILBuildContext* context, SMILContainer* container,
                                      SMILContainer* parent, SMILContainer* previous, MediaElementArray array);
// The body walked as a seq holding its containers.
VYStatus ProcessBodyDependencies(const SMILBuildContext* context, SMILFile* file, MediaElementArray array);
VYStatus ProcessMediaObjectDependencies(const SMILBuildContext* context, SMILContainer* container,
                                        SMILContainer* parent, SMILContainer* previous, MediaElementArray array);
// One anchor of a media object, its record at anchorElementIndex.
VYStatus ProcessAnchorDependencies(const SMILBuildContext* context, const SMILAnchor* anchor, SInt32 anchorElementIndex,
                                   SMILContainer* mediaContainer, SMILContainer* parent, MediaElementArray array);
// The background's record: it ends with every record before it, scaled to end, played once.
VYStatus ProcessBackgroundDependencies(MediaElementArray array, SInt32 backgroundIndex);

// Appends the entries that stand for a container's begin (kind 0) or end (kind 1) plus the offset:
// a media object's own record, all of a par's children, a seq's first (begin) or last (end) child,
// a switch's selected child.
VYStatus AddSMILContainerToElementTimeArray(const SMILContainer* container, Handle* timeEntries,
                                            MediaElementArray array, UInt8 kind, SInt32 offset);
// The first container, depth first from the given one, whose id equals the text; null for none.
SMILContainer* FindContainerByID(SMILContainer* container, const char* id);
// The entries of an element event resolved in the parent (the parent itself or one of its
// children's trees); none when the id is not found there.
VYStatus AddElementEventToElementTimeArray(const SMILTimeEvent* event, SMILContainer* parent, Handle* timeEntries,
                                           MediaElementArray array, VYTimeScale timeScale);

}  // namespace smil
