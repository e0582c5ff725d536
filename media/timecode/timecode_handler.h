// The time-code media handler ('mhlr'/'tmcd'/'brnk', and 'mhlr'/'tc64'/'brnk' for time-code media
// whose samples hold 64-bit frame numbers). A time-code track carries, per sample, the frame
// number at which the sample starts, and a description with the definition of how frames count
// and an optional source reference. The handler tells the time code at a media time and the one
// shown now, converts between frame numbers, time codes and text, keeps display options and,
// when the track is set to show it, draws the current time code centred in the track's box at
// idle time. It stands on the generic base media handler ('mhlr'/'gnrc'), is its target and
// passes on what it does not implement.
#pragma once

#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/timecode_glue.h"
#include "host/timebase/idle_manager.h"

inline constexpr OSType kTimeCodeMediaSubType = FourCC("tmcd");
inline constexpr OSType kTimeCode64MediaSubType = FourCC("tc64");
inline constexpr UInt32 kTimeCodeHandlerVersion = 0x00040017;
inline constexpr SInt16 kTimeCodeStringListID = -19151;

// The description: 4-byte size, the common header, 4 unread bytes, the definition at 20, and the
// source reference (flattened user data whose first word is its length) at 34.
inline constexpr size_t kTimeCodeDescDefinition = 20;
inline constexpr size_t kTimeCodeDescSourceRef = 34;

struct TimeCodeInstance {
    ComponentInstance self;
    ComponentInstance callsTarget;  // receives the handler's own time-code calls
    ComponentInstance base;
    Movie movie;
    Track track;
    Media media;
    UInt16 handlerFlags;
    TimeCodeDisplayOptions displayOptions;
    Handle fontName;  // counted string, or none
    TimeCodeDef lastDefinition;
    SInt64 lastFrameNumber;
    Fixed width;
    Fixed height;
    MatrixRecord matrix;
    Fixed rate;
    IdleManager idleManager;
    Boolean active;
    OSType mediaSubType;
};

extern const ComponentRegistration kTimeCodeMediaHandlerRegistration;
extern const ComponentRegistration kTimeCode64MediaHandlerRegistration;
VYStatus TimeCodeComponentDispatch(ComponentParameters* params, void* storage);

namespace timecode {
using G = TimeCodeInstance;

VYStatus Open(G*, ComponentInstance self);
VYStatus Close(G*, ComponentInstance self);
VYStatus Version(G*);
VYStatus Target(G*, ComponentInstance target);

VYStatus GetCurrentTimeCode(G*, SInt32* frameNumber, TimeCodeDef* def, TimeCodeRecord* record, UserData* source);
VYStatus GetTimeCodeAtTime(G*, TimeValue mediaTime, SInt32* frameNumber, void* def, void* record, void* source);
VYStatus TimeCodeToString(G*, const TimeCodeDef* def, const TimeCodeRecord* record, StringPtr string);
VYStatus TimeCodeToFrameNumber(G*, const TimeCodeDef* def, const TimeCodeRecord* record, SInt32* frameNumber);
VYStatus FrameNumberToTimeCode(G*, SInt32 frameNumber, const TimeCodeDef* def, TimeCodeRecord* record);
VYStatus GetSourceRef(G*, Handle description, UserData* source);
VYStatus SetSourceRef(G*, Handle description, UserData source);
VYStatus SetTimeCodeFlags(G*, SInt32 flags, SInt32 mask);
VYStatus GetTimeCodeFlags(G*, SInt32* flags);
VYStatus SetDisplayOptions(G*, const TimeCodeDisplayOptions* options);
VYStatus GetDisplayOptions(G*, TimeCodeDisplayOptions* options);
VYStatus GetCurrentFrameAndTimeCodeDef(G*, wide* frameNumber, TimeCodeDef* def);
VYStatus GetFrameAndTimeCodeDefAtTime(G*, const TimeValue64* mediaTime, wide* frameNumber, TimeCodeDef* def);
VYStatus TimeCodeTimeToString(G*, const TimeCodeDef* def, const TimeCodeTime* time, BKStringRef* string);
VYStatus TimeCodeCounterToString(G*, const TimeCodeDef* def, const wide* counter, BKStringRef* string);
VYStatus TimeCodeTimeToFrameNumber(G*, const TimeCodeDef* def, const TimeCodeTime* time, wide* frameNumber);
VYStatus TimeCodeCounterToFrameNumber(G*, const TimeCodeDef* def, const wide* counter, wide* frameNumber);
VYStatus FrameNumberToTimeCodeTime(G*, const wide* frameNumber, const TimeCodeDef* def, TimeCodeTime* time);
VYStatus FrameNumberToTimeCodeCounter(G*, const wide* frameNumber, const TimeCodeDef* def, wide* counter);

VYStatus Initialize(G*, const UInt8* record);
VYStatus Idle(G*, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime);
VYStatus GetMediaInfo(G*, Handle info);
VYStatus PutMediaInfo(G*, Handle info);
VYStatus SetActive(G*, Boolean active);
VYStatus SetRate(G*, Fixed rate);
VYStatus SetDimensions(G*, Fixed width, Fixed height);
VYStatus SetMatrix(G*, const MatrixRecord* matrix);
VYStatus GetName(G*, StringPtr name, SInt32 requestedLanguage, SInt32* actualLanguage);
VYStatus GetIdleManager(G*, IdleManager* manager);
VYStatus SetIdleManager(G*, IdleManager manager);

// The time-record text (sign, fields, drop-frame mark) of a time record, made through the
// handler's own conversions on its calls target; a counted string into out[13].
VYStatus TimeRecordText(G*, const TimeCodeDef& def, const TimeCodeTime& time, StringPtr out);
}  // namespace timecode
