// The audio context channel: the object behind every audio context. It owns a fixed
// chain of up to eleven processors, one position per kind (input 0, insert 1,
// varispeeds 2 and 3, equaliser 4, volume 5, balance 6, mute 7, bass 8, treble 9,
// output 10), and links the chain for rendering: a processor that pulls its input
// (kAudioContextProcessorPullsInput) is linked to the nearest processor below it that
// pulls or is a source, which gets it as its downstream processor.
//
// What the processors read of their channel stands here: the slots, the running state
// (this channel and every channel above it running) and the formats and layouts asked
// of the chain without an element.
#pragma once

#include <atomic>
#include <memory>

#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/interfaces/audio_context_types.h"

class AudioContextProcessor;

inline constexpr UInt32 kAudioContextPositionCount = 11;
inline constexpr UInt32 kAudioContextLastPosition = 10;
inline constexpr UInt32 kAudioContextInputPosition = 0;
inline constexpr UInt32 kAudioContextOutputPosition = 10;

// State flags.
inline constexpr UInt32 kAudioContextStateInitialized = 0x2;
inline constexpr UInt32 kAudioContextStateRunning = 0x4;

// A description and the position a processor made from it takes.
struct AudioContextInitialProcessorDescription {
    AudioProcessorDescription description;
    UInt32 position;
};
inline constexpr UInt32 kAudioContextInitialProcessorDescriptionCount = 15;

class AudioContextChannel {
  public:
    AudioContextChannel();
    AudioContextChannel(const AudioContextChannel&) = delete;
    AudioContextChannel& operator=(const AudioContextChannel&) = delete;
    // Disposes the processors still in their slots.
    virtual ~AudioContextChannel();

    // Descriptions in lookup order (the last, all zero, matches the all-zero description).
    static const AudioContextInitialProcessorDescription
        g_rgInitialProcessorDescriptions[kAudioContextInitialProcessorDescriptionCount];
    // The position of the first entry whose description matches; false when none does.
    static bool PositionForDescription(const AudioProcessorDescription& description, UInt32* position);

    // The processor at a position (null for an empty one or a position above 10).
    AudioContextProcessor* ProcessorAt(UInt32 position) const;
    // Creates the processor of the description's class in an empty slot: kErrParam for a
    // position above 10, kErrNeededObjectMissing for an occupied one; a description of no
    // class creates nothing (0). The processor's own CreateProcessor is called.
    OSStatus CreateProcessor(UInt32 position, const AudioProcessorDescription* description);
    // The processor's DisposeProcessor, then it goes; kErrParam above 10.
    OSStatus DisposeProcessor(UInt32 position);
    void DisposeProcessors();

    // Links the whole chain, from position 10 down to 1.
    void LinkProcessors();
    // Links a processor put into a linked chain, below and above it.
    void LinkProcessor(UInt32 position);
    // Takes a processor out of the links: its neighbours are linked to each other.
    void UnlinkProcessor(UInt32 position);

    bool IsRunning() const;
    UInt32 StateFlags() const { return m_stateFlags.load(); }
    AudioContextChannel* ParentChannel() const { return m_parentChannel; }

    // Without an element: the highest processor's format on bus 0, of its input side
    // when it belongs to the input side, else of its output side (0 when the chain is
    // empty). With one: kErrParam for a malformed element or an empty position.
    virtual OSStatus GetFormat(AudioContextElement* element, AudioStreamBasicDescription* format);
    // As GetFormat; an empty position gives 0 and no layout.
    virtual OSStatus GetLayout(AudioContextElement* element, AudioChannelLayout** out);

  protected:
    // Puts a processor made by the caller (for this channel and position) into its empty
    // slot; the channel owns it from then on. Refused as CreateProcessor refuses.
    OSStatus AdoptProcessor(UInt32 position, std::unique_ptr<AudioContextProcessor> processor);
    void SetStateFlags(UInt32 set, UInt32 clear);
    void SetParentChannel(AudioContextChannel* parent) { m_parentChannel = parent; }

    AudioContextProcessor* m_processors[kAudioContextPositionCount] = {};
    AudioContextChannel* m_parentChannel = nullptr;
    std::atomic<UInt32> m_stateFlags{0};

  private:
    AudioContextProcessor* NearestLinkable(UInt32 position, int direction) const;
};
