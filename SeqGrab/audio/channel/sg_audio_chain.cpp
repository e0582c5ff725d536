// The audio channel's recording chain: the record context's frames through the matrix mixer (gains and
// the map of device channels onto the output channels) and the audio converter into the output format,
// and the converted packets queued in a ring of nodes that the writer takes whole.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SeqGrab/audio/channel/sg_audio_channel_internal.h"
#include "host/components/component_kit.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/interfaces/clock_glue.h"
#include "host/interfaces/sound_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/audio_description_helpers.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"

namespace sgaudio {
namespace {

using FastRender = VYStatus (*)(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                AudioBufferList*);

constexpr UInt32 kMixerPropertyWatched = 22;        // read by the listener only
constexpr AudioChannelLayoutTag kMonoTag = 0x00640001;
constexpr AudioChannelLayoutTag kStereoTag = 0x00650002;
// Ring blocks past this are refused: a chunk duration or rate no recording needs.
constexpr UInt64 kMaxRingBytes = UInt64{1} << 30;

bool ConstantBitRate(const AudioStreamBasicDescription& f) { return f.mBytesPerPacket != 0; }

VYStatus CallCallback(Channel* c, CallbackPoint point, const AudioTimeStamp* time, UInt32 count,
                      const AudioBufferList* data, const SonorelStreamPacketDescription* descriptions) {
    const SGAudioCallbackRecord& cb = c->callbacks[point];
    if (!cb.proc) return kErrNone;
    return cb.proc(c->target, cb.refCon, 0, time, count, data, descriptions);
}

void Dump(Channel* c, UInt32 bit, UInt32 frames, const AudioBufferList* data) {
    if (!(c->debugDumpBits & bit)) return;
    int index = 0;
    while ((1u << index) != bit) ++index;
    if (c->debugFiles[index]) VYSGAudioContextWritePackets(c->debugFiles[index], frames, data);
}

// ---- Mixer --------------------------------------------------------------------------

void CloseMixer(Channel* c) {
    c->mixerStorage = c->mixerRender = c->mixerGetParameter = c->mixerSetParameter = nullptr;
    if (c->mixer) CloseComponent(c->mixer);
    c->mixer = nullptr;
}

void MixerPropertyListener(void* refCon, SonorelUnit unit, SonorelUnitPropertyID id, SonorelUnitScope scope,
                           SonorelUnitElement element) {
    (void)refCon;
    UInt32 value = 0;
    UInt32 size = sizeof value;
    SonorelUnitGetProperty(unit, id, scope, element, &value, &size);
}

VYStatus MixerInputProc(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                        AudioBufferList* data) {
    auto* c = static_cast<Channel*>(refCon);
    AudioTimeStamp time{};
    const VYStatus err = VYSGAudioContextFillBuffer(c->recordContext, frames, &time, data);
    if (c->sampleClock) {
        const double rate = c->recordDeviceFormat.mSampleRate;
        ClockUpdateSoundSamples64(c->sampleClock, frames, &rate);
    }
    if (err == kErrNone && SoftPlayCopies(c, kSGAudioPlayThroughPreMix)) SoftPlayCopy(c, &time, frames, data);
    CallCallback(c, kPreMix, &time, frames, data, nullptr);
    Dump(c, kDumpPreMix, frames, data);
    return err;
}

VYStatus ConverterInputProc(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* ioData,
                            SonorelStreamPacketDescription** outDescriptions, void* userData) {
    auto* c = static_cast<Channel*>(userData);
    if (outDescriptions) *outDescriptions = nullptr;
    UInt32 frames = 0;
    UInt32 size = sizeof frames;
    if (VYStatus err =
            VYSGAudioContextGetProperty(c->recordContext, kVYSGAudioContextPropertyFramesAvailable, &size, &frames)) {
        *ioPackets = 0;
        return err;
    }
    frames = std::min(frames, c->mixerMaxFrames);
    if (frames == 0) {
        *ioPackets = 0;
        for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
            ioData->mBuffers[b].mData = nullptr;
            ioData->mBuffers[b].mDataByteSize = 0;
        }
        return c->flushing.load() ? kErrNone : kErrSGAudioNoDataYet;
    }
    for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
        ioData->mBuffers[b].mData = nullptr;
        ioData->mBuffers[b].mDataByteSize = frames * c->mixerOutputFormat.mBytesPerFrame;
    }
    AudioTimeStamp time{};
    time.mSampleTime = static_cast<Float64>(c->renderedDeviceFrames);
    time.mFlags = kSonorelTimeStampSampleTimeValid;
    SonorelUnitRenderActionFlags flags = 0;
    const VYStatus err =
        c->mixerRender
            ? reinterpret_cast<FastRender>(c->mixerRender)(c->mixerStorage, &flags, &time, 0, frames, ioData)
            : SonorelUnitRender(c->mixer, &flags, &time, 0, frames, ioData);
    if (err) {
        *ioPackets = 0;
        return err;
    }
    c->renderedDeviceFrames += static_cast<UInt64>(frames) * std::max<UInt32>(c->recordDeviceFormat.mFramesPerPacket, 1);
    AudioPushTimeStampGeneratorAddInputTime(c->stamps, frames, &time);
    if (SoftPlayCopies(c, kSGAudioPlayThroughDefault | 0x20)) SoftPlayCopy(c, &time, frames, ioData);
    CallCallback(c, kPostMix, &time, frames, ioData, nullptr);
    CallCallback(c, kPreConversion, &time, frames, ioData, nullptr);
    Dump(c, kDumpPostMix, frames, ioData);
    *ioPackets = frames;
    return kErrNone;
}

// A layout of the record device as its context answers it now (null when it does not); the caller frees.
AudioChannelLayout* CopyRecordLayout(Channel* c, UInt32* outSize) {
    *outSize = 0;
    if (!c->recordContext) return nullptr;
    UInt32 size = 0;
    if (VYSGAudioContextGetProperty(c->recordContext, kVYSGAudioContextPropertyChannelLayout, &size, nullptr) ||
        size < kSonorelChannelLayoutHeaderSize)
        return nullptr;
    auto* layout = static_cast<AudioChannelLayout*>(std::calloc(1, size));
    if (!layout) return nullptr;
    if (VYSGAudioContextGetProperty(c->recordContext, kVYSGAudioContextPropertyChannelLayout, &size, layout) ||
        size < kSonorelChannelLayoutHeaderSize) {
        std::free(layout);
        return nullptr;
    }
    *outSize = size;
    return layout;
}

AudioChannelLayout TagLayout(AudioChannelLayoutTag tag) {
    AudioChannelLayout l{};
    l.mChannelLayoutTag = tag;
    return l;
}

// The default matrix (rows: record channels, columns: output channels) into `m`.
void DefaultMatrix(Channel* c, UInt32 rc, UInt32 oc, std::vector<Float32>& m) {
    UInt32 recordSize = 0;
    AudioChannelLayout* record = CopyRecordLayout(c, &recordSize);
    const AudioChannelLayout* channel = c->layout && c->layoutSize >= kSonorelChannelLayoutHeaderSize ? c->layout : nullptr;
    auto fill = [&](bool identity) {
        for (UInt32 i = 0; i < rc; ++i)
            for (UInt32 j = 0; j < oc; ++j) m[i * oc + j] = identity ? (i == j ? 1.0f : 0.0f) : 1.0f;
    };
    if (channel && channel->mChannelLayoutTag == kMonoTag) {
        fill(false);
        std::free(record);
        return;
    }
    AudioChannelLayout inStandIn{}, outStandIn{};
    const AudioChannelLayout* in = record;
    const AudioChannelLayout* out = channel;
    if (rc == oc) {
        if (!record && channel) {
            VYSGAudioContextSetProperty(c->recordContext, kVYSGAudioContextPropertyChannelLayout, c->layoutSize,
                                        c->layout);
            c->recordLayoutSetByChannel = 1;
            inStandIn = TagLayout(kSonorelChannelLayoutTag_DiscreteInOrder | rc);
            in = &inStandIn;
        } else if (record && !channel) {
            c->layout = static_cast<AudioChannelLayout*>(std::malloc(recordSize));
            if (c->layout) {
                std::memcpy(c->layout, record, recordSize);
                c->layoutSize = recordSize;
                c->layoutDerived = 1;
                out = c->layout;
            }
            inStandIn = TagLayout(kSonorelChannelLayoutTag_DiscreteInOrder | rc);
            in = &inStandIn;
        } else if (record && channel && AudioChannelLayoutsAreEquivalent(record, channel)) {
            inStandIn = TagLayout(kSonorelChannelLayoutTag_DiscreteInOrder | rc);
            in = &inStandIn;
        }
    } else {
        if (!in && (rc == 1 || rc == 2)) {
            inStandIn = TagLayout(rc == 1 ? kMonoTag : kStereoTag);
            in = &inStandIn;
        }
        if (!out && (oc == 1 || oc == 2)) {
            outStandIn = TagLayout(oc == 1 ? kMonoTag : kStereoTag);
            out = &outStandIn;
        }
    }
    bool made = false;
    if (in && out) {
        const AudioMixMapLayouts pair{in, out};
        UInt32 size = 0;
        if (AudioFormatGetPropertyInfo(kSonorelFormatProperty_MatrixMixMap, sizeof pair, &pair, &size) == kErrNone &&
            size == sizeof(Float32) * rc * oc) {
            made = AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof pair, &pair, &size, m.data()) ==
                       kErrNone &&
                   size == sizeof(Float32) * rc * oc;
        }
    }
    if (!made) fill(oc != 1);
    std::free(record);
}

}  // namespace

VYStatus MixerGetParameter(Channel* c, SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                           Float32* value) {
    if (!c->mixer) return kErrParam;
    if (c->mixerGetParameter)
        return reinterpret_cast<SonorelUnitGetParameterProc>(c->mixerGetParameter)(c->mixerStorage, id, scope, element,
                                                                                  value);
    return SonorelUnitGetParameter(c->mixer, id, scope, element, value);
}

VYStatus MixerSetParameter(Channel* c, SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                           Float32 value) {
    if (!c->mixer) return kErrParam;
    if (c->mixerSetParameter)
        return reinterpret_cast<SonorelUnitSetParameterProc>(c->mixerSetParameter)(c->mixerStorage, id, scope, element,
                                                                                  value, 0);
    return SonorelUnitSetParameter(c->mixer, id, scope, element, value, 0);
}

VYStatus SetMixerVolumes(Channel* c, UInt32 selection) {
    if (!c->mixer) return kErrNone;
    const UInt32 rc = c->recordDeviceFormat.mChannelsPerFrame;
    const UInt32 oc = c->mixerOutputFormat.mChannelsPerFrame;
    auto set = [c](UInt32 element, Float32 v) {
        return MixerSetParameter(c, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, element, v);
    };
    const bool all = selection == 0;
    if (all || selection == FourCC("mgan")) set(kMatrixMixerMasterElement, c->masterGain);
    if (all || selection == FourCC("cgan")) {
        for (UInt32 i = 0; i < rc; ++i) {
            Float32 g = i < c->inputGainCount ? c->inputGains[i] : 1.0f;
            if (g == -1.0f) {
                MixerGetParameter(c, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, MatrixMixerInputChannelElement(i),
                                  &g);
                continue;
            }
            if (g < 0.0f) {
                g = 0.0f;
                c->inputGains[i] = 0.0f;
            }
            set(MatrixMixerInputChannelElement(i), g);
        }
    }
    if (all)
        for (UInt32 j = 0; j < oc; ++j) set(MatrixMixerOutputChannelElement(j), 1.0f);
    if (all || selection == FourCC("mixc")) {
        const UInt32 n = rc * oc;
        if (n == 0) return kErrNone;
        std::vector<Float32> m(n, 0.0f);
        const bool stored = c->mixerCoefficients && c->coefficientCount == n;
        if (stored)
            std::memcpy(m.data(), c->mixerCoefficients, n * sizeof(Float32));
        else
            DefaultMatrix(c, rc, oc, m);
        for (UInt32 i = 0; i < rc; ++i)
            for (UInt32 j = 0; j < oc; ++j) {
                Float32& v = m[i * oc + j];
                if (stored && v == -1.0f)
                    MixerGetParameter(c, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                      MatrixMixerCrosspointElement(i, j), &v);
                else
                    set(MatrixMixerCrosspointElement(i, j), v);
            }
        if (!stored) {
            auto* copy = static_cast<Float32*>(std::malloc(n * sizeof(Float32)));
            if (copy) {
                std::memcpy(copy, m.data(), n * sizeof(Float32));
                std::free(c->mixerCoefficients);
                c->mixerCoefficients = copy;
                c->coefficientCount = n;
            }
        } else {
            std::memcpy(c->mixerCoefficients, m.data(), n * sizeof(Float32));
        }
    }
    return kErrNone;
}

// ---- Queue --------------------------------------------------------------------------

namespace {

void EmptyNode(QueueNode* n) {
    n->usedBytes = 0;
    n->packets = 0;
    n->readPosition = 0;
    if (n->timeStamps) BKDataSetLength(n->timeStamps, 0);
    if (n->packetDescriptions) BKDataSetLength(n->packetDescriptions, 0);
}

void FreeRing(Channel* c) {
    if (c->ring) {
        for (UInt32 i = 0; i < c->nodeCount; ++i) {
            BKRelease(c->nodes[i].timeStamps);
            BKRelease(c->nodes[i].packetDescriptions);
        }
        std::free(c->ring);
    }
    c->ring = nullptr;
    c->nodes = nullptr;
    c->fillNode.store(nullptr);
    c->writeNode.store(nullptr);
    c->fillDescriptions = nullptr;
    c->fillList = {};
    c->nodeCount = c->nodeCapacity = c->fillSize = c->packetsPerFill = c->maxPacketsPerNode = 0;
}

VYStatus ReadContextFormat(VYSGAudioContext ctx, UInt32 id, AudioStreamBasicDescription* f) {
    UInt32 size = sizeof *f;
    return VYSGAudioContextGetProperty(ctx, id, &size, f);
}

std::string DumpPrefix(Channel* c, const char* point) {
    char name[96];
    std::snprintf(name, sizeof name, "/SGAudio_%p_%s_", static_cast<void*>(c), point);
    return VYSGAudioContextDebugFolder() + name;
}

}  // namespace

void ResetQueue(Channel* c) {
    if (c->nodes) {
        EmptyNode(c->nodes);
        c->fillNode.store(c->nodes);
        c->writeNode.store(c->nodes);
    }
    c->nodesAdvanced = 0;
    c->nodesWritten.store(0);
}

void TearDownRecordingChain(Channel* c) {
    TearDownPreviewChain(c);
    CloseMixer(c);
    AudioConverterDispose(c->converter);
    c->converter = nullptr;
    FreeRing(c);
    for (VYSGNativeAudioFile*& list : c->debugFiles) {
        VYSGAudioContextDisposeNativeFileList(list);
        list = nullptr;
    }
}

VYStatus BuildRecordingChain(Channel* c) {
    VYSGAudioContext ctx = c->recordContext;
    if (!ctx) return kVYSGErrNoDevice;
    // 1. The device's nominal rate (drivers that have one), which the output follows while it follows the device.
    if (!c->recordFormatSetExplicitly) {
        UInt32 nominal = 0;
        UInt32 size = sizeof nominal;
        AudioStreamBasicDescription physical{};
        if (VYSGAudioContextGetProperty(ctx, kVYSGAudioContextPropertyDefaultRate, &size, &nominal) == kErrNone &&
            nominal != 0 && ReadContextFormat(ctx, kVYSGAudioContextPropertyPhysicalFormat, &physical) == kErrNone) {
            const Float64 rate = nominal / 65536.0;
            if (physical.mSampleRate != rate) {
                physical.mSampleRate = rate;
                if (VYStatus err = VYSGAudioContextSetProperty(ctx, kVYSGAudioContextPropertyPhysicalFormat,
                                                               sizeof physical, &physical))
                    return err;
            }
            if (rate != c->outputFormat.mSampleRate && c->formatFollowsDevice) {
                AudioStreamBasicDescription f = c->outputFormat;
                f.mSampleRate = rate;
                if (VYStatus err = SetProperty(c, kSGAudioPropClassChannel, FourCC("frmt"), sizeof f, &f)) return err;
                c->formatFollowsDevice = 1;
            }
        }
    }
    // 2-3.
    // The record context keeps a layout a client gave it and takes no empty one in its place, so this
    // clear of the layout the channel set can fail; the build goes on (the matrix reads the layout anew).
    if (c->recordLayoutSetByChannel) VYSGAudioContextSetProperty(ctx, kVYSGAudioContextPropertyChannelLayout, 0, nullptr);
    if (VYStatus err = ReadContextFormat(ctx, kVYSGAudioContextPropertyFormat, &c->recordDeviceFormat)) return err;
    c->mixerOutputFormat = c->recordDeviceFormat;
    c->mixerOutputFormat.mChannelsPerFrame = c->outputFormat.mChannelsPerFrame;
    FillOutBasicDescriptionFieldsCompletely(&c->mixerOutputFormat, nullptr, 0);
    // 4-6.
    AudioConverterDispose(c->converter);
    c->converter = nullptr;
    if (c->outputFormat.mFormatID == kSonorelFormatLossless || c->outputFormat.mFormatID == kSonorelFormatFLAC) {
        AudioStreamBasicDescription physical{};
        if (ReadContextFormat(ctx, kVYSGAudioContextPropertyPhysicalFormat, &physical) == kErrNone) {
            switch (physical.mBitsPerChannel) {
                case 8: case 16: c->outputFormat.mFormatFlags = 1; break;
                case 20: c->outputFormat.mFormatFlags = 2; break;
                case 24: case 32: case 64: c->outputFormat.mFormatFlags = 3; break;
                default: break;
            }
        }
    }
    if (VYStatus err = AudioConverterNew(&c->mixerOutputFormat, &c->outputFormat, &c->converter))
        return SonorelErrToOrvaneErr(err);
    // 7. Codec settings, else the cookie (which completes the output format).
    if (c->codecSettings) {
        if (VYStatus err = AudioConverterSetProperty(c->converter, kSonorelConverterSettings, sizeof c->codecSettings,
                                                     &c->codecSettings))
            return SonorelErrToOrvaneErr(err);
    } else if (c->cookie && c->cookieSize) {
        if (VYStatus err = AudioConverterSetProperty(c->converter, kSonorelConverterCompressionMagicCookie,
                                                     c->cookieSize, c->cookie))
            return SonorelErrToOrvaneErr(err);
        UInt32 size = sizeof c->outputFormat;
        if (VYStatus err = AudioFormatGetProperty(kSonorelFormatProperty_FormatInfo, c->cookieSize, c->cookie, &size,
                                                  &c->outputFormat))
            return SonorelErrToOrvaneErr(err);
    }
    // 8-9.
    {
        // A converter that only interleaves float answers no 'acod': its output is the format asked.
        UInt32 size = sizeof c->outputFormat;
        const VYStatus err = AudioConverterGetProperty(c->converter, kSonorelConverterCurrentOutputStreamDescription,
                                                       &size, &c->outputFormat);
        if (err && err != kErrPropertyNotSupported) return SonorelErrToOrvaneErr(err);
    }
    if (c->outputFormat.mFormatID == kSonorelFormatLinearPCM && c->outputFormat.mChannelsPerFrame == 1)
        c->outputFormat.mFormatFlags &= ~kSonorelFormatFlagIsNonInterleaved;
    if (c->outputFormat.mFramesPerPacket == 0) {
        ComponentInstance encoder = OpenDefaultComponent(kAudioEncoderComponentType, c->outputFormat.mFormatID);
        if (!encoder) return kErrFormatUnsupported;
        UInt32 frames = 0;
        UInt32 size = sizeof frames;
        const VYStatus err = SonorelCodecGetProperty(encoder, kSonorelCodecPropertyPacketFrameSize, &size, &frames);
        CloseComponent(encoder);
        if (err) return err;
        c->outputFormat.mFramesPerPacket = frames;
    }
    if (c->outputFormat.mFramesPerPacket == 0 || c->outputFormat.mSampleRate <= 0.0 ||
        c->mixerOutputFormat.mSampleRate <= 0.0)
        return kErrFormatUnsupported;
    // 10-11.
    if (c->debugPrinting) {
        char label[96];
        std::snprintf(label, sizeof label, "(%p) BuildRecordingChain AudioConverterNew outDesc:", static_cast<void*>(c));
        PrintStreamBasicDescriptionWithFormat(stderr, label, &c->outputFormat);
    }
    {
        UInt32 size = 0;
        Boolean writable = 0;
        if (SonorelConverterGetPropertyInfo(c->converter, kSonorelConverterCompressionMagicCookie, &size, &writable) ==
                kErrNone &&
            size != 0) {
            auto* cookie = static_cast<UInt8*>(std::malloc(size));
            if (!cookie) return kErrMemFull;
            if (AudioConverterGetProperty(c->converter, kSonorelConverterCompressionMagicCookie, &size, cookie) ==
                    kErrNone &&
                size != 0) {
                std::free(c->cookie);
                c->cookie = cookie;
                c->cookieSize = size;
            } else {
                std::free(cookie);
            }
        }
    }
    // 12. Sizing: one device buffer converted a fill.
    const AudioStreamBasicDescription& out = c->outputFormat;
    UInt32 deviceFrames = 0;
    {
        UInt32 size = sizeof deviceFrames;
        if (VYStatus err = VYSGAudioContextGetProperty(ctx, kVYSGAudioContextPropertyBufferFrames, &size, &deviceFrames))
            return err;
    }
    if (deviceFrames == 0) return kErrParam;
    c->maxPacketSize = out.mBytesPerPacket;
    if (c->maxPacketSize == 0) {
        UInt32 size = sizeof c->maxPacketSize;
        if (VYStatus err = AudioConverterGetProperty(c->converter, kSonorelConverterPropertyMaximumOutputPacketSize,
                                                     &size, &c->maxPacketSize))
            return SonorelErrToOrvaneErr(err);
    }
    if (c->maxPacketSize == 0) return kErrFormatUnsupported;
    const double chunk = c->chunkDuration;
    if (!(chunk > 0.0) || !std::isfinite(chunk)) return kErrParam;
    const double framesPerFill = std::ceil(out.mSampleRate / c->mixerOutputFormat.mSampleRate * deviceFrames);
    const float packetsPerDeviceBuffer = static_cast<float>(framesPerFill / out.mFramesPerPacket);
    UInt32 minimum = 0;
    {
        UInt32 size = sizeof minimum;
        if (AudioConverterGetProperty(c->converter, kSonorelConverterPropertyMinimumOutputBufferSize, &size, &minimum) != kErrNone)
            minimum = 0;
    }
    const double fillBytes = static_cast<double>(packetsPerDeviceBuffer) * c->maxPacketSize;
    if (fillBytes > static_cast<double>(kMaxRingBytes)) return kErrParam;
    UInt32 b = std::max(static_cast<UInt32>(fillBytes), minimum);
    UInt32 ppf = static_cast<UInt32>(std::ceil(static_cast<double>(b) / c->maxPacketSize));
    if (ppf < packetsPerDeviceBuffer) ppf = static_cast<UInt32>(packetsPerDeviceBuffer);
    if (out.mFormatID == kSonorelFormatPureVoice && ppf == 1) ppf = 2;
    if (ppf == 0) ppf = 1;
    if (b == 0) b = c->maxPacketSize;
    const UInt32 fillSize = ppf * c->maxPacketSize;
    const double chunkBytes = std::ceil(chunk * out.mSampleRate / out.mFramesPerPacket * c->maxPacketSize);
    if (chunkBytes > static_cast<double>(kMaxRingBytes)) return kErrParam;
    UInt64 capacity = static_cast<UInt64>(std::ceil(chunkBytes / b)) * b;
    if (capacity == 0) capacity = b;
    // A node holds at least one whole fill, so a fill never runs past its data area.
    capacity = std::max<UInt64>(capacity, fillSize);
    UInt32 framed = 0;
    {
        UInt32 size = sizeof framed;
        if (AudioFormatGetProperty(kSonorelFormatProperty_FormatIsExternallyFramed, sizeof out, &out, &size, &framed) !=
            kErrNone)
            framed = 0;
    }
    const UInt64 descriptionBytes = framed ? UInt64{16} * ppf : 0;
    const double seconds = (c->playFlags & kSGAudioPlayThroughEncoded) ? c->softLatency + 4.0 : 4.0;
    const double nodes = std::floor(seconds / chunk);
    const UInt32 nodeCount = nodes < 1.0 ? 1 : nodes > 65536.0 ? 65536 : static_cast<UInt32>(nodes);
    // 13. The ring block: headers, data areas, the fill buffer and the fill's descriptions.
    // The fill's descriptions start on an 8-byte boundary.
    const UInt64 fillRoom = (UInt64{fillSize} + 7) & ~UInt64{7};
    const UInt64 total = UInt64{sizeof(QueueNode)} * nodeCount + capacity * nodeCount + fillRoom + descriptionBytes;
    if (total > kMaxRingBytes) return kErrParam;
    FreeRing(c);
    c->packetsPerFill = ppf;
    c->fillSize = fillSize;
    c->nodeCapacity = static_cast<UInt32>(capacity);
    c->maxPacketsPerNode = static_cast<UInt32>(chunk * out.mSampleRate / out.mFramesPerPacket);
    c->nodeCount = nodeCount;
    c->ring = static_cast<UInt8*>(std::calloc(1, static_cast<size_t>(total)));
    if (!c->ring) {
        c->nodeCount = 0;
        return kErrMemFull;
    }
    c->nodes = reinterpret_cast<QueueNode*>(c->ring);
    UInt8* data = c->ring + sizeof(QueueNode) * c->nodeCount;
    for (UInt32 i = 0; i < c->nodeCount; ++i) {
        QueueNode& n = c->nodes[i];
        n.next = &c->nodes[(i + 1) % c->nodeCount];
        n.data = data + capacity * i;
        n.capacity = c->nodeCapacity;
        n.timeStamps = BKDataCreateMutable(nullptr, 0);
        if (framed) n.packetDescriptions = BKDataCreateMutable(nullptr, 0);
        if (!n.timeStamps || (framed && !n.packetDescriptions)) return kErrMemFull;
    }
    UInt8* fill = data + capacity * c->nodeCount;
    c->fillDescriptions = framed ? reinterpret_cast<SonorelStreamPacketDescription*>(fill + fillRoom) : nullptr;
    c->fillList.mNumberBuffers = 1;
    c->fillList.mBuffers[0] = {out.mChannelsPerFrame, c->fillSize, fill};
    c->fillNode.store(c->nodes);
    c->writeNode.store(c->nodes);
    c->renderedDeviceFrames = c->convertedFrames = 0;
    c->nodesAdvanced = 0;
    c->nodesWritten.store(0);
    c->droppedPackets.store(0);
    // 14.
    if (!c->stamps) {
        c->stamps = AudioPushTimeStampGeneratorCreate();
        if (!c->stamps) return kErrMemFull;
        AudioPushTimeStampGeneratorSetStartOutputAtZero(c->stamps, false);
    } else {
        AudioPushTimeStampGeneratorReset(c->stamps);
    }
    // 15. The mixer.
    CloseMixer(c);
    {
        ComponentDescription d{kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, kVistrelManufacturer, 0, 0};
        // Not found, the open answers its failure.
        if (VYStatus err = OpenAComponent(FindNextComponent(nullptr, &d), &c->mixer)) {
            c->mixer = nullptr;
            return err;
        }
    }
    InitializeFastDispatch(c->mixer, &c->mixerStorage, &c->mixerRender, &c->mixerGetParameter, &c->mixerSetParameter);
    const UInt32 one = 1;
    c->mixerMaxFrames = 8 * deviceFrames;
    const SonorelUnitRenderCallbackRecord input{MixerInputProc, c};
    VYStatus err =
        SonorelUnitSetProperty(c->mixer, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &one, sizeof one);
    if (!err)
        err = SonorelUnitSetProperty(c->mixer, kSonorelUnitPropertyElementCount, kSonorelUnitScopeOutput, 0, &one,
                                     sizeof one);
    if (!err)
        err = SonorelUnitSetProperty(c->mixer, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, 0,
                                     &c->recordDeviceFormat, sizeof c->recordDeviceFormat);
    if (!err)
        err = SonorelUnitSetProperty(c->mixer, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0,
                                     &c->mixerOutputFormat, sizeof c->mixerOutputFormat);
    if (!err) SonorelUnitAddPropertyListener(c->mixer, kMixerPropertyWatched, MixerPropertyListener, c);
    // The host's units take their render callback on the input element.
    if (!err)
        err = SonorelUnitSetProperty(c->mixer, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, 0, &input,
                                     sizeof input);
    if (!err)
        err = SonorelUnitSetProperty(c->mixer, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0,
                                     &c->mixerMaxFrames, sizeof c->mixerMaxFrames);
    if (!err) err = SonorelUnitInitialize(c->mixer);
    // 16.
    if (!err && c->recordMetering) {
        const UInt32 on = c->recordMetering;
        err = SonorelUnitSetProperty(c->mixer, kSonorelUnitPropertyMeteringMode, kSonorelUnitScopeInput, 0, &on,
                                     sizeof on);
    }
    if (!err && c->channelMetering) {
        const UInt32 on = c->channelMetering;
        err = SonorelUnitSetProperty(c->mixer, kSonorelUnitPropertyMeteringMode, kSonorelUnitScopeOutput, 0, &on,
                                     sizeof on);
    }
    if (err) return err;
    // 17-19.
    if (c->layoutDerived) {
        std::free(c->layout);
        c->layout = nullptr;
        c->layoutSize = 0;
        c->layoutDerived = 0;
    }
    if ((err = SetMixerVolumes(c, 0))) return err;
    if (c->layout && c->layoutSize)
        if ((err = AudioConverterSetProperty(c->converter, kSonorelConverterInputChannelLayout, c->layoutSize, c->layout)))
            return SonorelErrToOrvaneErr(err);
    // 20. Debug dumps.
    struct DumpPoint {
        UInt32 bit;
        const char* name;
        const AudioStreamBasicDescription* format;
    };
    const DumpPoint points[kDumpCount] = {{kDumpPreMix, "premix", &c->recordDeviceFormat},
                                          {kDumpPostMix, "postmix", &c->mixerOutputFormat},
                                          {kDumpPostConversion, "postconversion", &c->outputFormat},
                                          {kDumpEnqueue, "enqueue", &c->outputFormat},
                                          {kDumpDequeue, "dequeue", &c->outputFormat}};
    for (int i = 0; i < kDumpCount; ++i) {
        VYSGAudioContextDisposeNativeFileList(c->debugFiles[i]);
        c->debugFiles[i] = nullptr;
        if (!(c->debugDumpBits & points[i].bit)) continue;
        if (i >= 2 && !ConstantBitRate(c->outputFormat)) continue;
        VYSGAudioContextDEBUGCreateNativeFileList(points[i].format, DumpPrefix(c, points[i].name).c_str(),
                                                  &c->debugFiles[i]);
    }
    // 21. The native audio file.
    if (VYSGNativeAudioFile* f = c->nativeFile) {
        f->format = c->outputFormat;
        DisposeHandle(f->magicCookie);
        DisposeHandle(f->channelLayout);
        f->magicCookie = f->channelLayout = nullptr;
        if (c->cookie && c->cookieSize) PtrToHand(c->cookie, &f->magicCookie, c->cookieSize);
        if (c->layout && c->layoutSize) PtrToHand(c->layout, &f->channelLayout, c->layoutSize);
        if ((err = VYSGAudioContextInitializeNativeFileList(f))) return err;
    }
    return kErrNone;
}

// ---- The pull -----------------------------------------------------------------------

namespace {

VYStatus Pull(Channel* c) {
    const AudioStreamBasicDescription& out = c->outputFormat;
    for (;;) {
        UInt32 packets = c->packetsPerFill;
        c->fillList.mBuffers[0].mDataByteSize = c->fillSize;
        const VYStatus err = AudioConverterFillComplexBuffer(c->converter, ConverterInputProc, c, &packets,
                                                             &c->fillList, c->fillDescriptions);
        const UInt32 bytes = c->fillList.mBuffers[0].mDataByteSize;
        if (err == kErrNone && packets == 0 && bytes == 0) return kErrNone;
        if (packets > 0) {
            const UInt32 frames = out.mFramesPerPacket * packets;
            AudioTimeStamp time{};
            AudioPushTimeStampGeneratorGenerateOutputTime(c->stamps, frames, out.mSampleRate, &time);
            // The encoded play-through reads the queue from another thread: it is kept out while a node
            // moves or grows.
            std::unique_lock<std::mutex> softPlay(c->softPlayQueueLock, std::defer_lock);
            if (c->decoder) softPlay.lock();
            QueueNode* node = c->fillNode.load(std::memory_order_relaxed);
            bool keep = true;
            if (node->capacity - node->usedBytes < bytes || node->packets >= c->maxPacketsPerNode) {
                QueueNode* next = node->next;
                // While recording, the node after the fill node may still wait for the writer: those
                // packets are dropped and counted rather than written over what is not yet saved.
                if ((c->recording.load() || c->flushing.load()) &&
                    next == c->writeNode.load(std::memory_order_acquire)) {
                    keep = false;
                } else {
                    // A play-through reader a whole ring behind goes on from the oldest node left.
                    if (c->readNode == next) c->readNode = next->next;
                    EmptyNode(next);
                    c->fillNode.store(next, std::memory_order_release);
                    ++c->nodesAdvanced;
                    node = next;
                }
            }
            if (keep && node->capacity - node->usedBytes < bytes) keep = false;
            if (!keep) {
                c->droppedPackets.fetch_add(packets, std::memory_order_relaxed);
            } else {
                if (ConstantBitRate(out)) Dump(c, kDumpPostConversion, packets, &c->fillList);
                std::memcpy(node->data + node->usedBytes, c->fillList.mBuffers[0].mData, bytes);
                if (node->packetDescriptions && c->fillDescriptions) {
                    for (UInt32 p = 0; p < packets; ++p) {
                        SonorelStreamPacketDescription d = c->fillDescriptions[p];
                        d.mStartOffset += node->usedBytes;
                        BKDataAppendBytes(node->packetDescriptions, reinterpret_cast<const UInt8*>(&d), sizeof d);
                    }
                }
                AudioTimeStamp stored = time;
                stored.mFlags = node->packets;
                BKDataAppendBytes(node->timeStamps, reinterpret_cast<const UInt8*>(&stored), sizeof stored);
                if (ConstantBitRate(out) && (c->debugDumpBits & kDumpEnqueue)) {
                    AudioBufferList copy{1, {{out.mChannelsPerFrame, bytes, node->data + node->usedBytes}}};
                    Dump(c, kDumpEnqueue, packets, &copy);
                }
                // The writer reads a node's counts after the fill position has moved past it.
                node->usedBytes += bytes;
                node->packets += packets;
            }
            if (softPlay.owns_lock()) softPlay.unlock();
            c->convertedFrames += frames;
            CallCallback(c, kPostConversion, &time, packets, &c->fillList, c->fillDescriptions);
        }
        if (err != kErrNone) return err == kErrSGAudioNoDataYet ? kErrNone : err;
    }
}

}  // namespace

VYStatus PullAndProcessOneChannel(Channel* c) {
    if (!Running(c) || c->paused.load() || !c->converter || !c->nodes) return kErrNone;
    return Pull(c);
}

VYStatus DrainChannel(Channel* c) {
    if (!c->converter || !c->nodes || !c->recordContext) return kErrNone;
    return Pull(c);
}

}  // namespace sgaudio
