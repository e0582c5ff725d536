// A stand-in for the sound media handler as the audio preparation's client: it answers the
// 'sdqc' properties from a list of queue elements with an input cursor and a decode cursor
// (each element handed out until it is finished), and records what it is told.
#pragma once

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host/bedrock/bkbase.h"
#include "host/core/status.h"
#include "media/sound/audio_prep.h"
#include "media/sound/sound_queue.h"

// Answers property calls from memory: Add and AddMarker build the elements with their payloads and
// packet descriptions, Seal links the three by index, and Client passes out the static callbacks
// with this object as their reference constant. Get then serves the element under the input or
// decode cursor, and Set moves that cursor on when the element is reported done, so the two sides
// advance independently. The format has to be filled in before elements are added, and Seal has to
// follow the last addition.
struct PrepClientDouble {
    AudioStreamBasicDescription format{};
    UInt32 longestChunk = 0;
    BKDataRef cookie = nullptr;  // handed out retained
    UInt8 ac3 = 0, approximate = 0;
    // Looked up before the property is handled, so a listed property has no other effect: a
    // failing done report, for instance, leaves its cursor and counter alone. One entry covers
    // both get and set of that ID.
    std::map<ComponentPropertyID, VYStatus> failures;  // get or set answering this status

    // Appending to a deque keeps references to existing elements valid, which the references
    // returned by Add and the pointers handed out by Get rely on.
    std::deque<SoundQueueElement> elements;  // stable addresses
    std::vector<std::vector<UInt8>> data;    // element payloads
    std::vector<std::vector<SonorelStreamPacketDescription>> descriptions;
    // A count, not a last index: with 2, elements 0 and 1 are served and a cursor at 2 gets -2200
    // until this is raised.
    size_t available = SIZE_MAX;  // elements past this are not yet handed out (-2200)
    size_t input = 0, decode = 0;

    // The all-ones start values let a test tell "never set" from a reported 0.
    UInt8 packetDescriptions = 0xFF;
    UInt32 priming = 0xFFFFFFFF, trailing = 0xFFFFFFFF;
    int inputDone = 0, decodeDone = 0, decodeTaken = 0;
    std::vector<AudioPrepDecodeFailure> told;  // the decode failures the preparation reported

    AudioPrepClient record{};
    const AudioPrepClient* Client() {
        // The record holds this object's address, so the returned pointer and its callbacks are
        // usable only while this object lives and stays in place.
        record = {GetInfo, Get, Set, this};
        return &record;
    }

    SoundQueueElement& Add(UInt32 frames, std::vector<UInt8> bytes, UInt32 packets, UInt32 flags = 0,
                           std::vector<SonorelStreamPacketDescription> descs = {}) {
        data.push_back(std::move(bytes));
        descriptions.push_back(std::move(descs));
        SoundQueueElement e{};
        // The cast drops any fraction of the rate, and later changes to the format don't reach
        // elements already added.
        e.sampleRate = static_cast<SInt32>(format.mSampleRate);
        e.frameCount = frames;
        e.packetCount = packets;
        e.byteCount = static_cast<UInt32>(data.back().size());
        e.flags = flags;
        e.rate = 1.0;
        elements.push_back(e);
        // Payloads are pointed at once all elements exist (the vectors may move meanwhile).
        return elements.back();
    }
    SoundQueueElement& AddMarker(UInt32 flags, SInt64 start = 0) {
        // Going through Add also appends an empty payload and description list, which keeps the
        // indexes of the three containers aligned.
        SoundQueueElement& e = Add(0, {}, 0, flags);
        e.start = start;
        return e;
    }
    void Seal() {
        for (size_t i = 0; i < elements.size(); ++i) {
            SoundQueueElement& e = elements[i];
            // Elements with any of these flags keep the null data pointer from their zero
            // initialisation.
            if (!(e.flags & (kSQNoData | kSQEditEnd | kSQTrackEnd)))
                e.data = reinterpret_cast<Ptr>(data[i].data());
            e.packetDescriptions = descriptions[i].empty() ? nullptr : descriptions[i].data();
        }
    }

    static VYStatus GetInfo(void*, ComponentPropertyClass, ComponentPropertyID, ComponentValueType*,
                            ByteCount*, UInt32*) {
        return kErrParam;
    }
    static VYStatus Get(void* refCon, ComponentPropertyClass cls, ComponentPropertyID id, ByteCount size,
                        void* value, ByteCount* used) {
        auto* self = static_cast<PrepClientDouble*>(refCon);
        if (cls != kAudioPrepPropertyClass) return kErrParam;
        if (auto f = self->failures.find(id); f != self->failures.end()) return f->second;
        auto put = [&](const void* v, size_t n) {
            // Only a buffer that is too small is refused; a larger one is accepted, and the used
            // count reports the bytes really written.
            if (size < n) return kErrParam;
            std::memcpy(value, v, n);
            if (used) *used = n;
            return kErrNone;
        };
        switch (id) {
            case kAudioPrepAC3PassThrough:
                return put(&self->ac3, 1);
            case kAudioPrepApproximateTiming:
                return put(&self->approximate, 1);
            case kAudioPrepStreamFormat:
                return put(&self->format, sizeof self->format);
            case kAudioPrepLongestChunk:
                return put(&self->longestChunk, 4);
            case kAudioPrepMagicCookie: {
                // The extra retain gives the caller a reference of its own to release, leaving the
                // one held here intact.
                BKDataRef c = static_cast<BKDataRef>(BKRetain(self->cookie));
                return put(&c, sizeof c);
            }
            case kAudioPrepNextInput:
            case kAudioPrepNextDecode: {
                const bool in = id == kAudioPrepNextInput;
                const size_t at = in ? self->input : self->decode;
                if (at >= self->elements.size() || at >= self->available) return -2200;
                // What gets copied out is the element's address, so the caller works on the stored
                // element itself. The cursor stays put, and asking again before the done report
                // yields the same element.
                SoundQueueElement* e = &self->elements[at];
                (in ? e->inputState : e->decodeState) = 1;
                // Counts hand-outs rather than distinct elements: fetching one element twice
                // before finishing it adds 2 here but only 1 to decodeDone.
                if (!in) ++self->decodeTaken;
                return put(&e, sizeof e);
            }
        }
        return kErrParam;
    }
    static VYStatus Set(void* refCon, ComponentPropertyClass cls, ComponentPropertyID id, ByteCount size,
                        const void* value) {
        auto* self = static_cast<PrepClientDouble*>(refCon);
        if (cls != kAudioPrepPropertyClass) return kErrParam;
        if (auto f = self->failures.find(id); f != self->failures.end()) return f->second;
        switch (id) {
            case kAudioPrepPacketDescriptions:
                if (size != 1) return kErrParam;
                self->packetDescriptions = *static_cast<const UInt8*>(value);
                return kErrNone;
            case kAudioPrepPrimingFrames:
            case kAudioPrepTrailingFrames:
                if (size != 4) return kErrParam;
                std::memcpy(id == kAudioPrepPrimingFrames ? &self->priming : &self->trailing, value, 4);
                return kErrNone;
            case kAudioPrepDecodeFailed: {
                if (size != sizeof(AudioPrepDecodeFailure)) return kErrParam;
                AudioPrepDecodeFailure f{};
                std::memcpy(&f, value, sizeof f);
                self->told.push_back(f);
                return kErrNone;
            }
            case kAudioPrepInputDone:
            case kAudioPrepDecodeDone: {
                const bool in = id == kAudioPrepInputDone;
                size_t& at = in ? self->input : self->decode;
                // Only the end of the list is checked, so a done report is accepted whether or not
                // the element was handed out or lies within the available count.
                if (at >= self->elements.size()) return -2200;
                SoundQueueElement& e = self->elements[at];
                (in ? e.inputState : e.decodeState) = -1;
                // With the finished element now marked -1, the next get on this side serves its
                // successor; the other cursor doesn't move.
                ++at;
                ++(in ? self->inputDone : self->decodeDone);
                return kErrNone;
            }
        }
        return kErrParam;
    }
};
