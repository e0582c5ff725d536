// The samples of a media as its sample-table media handler answers for them: the handler of a
// track's media, and a walk over every sample in decode order. The tools list samples only
// through the handler's selectors, so what they print is what every other client of the
// media sees; the export sources refuse through it a movie whose samples cannot all be read.
#pragma once

#include <functional>
#include <string>

#include "host/components/components.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

// The sample-table handler of one media: the media's own handler instance (it belongs to the
// media), when it answers the sample-table calls; kErrCantFindHandler when it does not.
class MediaSampleTable {
  public:
    VYStatus Open(Media media);
    ComponentInstance Handler() const { return handler_; }

  private:
    ComponentInstance handler_ = nullptr;
};

// One sample, as the walk hands it out. Times are in the media's time scale; the display
// time is the decode time plus the display offset (edits play no part).
struct MediaSampleInfo {
    UInt32 sample = 0;  // 1-based sample number
    // The table samples the entry stands for: the frames of a packet where the table counts the
    // sample frames of packets of several (their sizes are the packet's), else 1.
    UInt32 count = 1;
    SInt64 decodeTime = 0;
    SInt64 displayTime = 0;
    SInt64 duration = 0;
    SInt64 size = 0;
    SInt64 offset = 0;  // byte offset of the sample in its data reference
    bool sync = false;
    UInt32 description = 0;  // sample-description index
    UInt32 chunk = 0;        // the chunk that holds the sample
    // The data handler serving the chunk's data reference; null when the handler has no data
    // references (its data cannot be reached).
    ComponentInstance dataHandler = nullptr;
    SInt64 dataSize = 0;  // the bytes of that data reference (0 when its handler cannot tell)
};

// Where a walk stopped: the sample (and chunk) it was at, and what was wrong (null when the
// visitor stopped it).
struct MediaSampleWalkStop {
    UInt32 sample = 0;
    UInt32 chunk = 0;
    const char* reason = nullptr;
    std::string detail;  // more on the reason, when there is more to say (or empty)
};

// Where a walk stopped and why, as the tools say it: "sample 14 (chunk 13): the sample runs past
// the end of its data: -2002 (malformed atom)". `column` names what failed when the visitor did.
std::string MediaSampleWalkStopText(const MediaSampleWalkStop& stop, VYStatus err, const char* column = nullptr);

using MediaSampleVisitor = std::function<VYStatus(const MediaSampleInfo&)>;

// Calls visit for every sample of the handler's media, in decode order; a visitor's non-zero
// status ends the walk and is returned. The walk goes chunk by chunk and asks each chunk's
// offset, description and data handler once, so a sample costs a constant number of handler
// calls. A table whose chunks do not hold exactly its samples, or a sample whose bytes run
// past the end of its data, is malformed (kErrBadPublicMovieAtom); a chunk whose data
// reference cannot be opened gives kErrCantFindHandler. With judgeEnds false the visitor judges
// where the samples' bytes end itself (their sizes are not held to the data's).
VYStatus ForEachMediaSample(ComponentInstance handler, const MediaSampleVisitor& visit,
                         MediaSampleWalkStop* stop = nullptr, bool judgeEnds = true);

// The counts the probe reports, from the same handler.
struct MediaSampleCounts {
    UInt32 samples = 0;
    UInt32 chunks = 0;
    UInt32 syncSamples = 0;
    bool hasDisplayOffsets = false;
};
VYStatus GetMediaSampleCounts(ComponentInstance handler, MediaSampleCounts* counts);

// Where a movie's enabled tracks of a media type (0: any), or the one track given, stop being
// readable: the first whose
// sample walk fails, what stops it ("track 2: sample 14 (chunk 13): the sample runs past the end of
// its data: -2002 (malformed atom)", as vistrel samples says it), and the movie time from which its
// samples are missing (the failing sample's decode time through the track's edits; 0 when it is not
// shown by any). Or the fragments the movie's tracks do not hold. status is kErrNone when every sample
// can be read.
struct MovieShortfall {
    VYStatus status = 0;
    std::string text;
    SInt64 movieTime = -1;
};
MovieShortfall FindMovieShortfall(Movie movie, OSType mediaType, Track only = nullptr);
