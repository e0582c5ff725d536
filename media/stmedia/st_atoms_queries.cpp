// Sample information and the first-key-sample queries: small compositions of the sample-table
// queries, each inner call made through the given queries object.
#include <limits>

#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_atoms.h"

// Answers questions about samples by combining smaller queries on the STSampleTableQueries object
// passed in. One function fills whichever result pointers are set and runs a further query only
// when a requested value needs it. The other two look up a key sample for a time, one in 64-bit
// display time and one in 32-bit time. When a query fails, those two put -1 in their outputs,
// while sample information written before the failure stays written.
VYStatus STSampleTableGetSampleInfo(STSampleTableQueries& q, uint32_t sample, bool forward,
                                 const STSampleInfo& results) {
    STChunkInfo chunk{};
    if (VYStatus err = q.SampleNumToChunkInfo(sample, &chunk)) return err;
    if (results.chunkNumber) *results.chunkNumber = chunk.chunkNumber;
    if (results.descriptionIndex) *results.descriptionIndex = chunk.sampleDescriptionIndex;
    if (results.samplesInChunk) *results.samplesInChunk = chunk.samplesPerChunk;
    // Counts from 0: sample 13 in a chunk whose first sample is 11 gives 2.
    if (results.indexInChunk) *results.indexInChunk = sample - chunk.firstSampleInChunk;
    if (results.neighbourChunk) {
        uint32_t chunks = 0;
        if (VYStatus err = q.GetNumChunks(&chunks)) return err;
        // At either end of the table there is no neighbour, and the sample's own chunk number is
        // returned.
        uint32_t n = chunk.chunkNumber;
        if (forward && n < chunks)
            ++n;
        else if (!forward && n > 1)
            --n;
        *results.neighbourChunk = n;
    }
    // The caller's handle is nulled before the query, so a failed lookup does not leave an old
    // value there.
    if (results.descriptionCopy) {
        *results.descriptionCopy = nullptr;
        Handle description = nullptr;
        if (VYStatus err = q.GetSampleDescription(chunk.sampleDescriptionIndex, &description)) return err;
        if (VYStatus err = VYrHandToHand(description, results.descriptionCopy)) return err;
    }
    if (results.chunkOffset || results.chunkSize) {
        uint32_t size = 0, offset = 0;
        if (VYStatus err = q.GetChunkOffsetSize(chunk.chunkNumber, &size, &offset)) return err;
        if (results.chunkOffset) *results.chunkOffset = offset;
        if (results.chunkSize) *results.chunkSize = size;
    }
    return kErrNone;
}

VYStatus STFindFirstKeySampleDisplayTime(STSampleTableQueries& q, const int64_t* displayTime,
                                      int64_t* keyDisplayTime, int64_t* keyDecodeTime) {
    if (!displayTime) return kErrParam;
    STSampleTimeInfo at{};
    VYStatus err = q.DisplayTimeToSampleNum(displayTime, &at, nullptr, nullptr);
    int64_t display = -1, decode = -1;
    if (!err) {
        STSampleTimeInfo key = at;
        // A sample at decode time 0 is taken as its own key sample, without asking for its sync
        // state.
        if (at.decodeTime != 0) {
            uint32_t previous = 0, next = 0;
            uint16_t isSync = 0;
            err = q.SampleNumToSyncSamples(at.sampleNumber, false, &previous, &next, &isSync);
            // A sync sample is its own key; otherwise the sync sample before it is used.
            if (!err && !isSync) err = q.SampleNumToDecodeTime(previous, &key);
        }
        if (!err) {
            decode = key.decodeTime;
            display = key.decodeTime + key.displayOffset;
        }
    }
    if (keyDisplayTime) *keyDisplayTime = err ? -1 : display;
    if (keyDecodeTime) *keyDecodeTime = err ? -1 : decode;
    return err;
}

// Serves callers with 32-bit times. Tables with display offsets are refused, because the time is
// passed on as a decode time and would not match what is displayed.
VYStatus STFindFirstKeySampleTime(STSampleTableQueries& q, int32_t time, int32_t* keyTime) {
    uint8_t hasOffsets = 0;
    VYStatus err = q.GetTimeBoundaries(&hasOffsets, nullptr, nullptr, nullptr);
    int64_t result = -1;
    if (!err && hasOffsets) err = kErrDisplayOffsetsIn32BitCall;
    if (!err) {
        const int64_t decodeTime = time;
        err = q.FindFirstKeySampleDecodeTime(&decodeTime, &result);
        // The range is tested while the value is still 64-bit, since the cast at the end would
        // silently change a larger one.
        if (!err &&
            (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max()))
            err = kErrValueDoesNotFit32;
    }
    if (keyTime) *keyTime = err ? -1 : static_cast<int32_t>(result);
    return err;
}
