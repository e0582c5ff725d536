// Tween movies for tests: 'twen' samples (atom containers of tweens), a movie whose tween track
// holds them (in a movie file, compressed with zlib when asked), tracks that take the tween track
// as a modifier source through 'ssrc' references and input maps, and a receiving media handler
// ('mhlr'/'trcv') that records every value, queued tween and flush it is given.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/interfaces/generic_types.h"
#include "host/interfaces/tween_types.h"
#include "host/movies/movies.h"

namespace vistrel::test {

// A tween sample: 'twen' atoms, each with a 'twnt' type, a 'data' child and optional timing.
class TweenSample {
  public:
    TweenSample();
    ~TweenSample();
    TweenSample(const TweenSample&) = delete;
    TweenSample& operator=(const TweenSample&) = delete;
    // A tween of a host type (the data: start then end, stored). durations and starts < 0: absent.
    VYAtom Add(VYAtomID id, UInt32 type, const std::vector<UInt8>& data, SInt32 duration = -1, SInt32 start = -1);
    std::vector<UInt8> Bytes() const;
    VYAtomContainer container = nullptr;
};

// Stored 16-bit start and end values, and 32-bit ones.
std::vector<UInt8> Stored16(SInt16 start, SInt16 end);
std::vector<UInt8> Stored32(std::initializer_list<SInt32> values);

inline constexpr OSType kTweenReceiverSubType = FourCC("trcv");

// What one receiving handler instance was given.
struct TweenReceiverLog {
    ComponentInstance self = nullptr;
    bool queueing = false;        // answers ('mhlr', 'twee') with 1
    bool completesOnFlush = true; // hands back what was queued for an input when it is flushed
    bool keepsValues = true;      // false: values are only counted
    size_t valueCount = 0;
    struct Value {
        SInt32 input;
        SInt32 seed;
        std::vector<UInt8> bytes;
        bool none;  // no data: "no value now"
    };
    std::vector<Value> values;
    struct Queued {
        SInt32 input;
        TweenQueueRecord record;
        SInt32 size;
        MediaSourceDataCompletion done;
        bool completed;
    };
    std::vector<Queued> queued;
    std::vector<SInt32> flushes;
    // Hands back every queued tween not handed back yet.
    void CompleteAll();
};

class TweenReceiver {
  public:
    TweenReceiver();
    ~TweenReceiver();
    TweenReceiver(const TweenReceiver&) = delete;
    TweenReceiver& operator=(const TweenReceiver&) = delete;
    // Logs of the instances opened, in opening order; set `queueing` before they open.
    std::vector<std::unique_ptr<TweenReceiverLog>> logs;
    bool queueing = false;

  private:
    Component component_ = nullptr;
};

// An input of a receiving track: its ID in the input map, the type it modifies, and the tween ID
// its 'subi' child names (none when < 0... given as hasSubi).
struct TweenInput {
    SInt32 id;
    OSType type;
    bool hasSubi;
    SInt32 tweenID;
};

// A track of `mediaType` in the movie whose media's input map has `inputs`, referring to
// `tweenTrack` `references` times ('ssrc'); its media is in the movie's time scale, `length` long.
// Gives the track's media the input map of `inputs` and `references` 'ssrc' references to the
// tween track.
bool SetTweenInputs(Track track, Track tweenTrack, const std::vector<TweenInput>& inputs, int references);
Track AddTweenReceiver(Movie movie, Track tweenTrack, OSType mediaType, const std::vector<TweenInput>& inputs,
                       int references, TimeValue length);

// A movie in a file under `path`, with one tween track whose samples follow each other.
class TweenMovie {
  public:
    TweenMovie(const std::string& path, VYTimeScale movieScale, VYTimeScale mediaScale);
    ~TweenMovie();
    TweenMovie(const TweenMovie&) = delete;
    TweenMovie& operator=(const TweenMovie&) = delete;
    // The tween track: samples of the given durations (media scale); with `compressor` 'zlib' each
    // sample is stored compressed behind its size word (as given, when `pack` is false), under a
    // 24-byte description naming the decompressor.
    bool AddTweenTrack(const std::vector<std::pair<std::vector<UInt8>, TimeValue>>& samples, OSType compressor = 0,
                       bool pack = true);
    Track AddReceiver(OSType mediaType, const std::vector<TweenInput>& inputs, int references, TimeValue length);
    // A sound track of 16-bit mono big-endian samples at `rate`, taking the tween track as a
    // modifier source through `inputs` (one 'ssrc' reference).
    Track AddSoundTrack(const std::vector<UInt8>& samples, UInt32 rate, const std::vector<TweenInput>& inputs);
    // A video track of `frames` frames (each `frameDuration` in the movie's scale) under the
    // description given, taking the tween track as a modifier through `inputs`.
    Track AddVideoTrack(const std::vector<std::vector<UInt8>>& frames, Handle description, TimeValue frameDuration,
                        Fixed width, Fixed height, const std::vector<TweenInput>& inputs);
    // Writes the movie atom (the file can then be opened anew) and closes the storage.
    bool Save();
    ComponentInstance TweenHandler() const;

    Movie movie = nullptr;
    Track tweenTrack = nullptr;
    Media tweenMedia = nullptr;

  private:
    Handle ref_ = nullptr;
    DataHandler dh_ = nullptr;
    VYTimeScale mediaScale_;
};

}  // namespace vistrel::test
