// The work shared by the sample-reference and sample-table adders: appending runs of samples
// to the media's sample table, and looking for runs the media already holds.
#pragma once

#include <cstdint>
#include <vector>

#include "media/stmedia/st_sample_table.h"
#include "media/stmedia/stmedia_globals.h"

namespace stmedia::append {

// One run of samples to add: `count` samples of size / count bytes each, back to back from
// `offset`, each lasting `duration` and shown `displayOffset` after its decode time.
struct Entry {
    int64_t offset = 0;
    uint32_t size = 0;
    uint32_t count = 0;
    int64_t duration = 0;
    int64_t displayOffset = 0;
    uint32_t flags = 0;  // kSTSampleFlag* bits
};

// How one add relates to the media.
struct Context {
    STMediaGlobals* g = nullptr;
    ComponentInstance target = nullptr;
    uint32_t description = 0;  // index in the table
    uint32_t dataRef = 1;
    uint32_t adjustKind = 0;  // 0: the target adjusts sizes, 1: sizes as given, 2: from the quanta
    STSampleQuantaAdjustment quanta{};
    bool adjustSizes = true;   // false for video media
    int32_t maxChunkSize = 0;  // as the target reports it; 0 = none
    bool oneChunkPerEntry = false;
    bool tableEntries = false;  // entries of a host table: time runs split by display offset,
                                // partial-sync and dependency flags kept, 64-bit times
};

// The edit lock of the media: its status, or 0.
VYStatus LockedStatus(const STMediaGlobals* g);
// Fails with kErrNoDefaultDataRef when the target reports no data reference; clears the
// provisional mark; writes data-reference index 1 into a description that names none.
VYStatus PrepareDataRef(STMediaGlobals* g, Handle description);
// Registers the description through the target and asks for its size adjustment.
VYStatus Begin(STMediaGlobals* g, Handle description, Context* c);
// Whether the description's reuse policy (asked of the target) allows reuse.
bool PolicyAllowsReuse(const Context& c);

// Checks an entry before anything is done with it: kErrInvalidDuration for a duration of 0
// or less, kErrParam for an empty run, a run of samples smaller than a byte each, or an
// offset outside 0 .. 2^63 - 2^32.
VYStatus CheckEntry(const Entry& e);

// The bytes a run takes in its chunk: its size, adjusted for the description's samples.
uint32_t AdjustedSize(const Context& c, uint32_t firstSample, uint32_t size, uint32_t count);

struct Appended {
    int64_t startTime = 0;  // decode time of the first appended sample
    int64_t durationAdded = 0;
};
// Appends the entries (checked, at least one). On failure the table is unchanged.
VYStatus Append(const Context& c, const std::vector<Entry>& entries, Appended* out);

// The media's existing samples that hold entries first .. end - 1, in sequence.
struct Reuse {
    size_t matched = 0;  // entries found, from the first
    int64_t time = 0;    // decode time of the first entry's first sample
    int64_t duration = 0;
};
// Without atMediaEnd: the longest run of entries found in sequence from the first, cut back so
// that it ends before a sync entry unless it covers them all. With atMediaEnd: a run that
// covers every entry or ends exactly at the media's end.
VYStatus FindExisting(const Context& c, const std::vector<Entry>& entries, bool atMediaEnd, Reuse* out);

// Copies the table's boundary values into the handler, tells the host and the media sharing
// the table.
void ReportBoundaries(STMediaGlobals* g);

}  // namespace stmedia::append
