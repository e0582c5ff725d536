// The base effect component ('imdc'/'geff', "Generic Effect"): the base every effect opens. It lies on the
// image codec base ('imdc'/'base'), which runs the frame queue and calls the band selectors back on the
// effect; the effect passes them here, and this component turns them into the effect protocol on the
// effect (its target): Setup from Preflight, Begin from BeginBand once it has built the source records from
// the effect description and chosen each source's frame, RenderFrame (or Cancel) from DrawBand. It also
// answers the parameter-description calls and the conversion request of a raw source.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kGenericEffectVersion = 0x0003001C;
inline constexpr int kGenericEffectSlots = 30;
// The nesting and the number of source records one effect description may build (a description is
// sample data: its depth and counts are a file's).
inline constexpr int kGenericEffectMaxNesting = 16;
inline constexpr int32_t kGenericEffectMaxSources = 1024;
// How many times one BeginBand begins again for a source change the host reports meanwhile.
inline constexpr int kGenericEffectBeginRounds = 4;

extern const ComponentRegistration kGenericEffectRegistration;
VYStatus GenericEffectComponentDispatch(ComponentParameters* params, void* storage);

// One list of source records, built for one effect description and seed.
struct GenericEffectSlot {
    EffectSourceRecord* records;  // the array (none at first)
    int32_t framesInUse;          // frames between BeginBand and EndBand that use it
    uint16_t seed;                // the host's major source-change seed it was built for
};

struct GenericEffectGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;  // the image codec base
    int32_t currentSlot;     // index + 1 of the slot the last BeginBand used; 0 for none
    GenericEffectSlot slots[kGenericEffectSlots];
    Handle parameterOverride;  // the dialog's; never disposed here
    ComponentInstance propertyComponent;
    OSType propertyClass;
    TimeBase timeBase;
    uint32_t expectedSeed;
    uint32_t frameChangeCount;
    int32_t lastFrameNumber;
    CDSequenceDataSourcePtr sourceDataList;
};

// The per-frame record the image codec base keeps for each queued frame (its size is declared in
// Initialize).
struct GenericEffectFrameState {
    int32_t currentTime;       // low word of the frame's time
    int32_t virtualStartCopy;  // low word of the virtual start
    int32_t durationCopy;
    EffectFrameRecord frame;
    int32_t filled;     // source records built
    int32_t allocated;  // records in the slot's array
    int32_t slot;       // index + 1 of the frame's slot; 0 for none
};
