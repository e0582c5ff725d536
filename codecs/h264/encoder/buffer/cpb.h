// The coded picture buffer model of the encoder: the hypothetical reference decoder's leaky
// bucket over the coded units the encoder makes, with a history of units, the groups of
// units opened by intra pictures, leakage-rate windows, and the underflow segments a later
// pass re-encodes smaller. Time is in ticks of a 90 kHz clock, sizes in bits. A model
// belongs to one encoder instance and is driven from one thread.
#pragma once

#include <cstdint>

#include "host/core/status.h"

namespace h264 {

// A segment that would break the order of a segment list.
inline constexpr VYStatus kErrCpbSegmentOrder = kErrCodecNothingToBlit;
// A bad unit range given to the segment search.
inline constexpr VYStatus kErrCpbBadRange = kErrH264Invalid;

inline constexpr uint32_t kCpbMaxLeakageRates = 8;
inline constexpr double kCpbTicksPerSecond = 90000.0;

// One committed unit of the history. Margin = removal - finalArrival.
struct CpbUnitRecord {
    uint32_t index;  // decode order
    int32_t finalArrival;
    int32_t initialArrival;
    int32_t removal;
    uint32_t bits;
};

// A run of units opened by an intra picture.
struct IGroupEntry {
    uint32_t unitCount;
    uint32_t firstUnit;
    int64_t bits;
    uint32_t durationTicks;  // sum of the units' intervals
    IGroupEntry* next;
};

struct UnderflowSegment {
    uint32_t startUnit;
    uint32_t endUnit;
    int32_t worstMargin;  // ticks, negative
    uint32_t maxLeakageBits;
    uint32_t reserved;
};

// Segments live in entries 1..count, in unit order, never overlapping; entry 0 is a zeroed
// sentinel. The array doubles when count + 1 reaches the capacity.
struct UnderflowSegmentList {
    uint32_t capacity = 0;
    uint32_t count = 0;
    UnderflowSegment* segments = nullptr;

    UnderflowSegmentList() = default;
    UnderflowSegmentList(const UnderflowSegmentList&) = delete;
    UnderflowSegmentList& operator=(const UnderflowSegmentList&) = delete;
    ~UnderflowSegmentList();

    // Capacity 10, entries zeroed, entries 1..9 starting at `startFill`.
    VYStatus Reset(uint32_t startFill);
    // Appends when the list is empty, or when the segment starts after the last one's end
    // and does not end before it starts; else kErrCpbSegmentOrder.
    VYStatus Append(const UnderflowSegment& segment);
    // n == count: Append. n < count: the segment becomes entry n + 1, the later ones move
    // up and the former last is appended again under the order check (lost when it fails).
    VYStatus InsertSegmentN(uint32_t n, const UnderflowSegment* segment);
    void RemoveAt(uint32_t entry);  // 1..count
    const UnderflowSegment& Last() const { return segments[count]; }

  private:
    VYStatus Reserve(uint32_t entries);
};

struct CPB {
    struct IGroupList {
        IGroupEntry* head = nullptr;
        IGroupEntry* tail = nullptr;
        uint32_t count = 0;
        void Clear();
        // Appends a segment per group whose bits exceed what the channel brings in the
        // group's duration; the list must be empty.
        VYStatus AddOverLimitIGroupsToUnderflowSegmentList(double bitsPerTick, UnderflowSegmentList* list,
                                                           uint32_t skipLast) const;
    };

    uint32_t initialised = 0;
    uint32_t bitRate = 0;
    double bitsPerTick = 0;
    uint32_t bufferSize = 0;
    uint32_t bufferTicks = 0;
    uint8_t cbrFlag = 0;
    int32_t underflowThreshold = 0;
    int32_t creatorValue = 0;  // kept for the rate controller
    int32_t initialRemovalDelay = 0;
    int32_t initialRemovalDelayOffset = 0;
    int32_t trailingMarginThreshold = 0;
    int32_t nextUnitRoomTicks = 0;
    int32_t ticksPerPicture = 0;
    int32_t lastInterval = 0;
    uint32_t unitCount = 0;
    int32_t lastFinalArrival = 0;
    int32_t lastInitialArrival = 0;
    int32_t lastRemoval = 0;
    uint32_t lastBits = 0;
    CpbUnitRecord* units = nullptr;  // maxStoredUnits + 1 entries, or none
    uint32_t storedUnits = 0;
    uint32_t maxStoredUnits = 0;
    uint32_t leakageRateCount = 0;
    uint32_t maxLeakageBits[kCpbMaxLeakageRates] = {};
    uint32_t leakageWindowTicks[kCpbMaxLeakageRates] = {};
    IGroupList iGroups;

    CPB() = default;
    CPB(const CPB&) = delete;
    CPB& operator=(const CPB&) = delete;
    ~CPB();

    // kErrNone, or kErrMemFull when the history cannot be made. A picture rate of 0 (or
    // below) counts as 30 pictures a second.
    VYStatus New(uint32_t rate, uint32_t size, uint8_t cbr, double pictureRate, uint32_t maxUnits,
                 int32_t creator, uint32_t leakageRates);

    // The leaky-bucket step for the next unit. Without commit nothing changes. True when
    // the margin is below underflowThreshold.
    bool CheckAndMaybeAddUnit(int32_t bits, int32_t intervalTicks, uint8_t opensIGroup, uint8_t commit,
                              int32_t* margin, int32_t* removalTime);
    int BufferOccupancyCheck() const { return 0; }

    // Bits inside the window of leakage rate `rate` from unit `unit` (direction 1 forward,
    // else backward), and the most bits that unit could have without breaking the rate.
    void GatherLeakageRateStats(uint32_t* windowBits, uint32_t* room, uint32_t unit, uint32_t direction,
                                uint32_t rate) const;
    // Entry `rate` gets the bits and the window given in milliseconds; false for an index
    // of 8 or more.
    bool SetLeakageRateParams(uint32_t rate, uint32_t bits, uint32_t windowMs);

    VYStatus FindUnderflowSegments_Helper(UnderflowSegmentList* list, uint32_t first, uint32_t last,
                                          uint8_t unused, uint8_t trailingOnly) const;
    // The whole analysis over the history. A picture type of 0, 1, 2, 3, 16 or 17 is
    // eligible; `percentage` is -1 or the oversize of the underflowing units, 10..30.
    VYStatus FindUnderflowSegmentsWithFixes(UnderflowSegmentList* list, const uint8_t* pictureTypes,
                                            const uint32_t* unitBits, const uint32_t* unitToPicture,
                                            double* percentage, uint8_t leakageOnly);
    // Re-runs units from..to as if unit from - 1 had arrived just in time.
    VYStatus ModifyBufferOccupancyAfterFixingPreviousUnderflowSegment(uint32_t from, uint32_t to);

    int32_t Margin(uint32_t unit) const { return Diff(units[unit].removal, units[unit].finalArrival); }

    // The debug messages of the model go here; nothing is written.
    static void DEBUG_CpbLeakagePrintf(const char*, ...) {}

  private:
    // Times wrap like the 32-bit clock they model: differences stay exact.
    static int32_t Diff(int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    }
    bool AddUnit(int32_t bits, int32_t intervalTicks, uint8_t opensIGroup, uint8_t commit, bool groups,
                 int32_t* margin, int32_t* removalTime);
    bool Eligible(const uint8_t* types, const uint32_t* unitToPicture, uint32_t unit) const;
    static void Merge(UnderflowSegmentList* list);
};

// A zeroed model run through New; kErrMemFull when memory runs out (*out may then hold it).
VYStatus CPBNew(CPB** out, uint32_t rate, uint32_t size, uint8_t cbr, double pictureRate, uint32_t maxUnits,
                int32_t creator, uint32_t leakageRates);
void CPBDispose(CPB** cpb);

}  // namespace h264
