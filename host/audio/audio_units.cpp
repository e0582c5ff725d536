// Registration of the host's audio units (see audio_units.h).
#include "host/audio/audio_units.h"

#include "host/audio/audio_unit_base.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/settings/host_init.h"

namespace {

// Walks the table in order and stops at the first row that fails, handing back that row's error;
// nothing here takes back the rows before it.
VYStatus RegisterAll() {
    struct Row {
        OSType type;
        OSType subtype;
        ComponentRoutineProcPtr entry;
        const char* name;
        const char* info;
    };
    // A type may repeat, so it is the pair of type and subtype that tells units apart: the two
    // shelf filters share kSonorelUnitTypeEffect and differ only in subtype.
    static constexpr Row kRows[] = {
        {kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput, HALOutputUnitEntry, "Device Output",
         "Plays on an audio device chosen by the client"},
        {kSonorelUnitTypeOutput, kSonorelUnitSubTypeDefaultOutput, DefaultOutputUnitEntry, "Default Output",
         "Plays on the default output device"},
        {kSonorelUnitTypeDVOutput, kSonorelUnitSubTypeDVOutput, DVOutputUnitEntry, "DV Output",
         "Plays on the DV device"},
        {kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, MatrixMixerUnitEntry, "Matrix Mixer",
         "Mixes input buses into one output through a matrix of gains"},
        {kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter, LowShelfFilterUnitEntry, "Low Shelf Filter",
         "Boosts or cuts below a cutoff"},
        {kSonorelUnitTypeEffect, kSonorelUnitSubTypeHighShelfFilter, HighShelfFilterUnitEntry,
         "High Shelf Filter", "Boosts or cuts above a cutoff"},
        {kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeVarispeed, VarispeedUnitEntry, "Varispeed",
         "Plays at another speed, pitch following"},
        {kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeTimePitch, TimePitchUnitEntry, "Time Pitch",
         "Plays at another speed or pitch, each kept apart"},
    };
    for (const Row& row : kRows) {
        // The braces give the fields not assigned below a defined starting value instead of
        // leftovers from the previous row.
        ComponentRegistration r{};
        r.description = {row.type, row.subtype, kVistrelManufacturer, 0, 0};
        r.entry = row.entry;
        r.name = row.name;
        r.info = row.info;
        r.version = kHostAudioUnitVersion;
        r.sourceFolder = "host/audio";
        VYStatus err = kErrNone;
        // The returned flag decides whether the row failed; err only carries the reason.
        if (!RegisterComponentWithEntry(r, &err)) return err;
    }
    return kErrNone;
}

}  // namespace

VYStatus VYRegisterHostAudioUnits() {
    // RegisterAll is passed as a function, not called here, so VYHostInitialize controls when it
    // runs and the caller gets its status from there.
    return VYHostInitialize(RegisterAll);
}
