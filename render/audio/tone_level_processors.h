// The channel's tone and level controls.
//
// Bass ('acfx' 'acbs') and treble ('acfx' 'actb') own a low-shelf and a high-shelf unit
// and filter the audio in place; their cutoff and gain are parameters ('aecg'/'aecs'
// and 'aech'/'aect'), 330 Hz and 6000 Hz at 0 dB after initialization.
//
// Volume ('acvl'), mute ('acmu') and balance ('acba') own no unit: the audio passes
// through them, and the messages sent to them are forwarded to a bus of an input mixer:
// the output bus of this channel's own mixer, or this context's input bus in the
// parent channel's mixer. The target is chosen at every initialization.
//
// The multiband equaliser ('aceq') cannot be created (kErrUnimplemented).
#pragma once

#include "render/audio/audio_context_processor.h"

// Parameter IDs of the shelves.
inline constexpr UInt32 kAudioContextParameterBassCutoff = FourCC("aecg");
inline constexpr UInt32 kAudioContextParameterBassGain = FourCC("aecs");
inline constexpr UInt32 kAudioContextParameterTrebleCutoff = FourCC("aech");
inline constexpr UInt32 kAudioContextParameterTrebleGain = FourCC("aect");

inline constexpr UInt32 kAudioContextShelfFlags =
    kAudioContextProcessorCreated | kAudioContextProcessorPullsInput | kAudioContextProcessorWrapsUnit;

class AudioContextProcessorShelf : public AudioContextProcessor {
  public:
    struct Kind {
        const char* name;
        OSType subType;
        UInt32 cutoffID, gainID;
        Float32 defaultCutoff, defaultGain;
    };
    AudioContextProcessorShelf(AudioContextChannel* channel, UInt32 position, const Kind& kind);
    ~AudioContextProcessorShelf() override;

    VYStatus CreateProcessor() override;
    VYStatus DisposeProcessor() override;
    VYStatus InitializeProcessor() override;
    VYStatus UninitializeProcessor() override;
    VYStatus ProcessorParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                       AudioContextElement* element, void* payload) override;

  private:
    const Kind& m_kind;
};

class AudioContextProcessorBass final : public AudioContextProcessorShelf {
  public:
    static const Kind kKind;
    AudioContextProcessorBass(AudioContextChannel* channel, UInt32 position)
        : AudioContextProcessorShelf(channel, position, kKind) {}
};

class AudioContextProcessorTreble final : public AudioContextProcessorShelf {
  public:
    static const Kind kKind;
    AudioContextProcessorTreble(AudioContextChannel* channel, UInt32 position)
        : AudioContextProcessorShelf(channel, position, kKind) {}
};

// The forwarding of the level processors.
class AudioContextProcessorLevel : public AudioContextProcessor {
  public:
    AudioContextProcessorLevel(AudioContextChannel* channel, UInt32 position, const char* name);

    bool ForwardsToParent() const { return m_forwardToParent; }
    bool ForwardsToOwnMixer() const { return m_forwardToOwnMixer; }

  protected:
    enum class Target { OwnMixerOutput, ParentInput, ParentGlobal };
    // Chooses the target; `askParentAlways`: the volume's rule (the parent is asked for
    // even when the channel has its own mixer).
    VYStatus ChooseTarget(bool askParentAlways);
    VYStatus ForwardParameter(Target target, UInt32 flags, UInt32 id, SInt64* time, void* payload);
    VYStatus ForwardProperty(Target target, UInt32 flags, UInt32 id, void* data);
    // The metering target for the caller's element; false when there is none.
    bool MeteringTarget(const AudioContextElement* element, Target* target) const;

    AudioContextChannel* m_parentChannel = nullptr;
    bool m_forwardToParent = false;
    bool m_forwardToOwnMixer = false;
};

class AudioContextProcessorVolume final : public AudioContextProcessorLevel {
  public:
    AudioContextProcessorVolume(AudioContextChannel* channel, UInt32 position)
        : AudioContextProcessorLevel(channel, position, "Volume") {}
    VYStatus InitializeProcessor() override;
    VYStatus ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                      void* data) override;
    VYStatus ProcessorParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                       AudioContextElement* element, void* payload) override;
};

class AudioContextProcessorMute final : public AudioContextProcessorLevel {
  public:
    AudioContextProcessorMute(AudioContextChannel* channel, UInt32 position)
        : AudioContextProcessorLevel(channel, position, "Mute") {}
    VYStatus InitializeProcessor() override;
    VYStatus ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                      void* data) override;
    VYStatus ProcessorParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                       AudioContextElement* element, void* payload) override;
};

class AudioContextProcessorBalance final : public AudioContextProcessorLevel {
  public:
    AudioContextProcessorBalance(AudioContextChannel* channel, UInt32 position)
        : AudioContextProcessorLevel(channel, position, "Balance") {}
    VYStatus InitializeProcessor() override;
    VYStatus ProcessorParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                       AudioContextElement* element, void* payload) override;
};

class AudioContextProcessorMultibandEQ final : public AudioContextProcessor {
  public:
    AudioContextProcessorMultibandEQ(AudioContextChannel* channel, UInt32 position);
    VYStatus CreateProcessor() override;
    VYStatus DisposeProcessor() override;
    VYStatus InitializeProcessor() override;
    VYStatus UninitializeProcessor() override;
    VYStatus ProcessorParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                       AudioContextElement* element, void* payload) override;
};
