// Sample-table queries whose inner lookups are component calls on the media handler's
// target, so that a derived handler stacked on the sample-table base takes over whatever it
// implements. The base answers a selector with the plain form of its query, called on one
// of these (`q.STSampleTableQueries::SampleNumToDisplayTime(...)`): the query's own work is
// done here and every query it builds on goes out through the target.
#pragma once

#include "host/components/components.h"
#include "media/stmedia/st_sample_table.h"

class STTargetQueries : public STSampleTableQueries {
  public:
    // `own`: every query comes back to this handler's own routine through the target (nothing
    // stands between that takes one over), so the plain forms answer without a component call.
    // `ownDecodeTimes` and `ownSync` say the same of the decode-time query alone and of the
    // sync and partial-sync queries alone, when the target takes other queries over.
    STTargetQueries(Handle table, ComponentInstance target, bool own = false, bool ownDecodeTimes = false,
                    bool ownSync = false)
        : STSampleTableQueries(table),
          target_(target),
          own_(own),
          ownDecodeTimes_(own || ownDecodeTimes),
          ownSync_(own || ownSync) {}

    ComponentInstance Target() const { return target_; }

    VYStatus GetSampleDescription(uint32_t index, Handle* description) override;
    VYStatus DecodeTimeToSampleNum(const int64_t* decodeTime, STSampleTimeInfo* info) override;
    VYStatus SampleNumToDecodeTime(uint32_t sample, STSampleTimeInfo* info) override;
    VYStatus DisplayTimeToSampleNum(const int64_t* displayTime, STSampleTimeInfo* info,
                                 int64_t* sampleDisplayTime, int64_t* displayDuration) override;
    VYStatus SampleNumToDisplayTime(uint32_t sample, STSampleTimeInfo* info, int64_t* displayTime,
                                 int64_t* displayDuration) override;
    VYStatus SampleNumToNextDisplayTime(uint32_t sample, bool forward, int64_t* displayTime,
                                     uint32_t* nextSample) override;
    VYStatus DisplayTimeRangeToSampleNumRange(const int64_t* start, const int64_t* duration,
                                           uint32_t* firstSample, uint32_t* lastSample) override;
    VYStatus SampleNumToChunkInfo(uint32_t sample, STChunkInfo* info) override;
    VYStatus ChunkNumToChunkInfo(uint32_t chunk, STChunkInfo* info) override;
    VYStatus GetChunkOffset64Size(uint32_t chunk, uint32_t* size, int64_t* offset) override;
    VYStatus GetChunkOffsetSize(uint32_t chunk, uint32_t* size, uint32_t* offset) override;
    VYStatus GetSizeOfSamples64(uint32_t firstSample, uint32_t count, int64_t* size) override;
    VYStatus GetSizeOfSamples(uint32_t firstSample, uint32_t count, uint32_t* size) override;
    VYStatus SampleNumToNextDescription(uint32_t sample, uint32_t descriptionIndex, bool forward,
                                     uint32_t* nextSample) override;
    VYStatus GetMinMaxOffsets(uint32_t dataRefIndex, int64_t* leastOffset, int64_t* greatestEnd) override;
    VYStatus SampleNumToSyncSamples(uint32_t sample, bool forward, uint32_t* previous, uint32_t* next,
                                 uint16_t* isSync) override;
    VYStatus SampleNumToPartialSyncSamples(uint32_t sample, bool forward, uint32_t* previous, uint32_t* next,
                                        uint16_t* isSync) override;
    VYStatus FindFirstKeySampleDecodeTime(const int64_t* decodeTime, int64_t* keyDecodeTime) override;
    VYStatus FindPreviousCopyBoundarySampleDecodeTime(const int64_t* decodeTime, int64_t* boundary) override;
    VYStatus SampleIDToSampleNumber(uint32_t id, uint32_t* sample) override;

  private:
    ComponentInstance target_;
    bool own_;
    bool ownDecodeTimes_;
    bool ownSync_;
};
