// The processor's sniffer: a client's observer of the processor's audio, downmixed by a
// matrix mixer when the client asks for another layout (see audio_context_processor.h).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host/sound/channel_layout.h"
#include "render/audio/audio_context_channel.h"
#include "render/audio/audio_context_processor.h"

namespace {

constexpr auto kClientWaitLimit = std::chrono::milliseconds(500);
constexpr auto kClientWaitStep = std::chrono::microseconds(25);

bool HasLabel(const AudioChannelLayout* layout, SonorelChannelLabel label) {
    for (UInt32 i = 0; i < layout->mNumberChannelDescriptions; ++i)
        if (layout->mChannelDescriptions[i].mChannelLabel == label) return true;
    return false;
}

}  // namespace

bool AudioContextProcessor::TakeSnifferLockRender() {
    if (m_snifferLock.fetch_add(1) == 0) return true;
    m_snifferLock.fetch_sub(1);
    return false;
}

bool AudioContextProcessor::TakeSnifferLockClient() {
    const auto deadline = std::chrono::steady_clock::now() + kClientWaitLimit;
    for (;;) {
        if (m_snifferLock.fetch_add(1) == 0) return true;
        m_snifferLock.fetch_sub(1);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kClientWaitStep);
    }
}

void AudioContextProcessor::ReleaseSnifferLock() {
    m_snifferLock.fetch_sub(1);
}

void AudioContextProcessor::CloseSubmixer() {
    if (SonorelUnit mixer = m_snifferSubmixer.exchange(nullptr)) CloseComponent(mixer);
    std::free(m_snifferBufferList);
    m_snifferBufferList = nullptr;
    m_snifferSubmixerRender = nullptr;
    m_snifferSubmixerStorage = nullptr;
}

VYStatus AudioContextProcessor::DisposeSniffer(bool full) {
    if (m_snifferDispose) m_snifferDispose(m_snifferRefCon, full);
    m_snifferLayout.reset();
    m_snifferInputLayout.reset();
    m_snifferRender.store(nullptr);
    m_snifferFormat = nullptr;
    m_snifferDispose = nullptr;
    m_snifferRefCon = nullptr;
    if (full) CloseSubmixer();
    return kErrNone;
}

VYStatus AudioContextProcessor::InstallSniffer(const AudioContextSnifferRecord* record) {
    if (!HasFlags(kAudioContextProcessorPullsInput) && !HasFlags(kAudioContextProcessorIsSource))
        return kErrParam;
    const bool remove = !record || !record->render;
    if (!remove && (!record->layout || record->mustBeZero != 0)) return kErrParam;
    if (!TakeSnifferLockClient()) return kErrStateForbids;
    VYStatus err = kErrNone;
    if (remove) {
        DisposeSniffer(true);
    } else {
        DisposeSniffer(false);
        AudioChannelLayout* requested = nullptr;
        err = CopyAndExpandStreamLayout(record->layout, &requested);
        if (err == kErrNone) {
            m_snifferLayout.reset(requested);
            m_snifferFormat = record->format;
            m_snifferDispose = record->dispose;
            m_snifferRefCon = record->refCon;
            m_snifferRender.store(record->render);
            if (m_runState.load() == kAudioContextProcessorStarted && m_channel && m_channel->IsRunning())
                err = ResetSniffer(false);
        }
    }
    ReleaseSnifferLock();
    return err;
}

VYStatus AudioContextProcessor::ResetSniffer(bool lock) {
    if (!m_snifferRender.load()) return kErrNone;

    AudioChannelLayout* current = nullptr;
    GetLayout(kAudioContextScopeOutput, 0, &current);
    StreamLayoutPtr input(current);
    AudioStreamBasicDescription format{};
    const bool haveFormat = GetFormat(kAudioContextScopeOutput, 0, &format) == kErrNone;

    if (lock && !TakeSnifferLockClient()) return kErrStateForbids;
    VYStatus err = kErrNone;
    const bool changed = !AudioChannelLayoutsAreEquivalent(input.get(), m_snifferInputLayout.get());
    if (changed) m_snifferInputLayout = std::move(input);
    const AudioChannelLayout* requested = m_snifferLayout.get();
    const bool needsSubmixer = !AudioChannelLayoutsAreEquivalent(m_snifferInputLayout.get(), requested);

    if (!m_snifferRender.load() || !requested) {
        // Removed meanwhile.
    } else if (!haveFormat || !(format.mSampleRate > 0) || !m_snifferInputLayout) {
        DisposeSniffer(true);
        err = kErrStateForbids;
    } else if (needsSubmixer && changed) {
        const UInt32 outputs = requested->mNumberChannelDescriptions;
        std::free(m_snifferBufferList);
        m_snifferBufferList = static_cast<AudioBufferList*>(std::calloc(1, SonorelBufferListSize(outputs)));
        AudioChannelLayout* mixIn = nullptr;
        if (!m_snifferBufferList) {
            err = kErrMemFull;
        } else {
            m_snifferBufferList->mNumberBuffers = outputs;
            for (UInt32 i = 0; i < outputs; ++i)
                m_snifferBufferList->mBuffers[i] = {1, 0, nullptr};
            err = CopyStreamLayout(m_snifferInputLayout.get(), &mixIn);
        }
        if (err == kErrNone) {
            // The submixer's input: discrete channels folded onto the requested count, and
            // low-frequency channels the requested layout lacks taken for channels it has.
            for (UInt32 i = 0; i < mixIn->mNumberChannelDescriptions; ++i) {
                SonorelChannelLabel& label = mixIn->mChannelDescriptions[i].mChannelLabel;
                if (label >= kSonorelChannelLabel_Discrete_0 && label <= kSonorelChannelLabel_Discrete_65535) {
                    label = kSonorelChannelLabel_Discrete_0 + (label - kSonorelChannelLabel_Discrete_0) % outputs;
                } else if (label == kSonorelChannelLabel_LFEScreen && !HasLabel(requested, label)) {
                    label = kSonorelChannelLabel_Center;
                } else if (label == kSonorelChannelLabel_LFE2 && !HasLabel(requested, label)) {
                    label = HasLabel(requested, kSonorelChannelLabel_LFEScreen)
                                ? kSonorelChannelLabel_LFEScreen
                                : kSonorelChannelLabel_CenterSurround;
                }
            }
            SonorelUnit mixer = m_snifferSubmixer.load();
            err = InitializeSubmixer(&mixer, format.mSampleRate, mixIn, requested, &SnifferSubmixerRender);
            m_snifferSubmixer.store(mixer);
            std::free(mixIn);
        }
        if (err == kErrNone) {
            m_snifferSubmixerStorage = GetComponentInstanceStorage(m_snifferSubmixer.load());
            UInt32 size = sizeof m_snifferSubmixerRender;
            if (SonorelUnitGetProperty(m_snifferSubmixer.load(), kSonorelUnitPropertyFastDispatch,
                                     kSonorelUnitScopeGlobal, kSonorelUnitRenderSelect, &m_snifferSubmixerRender,
                                     &size) != kErrNone ||
                size != sizeof m_snifferSubmixerRender)
                m_snifferSubmixerRender = nullptr;
        } else {
            DisposeSniffer(true);
        }
    } else if (!needsSubmixer) {
        CloseSubmixer();
    }
    if (err == kErrNone && m_snifferFormat && m_snifferRender.load())
        m_snifferFormat(format.mSampleRate, m_snifferRefCon);
    if (lock) ReleaseSnifferLock();
    return err;
}

VYStatus AudioContextProcessor::InitializeSubmixer(SonorelUnit* submixer, Float64 sampleRate,
                                                   const AudioChannelLayout* inputLayout,
                                                   const AudioChannelLayout* outputLayout,
                                                   SonorelUnitRenderCallback renderCallback) {
    if (!submixer || !inputLayout || !outputLayout) return kErrParam;
    if (!*submixer) {
        const ComponentDescription d{kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, kVistrelManufacturer,
                                     0, 0};
        Component c = FindNextComponent(nullptr, &d);
        if (!c) return kErrNeededObjectMissing;
        if (VYStatus err = OpenAComponent(c, submixer)) return err;
        if (!*submixer) return kErrParam;
    } else {
        SonorelUnitUninitialize(*submixer);
    }
    SonorelUnit mixer = *submixer;
    const UInt32 inputs = inputLayout->mNumberChannelDescriptions;
    const UInt32 outputs = outputLayout->mNumberChannelDescriptions;
    const UInt32 one = 1;
    UInt32 maxFrames = 0;
    GetMaxRenderFrames(&maxFrames);
    AudioStreamBasicDescription inFormat{}, outFormat{};
    InitializeCanonicalStreamFormat(inputs, sampleRate, false, &inFormat);
    InitializeCanonicalStreamFormat(outputs, sampleRate, false, &outFormat);
    const SonorelUnitRenderCallbackRecord callback{renderCallback, this};

    VYStatus err = SonorelUnitSetProperty(mixer, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &one,
                                        sizeof one);
    if (!err)
        err = SonorelUnitSetProperty(mixer, kSonorelUnitPropertyElementCount, kSonorelUnitScopeOutput, 0, &one,
                                   sizeof one);
    if (!err)
        err = SonorelUnitSetProperty(mixer, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0,
                                   &maxFrames, sizeof maxFrames);
    if (!err)
        err = SonorelUnitSetProperty(mixer, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, 0, &inFormat,
                                   sizeof inFormat);
    if (!err)
        err = SonorelUnitSetProperty(mixer, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0,
                                   &outFormat, sizeof outFormat);
    if (!err)
        err = SonorelUnitSetProperty(mixer, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, 0,
                                   &callback, sizeof callback);
    if (!err) err = SonorelUnitInitialize(mixer);
    if (!err) err = SonorelUnitSetParameter(mixer, kMatrixMixerParamEnable, kSonorelUnitScopeInput, 0, 1.0f, 0);
    if (!err)
        err = SonorelUnitSetParameter(mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                    kMatrixMixerMasterElement, 1.0f, 0);
    if (err) return err;

    std::vector<Float32> matrix(static_cast<size_t>(inputs) * outputs);
    if (VYStatus e = GenerateInputBusCrosspoints(inputLayout, outputLayout, matrix.data())) return e;
    for (UInt32 i = 0; i < inputs; ++i) {
        if (VYStatus e = SonorelUnitSetParameter(mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                               MatrixMixerInputChannelElement(i), 1.0f, 0))
            return e;
        for (UInt32 j = 0; j < outputs; ++j) {
            if (VYStatus e =
                    SonorelUnitSetParameter(mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                          MatrixMixerCrosspointElement(i, j), matrix[i * outputs + j], 0))
                return e;
            if (i == 0) {
                if (VYStatus e = SonorelUnitSetParameter(mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                                       MatrixMixerOutputChannelElement(j), 1.0f, 0))
                    return e;
            }
        }
    }
    return kErrNone;
}

VYStatus AudioContextProcessor::RenderSniffer(SonorelUnitRenderActionFlags* flags,
                                              const AudioTimeStamp* timeStamp, UInt32 frames,
                                              AudioBufferList* list) {
    if (!list || !TakeSnifferLockRender()) return kErrNone;
    VYStatus err = kErrNone;
    const AudioContextSnifferRenderProc render = m_snifferRender.load();
    AudioBufferList* observed = list;
    if (render && m_snifferLayout) {
        if (SonorelUnit mixer = m_snifferSubmixer.load(); mixer && m_snifferBufferList) {
            for (UInt32 i = 0; i < m_snifferBufferList->mNumberBuffers; ++i) {
                m_snifferBufferList->mBuffers[i].mData = nullptr;
                m_snifferBufferList->mBuffers[i].mDataByteSize = 0;
            }
            m_snifferObservedList = list;
            SonorelUnitRenderActionFlags mixFlags = 0;
            err = m_snifferSubmixerRender
                      ? m_snifferSubmixerRender(m_snifferSubmixerStorage, &mixFlags, timeStamp, 0, frames,
                                                m_snifferBufferList)
                      : SonorelUnitRender(mixer, &mixFlags, timeStamp, 0, frames, m_snifferBufferList);
            m_snifferObservedList = nullptr;
            observed = err == kErrNone ? m_snifferBufferList : nullptr;
        }
        if (observed && observed->mNumberBuffers == m_snifferLayout->mNumberChannelDescriptions)
            render(m_snifferRefCon, flags, timeStamp, frames, observed, 0);
    }
    ReleaseSnifferLock();
    return err;
}

VYStatus AudioContextProcessor::SnifferSubmixerRender(void* refCon, SonorelUnitRenderActionFlags*,
                                                      const AudioTimeStamp*, UInt32, UInt32,
                                                      AudioBufferList* list) {
    auto* processor = static_cast<AudioContextProcessor*>(refCon);
    if (!processor || !list) return kErrParam;
    const AudioBufferList* observed = processor->m_snifferObservedList;
    if (!observed || observed->mNumberBuffers != list->mNumberBuffers) return kErrParam;
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        list->mBuffers[i].mData = observed->mBuffers[i].mData;
        list->mBuffers[i].mDataByteSize = observed->mBuffers[i].mDataByteSize;
    }
    return kErrNone;
}
