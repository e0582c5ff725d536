#include "audio/mp3/mp3_decompressor.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "audio/mp3/mp3_format.h"
#include "audio/soundcomponents/sound_component_frame.h"
#include "host/audio/mpga/mpeg_header.h"
#include "host/audio/mpga/mpga_decoder.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

constexpr OSType kFormatMp3 = FourCC(".mp3");
constexpr OSType kFormatMp3InWave = FourCC("ms\0U");
constexpr OSType kAtomFrma = FourCC("frma");
constexpr OSType kAtomEnda = FourCC("enda");
constexpr size_t kWaveInfoHandleSize = 68;
constexpr CompressionInfo kDefaultInfo{20, kFormatMp3InWave, -1, 2304, 417, 834, 2, 0};

struct Mp3DecompGlobals {
    SoundComponentFrame frame;
    OSType formatCode = kFormatMp3InWave;
    SInt32 packetLimit = 0;
    SInt32 largestOutput = kMp3DecompLargestOutput;
    bool fromEnd = false;  // consume the held record's packets from its end
    bool endOfInput = false;
    // The stream, from the 'wave' information.
    bool haveParams = false;
    UInt16 channels = 0;
    UInt16 framesPerBlock = 0;
    UInt16 blockSize = 0;
    UInt32 formatFlags = 0;
    UInt32 bitRate = 0;  // bits per second
    UInt32 sampleRate = 0;
    int streamChannels = 0;  // what the frames hold (0: as the output), when the two differ
    // The output's bytes a sample: 2 for 'twos', 4 for 'fl32' (the kit's own floats).
    int sampleBytes = 2;
    alignas(4) UInt8 decoded[2 * kMp3DecompOutputBytes];
    alignas(4) UInt8 frameOut[kMpgaMaxFrameFloatBytes];  // one frame as the kit writes it
    UInt8 input[kMp3DecompInputBytes];
    std::optional<CMpgaDecoder> decoder;
};

UInt32 SamplesPerFrame(UInt32 rate) {
    return rate > 24000 ? 1152 : 576;
}

// What the packets of the stream are, from its parameters (or the defaults without them).
CompressionInfo DerivedInfo(const Mp3DecompGlobals& g) {
    if (!g.haveParams || g.sampleRate == 0) return kDefaultInfo;
    CompressionInfo info{};
    info.recordSize = sizeof(CompressionInfo);
    info.format = g.formatCode;
    const UInt32 spf = SamplesPerFrame(g.sampleRate);
    const UInt32 fpb = g.framesPerBlock > 1 ? g.framesPerBlock : 1;
    UInt32 bytesPerPacket = g.blockSize;
    if (bytesPerPacket < 2) {
        const UInt64 factor = g.sampleRate > 24000 ? 144 : 72;
        bytesPerPacket = static_cast<UInt32>(factor * g.bitRate / g.sampleRate) * fpb;
    }
    UInt32 samples = spf * fpb;
    if (g.formatFlags & kMpegLayer3VariablePackets) {
        info.compressionID = -2;
    } else {
        info.compressionID = -1;
        samples *= g.channels;
    }
    info.samplesPerPacket = static_cast<UInt16>(samples);
    info.bytesPerPacket = static_cast<UInt16>(bytesPerPacket);
    info.bytesPerFrame = static_cast<UInt16>(bytesPerPacket * g.channels);
    info.bytesPerSample = 2;
    return info;
}

void ResetDecoder(Mp3DecompGlobals& g) {
    g.decoder.emplace(g.input, kMp3DecompInputBytes, 0, 0, 0);
    g.decoder->SetFloatOutput(g.sampleBytes == 4);
    g.endOfInput = false;
}

// The decoded area and one frame of the kit's output, in bytes of the output's samples.
SInt32 OutputBytes(const Mp3DecompGlobals& g) {
    return kMp3DecompOutputBytes / 2 * g.sampleBytes;
}
int FrameBytes(const Mp3DecompGlobals& g) {
    return kMpgaMaxFrameOutputBytes / 2 * g.sampleBytes;
}

VYStatus DecompOpen(Mp3DecompGlobals*, ComponentInstance self) {
    Mp3DecompGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    ComponentDescription desc{};
    if (GetComponentInfo(self, &desc, nullptr, nullptr, nullptr) == kErrNone && desc.componentSubType != 0)
        g->formatCode = desc.componentSubType;
    SoundFrameInitDecompressor(g->frame, self, kDefaultInfo);
    g->frame.info.format = g->formatCode;
    g->largestOutput = kMp3DecompLargestOutput;
    ResetDecoder(*g);
    return kErrNone;
}

VYStatus DecompClose(Mp3DecompGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    SoundFrameClose(g->frame);
    g->decoder.reset();
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus DecompVersion(Mp3DecompGlobals*) {
    return static_cast<VYStatus>(kMp3DecompressorVersion);
}

// Registers only where the host has the sound components (bit 3 of 'snd ') and a sound manager
// of version 3.0.3 or later.
VYStatus DecompRegister(Mp3DecompGlobals*) {
    SInt32 response = 0;
    if (Gestalt(FourCC("snd "), &response) != kErrNone || !(response & 8)) return 1;
    const UInt32 version = SndSoundManagerVersion();
    const UInt32 major = version >> 24;
    const UInt32 minor = (version >> 16) & 0xFF;
    return (major > 3 || (major == 3 && minor >= 3)) ? 0 : 1;
}

VYStatus DecompSetSource(Mp3DecompGlobals* g, SoundSource sourceID, ComponentInstance source) {
    ResetDecoder(*g);
    g->haveParams = false;
    g->streamChannels = 0;
    g->channels = g->framesPerBlock = g->blockSize = 0;
    g->formatFlags = g->bitRate = g->sampleRate = 0;
    g->packetLimit = 0;
    return SoundFrameSetSource(&g->frame, sourceID, source);
}

VYStatus DecompSetOutput(Mp3DecompGlobals* g, SoundComponentDataPtr requested,
                                SoundComponentDataPtr* actual) {
    if (!requested) return kErrParam;
    requested->sampleCount = kMp3DecompLargestOutput;
    if (actual) *actual = &g->frame.output;
    // 'twos' of 16 bits, or the kit's own 32-bit floats as 'fl32' (big-endian) for a float destination.
    const bool floats = requested->format == kSoundFormatFloat32 && requested->sampleSize == 32;
    if (!floats && (requested->format != kSoundFormatTwos || requested->sampleSize != 16)) return kErrParam;
    const int bytes = floats ? 4 : 2;
    if (bytes != g->sampleBytes) {
        g->sampleBytes = bytes;
        g->frame.output.format = requested->format;
        g->frame.output.sampleSize = requested->sampleSize;
        g->decoder->SetFloatOutput(floats);
    }
    return kErrNone;
}

// The 'wave' atom list: a stream's parameters from the atom of the component's format.
VYStatus TakeWaveList(Mp3DecompGlobals& g, const void* list) {
    const UInt8* at = static_cast<const UInt8*>(list);
    size_t left = kMaxWaveListBytes;
    VYStatus result = kErrNone;
    SInt16 enda = 0;
    while (left >= 8) {
        const SInt32 size = LoadBES32(at);
        const OSType type = LoadBE32(at + 4);
        if (type == 0) return enda != 0 ? kErrParam : result;
        if (size < 8) return kErrMalformedAtom;
        if (static_cast<size_t>(size) > left) return kErrParam;
        if (type == kAtomFrma) {
            if (size < 12) return kErrMalformedAtom;
            if (LoadBE32(at + 8) != g.formatCode) return kErrFormatUnsupported;
        } else if (type == kAtomEnda) {
            if (size >= 10) enda = static_cast<SInt16>(LoadBE16(at + 8));
        } else if (type == g.formatCode) {
            if (static_cast<size_t>(size) < 8 + kMpegLayer3WaveFormatSize) {
                result = kErrParam;
            } else {
                const tagMPEGLAYER3WAVEFORMAT f = LoadMpegLayer3WaveFormat(at + 8);
                if (f.wFormatTag != kWaveFormatMpegLayer3) {
                    result = kErrParam;
                } else {
                    // Values from a file: a block must fit the decoder's input, and a packet's
                    // samples the 16-bit count and the output area.
                    const UInt32 fpb = f.nFramesPerBlock > 1 ? f.nFramesPerBlock : 1;
                    const UInt64 samples = UInt64{SamplesPerFrame(f.nSamplesPerSec)} * fpb * f.nChannels;
                    if (f.nChannels < 1 || f.nChannels > 2 || f.nSamplesPerSec == 0 ||
                        f.nBlockSize > kMp3DecompInputBytes || samples > 0xFFFF ||
                        samples * 2 > kMp3DecompOutputBytes) {
                        result = kErrParam;
                    } else {
                        g.haveParams = true;
                        g.channels = f.nChannels;
                        g.sampleRate = f.nSamplesPerSec;
                        g.bitRate =
                            static_cast<UInt32>(std::min<UInt64>(UInt64{f.nAvgBytesPerSec} * 8, 0xFFFFFFFF));
                        g.formatFlags = f.fdwFlags;
                        g.blockSize = f.nBlockSize;
                        g.framesPerBlock = f.nFramesPerBlock;
                    }
                }
            }
        }
        at += size;
        left -= static_cast<size_t>(size);
    }
    return result;
}

VYStatus DecompSetInfo(Mp3DecompGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    if (selector == kSoundInfoCompressionInfo) return kErrNone;
    if (selector == kSoundInfoDecompressionParams) {
        if (!info) return kErrParam;
        return TakeWaveList(*g, info);
    }
    return SoundFrameForwardSetInfo(g->frame, sourceID, selector, info);
}

void PutAtomHeader(UInt8* at, UInt32 size, OSType type) {
    StoreBE32(at, size);
    StoreBE32(at + 4, type);
}

VYStatus DecompGetInfo(Mp3DecompGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    if (selector == kSoundInfoCompressionInfo) {
        if (!info) return kErrParam;
        CompressionInfo derived = DerivedInfo(*g);
        derived.recordSize = sizeof(CompressionInfo);
        std::memcpy(info, &derived, sizeof derived);
        return kErrNone;
    }
    if (selector == kSoundInfoDecompressionParams) {
        if (!info) return kErrParam;
        if (!g->haveParams || g->sampleRate == 0) return kErrParam;
        Handle h = NewHandleClear(kWaveInfoHandleSize);
        if (!h) return MemErrorOr(kErrMemFull);
        UInt8* p = reinterpret_cast<UInt8*>(*h);
        PutAtomHeader(p, 12, kAtomFrma);
        StoreBE32(p + 8, g->formatCode);
        PutAtomHeader(p + 12, 38, g->formatCode);
        tagMPEGLAYER3WAVEFORMAT f;
        f.wFormatTag = kWaveFormatMpegLayer3;
        f.nChannels = g->channels;
        f.nSamplesPerSec = g->sampleRate;
        f.nAvgBytesPerSec = g->bitRate / 8;
        f.nBlockAlign = 1;
        f.wBitsPerSample = 0;
        f.cbSize = 12;
        f.wID = kMpegLayer3IdMpeg;
        f.fdwFlags = g->formatFlags;
        f.nBlockSize = g->blockSize;
        f.nFramesPerBlock = g->framesPerBlock;
        f.nCodecDelay = 0;
        StoreMpegLayer3WaveFormat(f, p + 20);
        PutAtomHeader(p + 50, 10, kAtomEnda);
        StoreBE16(p + 58, 0);
        PutAtomHeader(p + 60, 8, 0);
        *static_cast<Handle*>(info) = h;
        return kErrNone;
    }
    return SoundFrameForwardGetInfo(g->frame, sourceID, selector, info);
}

VYStatus DecompStopSource(Mp3DecompGlobals* g, SInt16 count, SoundSource* sources) {
    if (g->decoder) g->decoder->Reset();
    g->endOfInput = false;
    return SoundFrameStopSource(&g->frame, count, sources);
}

VYStatus DecompPlaySourceBuffer(Mp3DecompGlobals* g, SoundSource sourceID, SoundParamBlockPtr pb,
                                       SInt32 actions) {
    return SoundFramePlaySourceBuffer(&g->frame, sourceID, pb, actions);
}

// ---- Decoding ----

bool IsWarning(VYStatus status) {
    return (static_cast<UInt32>(status) >> 30) == 2;
}
bool IsError(VYStatus status) {
    return (static_cast<UInt32>(status) >> 30) == 3;
}

// One frame into the decoded area after `produced` bytes; the kit's samples (native order)
// become 'twos' or 'fl32' (big-endian) with the output's channel count: a one-channel stream in
// a two-channel description plays on both, a two-channel stream in a one-channel description
// as their mean.
VYStatus DecodeOne(Mp3DecompGlobals& g, SInt32* produced, int* written) {
    *written = 0;
    const int outChannels = std::clamp<int>(g.frame.output.numChannels, 1, 2);
    const int inChannels = g.streamChannels > 0 ? g.streamChannels : outChannels;
    const int room = std::min(OutputBytes(g) - *produced, FrameBytes(g));
    // The kit refuses, consuming nothing, a frame that does not fit what it is offered.
    const int offered = std::min<int>(room * inChannels / outChannels, FrameBytes(g));
    int got = 0;
    const VYStatus status = g.decoder->DecodeFrame(g.frameOut, offered, &got);
    if (got <= 0) return status;
    const int channels = g.decoder->GetStreamInfo().channels;
    if (channels >= 1 && channels <= 2) g.streamChannels = channels;
    const int from = channels >= 1 && channels <= 2 ? channels : outChannels;
    const int bytes = g.sampleBytes;
    const int frames = std::min(got / (bytes * from), room / (bytes * outChannels));
    UInt8* out = g.decoded + *produced;
    if (bytes == 4) {
        const auto* in = reinterpret_cast<const float*>(g.frameOut);
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < outChannels; ++c) {
                float v;
                if (from == outChannels)
                    v = in[i * from + c];
                else if (from == 1)
                    v = in[i];
                else
                    v = (in[2 * i] + in[2 * i + 1]) * 0.5f;
                UInt32 word;
                std::memcpy(&word, &v, 4);
                StoreBE32(out + 4 * (i * outChannels + c), word);
            }
        }
        *written = frames * outChannels * 4;
        *produced += *written;
        return status;
    }
    const auto* in = reinterpret_cast<const SInt16*>(g.frameOut);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < outChannels; ++c) {
            SInt32 v;
            if (from == outChannels)
                v = in[i * from + c];
            else if (from == 1)
                v = in[i];
            else
                v = (SInt32{in[2 * i]} + in[2 * i + 1]) >> 1;
            StoreBE16(out + 2 * (i * outChannels + c), static_cast<UInt16>(v));
        }
    }
    *written = frames * outChannels * 2;
    *produced += *written;
    return status;
}

// A stream whose description carries no 'wave' information: its parameters are the source
// record's rate and channels and what its first frame header says (bit rate, the frames'
// own channel count); its packets are one frame each, of their own sizes. False when the
// record names no rate or channels.
bool TakeStreamParams(Mp3DecompGlobals& g, const SoundComponentData* held) {
    const UInt32 rate = held->sampleRate >> 16;
    if (rate == 0 || held->numChannels < 1 || held->numChannels > 2) return false;
    g.haveParams = true;
    g.channels = static_cast<UInt16>(held->numChannels);
    g.sampleRate = rate;
    g.formatFlags = kMpegLayer3VariablePackets;
    g.blockSize = 0;
    g.framesPerBlock = 1;
    g.bitRate = 0;
    const SInt32 bytes = SoundDataBufferSize(held);
    if (!held->buffer || bytes < 4) return true;
    for (SInt32 at = 0; at + 4 <= bytes; ++at) {
        CMpegHeader h;
        if (held->buffer[at] != 0xFF || !h.FromInt(LoadBE32(held->buffer + at)) ||
            h.GetSampleRate() != static_cast<long>(rate))
            continue;
        g.bitRate = static_cast<UInt32>(h.GetBitrate());
        g.streamChannels = h.GetChannels();
        break;
    }
    return true;
}

// Feeds `count` bytes in pieces of bytesPerPacket while a whole piece is left and the decoder
// has room for one; a piece holding the gap marker becomes framesPerBlock minimal frames. Bytes
// short of a whole piece at the end go in as they are when they fit: a record's last packet
// can be short (the stream's frames are longer than its nominal packets where they are
// padded). Returns the bytes taken.
SInt32 FillBuffer(Mp3DecompGlobals& g, const UInt8* bytes, SInt32 count) {
    const SInt32 piece = g.frame.info.bytesPerPacket;
    if (piece <= 0) return g.decoder->Fill(bytes, count);
    SInt32 taken = 0;
    while (count - taken >= piece && g.decoder->GetInputFree() >= piece) {
        const UInt8* at = bytes + taken;
        if (piece >= 8 && std::memcmp(at, kMp3GapMarker, 8) == 0) {
            UInt32 header = 0;
            SInt32 length = 0;
            if (Mp3GapFrame(g.sampleRate, &header, &length)) {
                if (g.channels == 1) header |= 0xC0;
                UInt8 frame[256] = {};
                StoreBE32(frame, header);
                frame[4] = 0xCA;  // a CRC word that does not match: the decoder conceals the frame
                frame[5] = 0xFE;
                const int frames = std::max<int>(g.framesPerBlock, 1);
                for (int i = 0; i < frames && g.decoder->GetInputFree() >= length; ++i)
                    g.decoder->Fill(frame, length);
            }
        } else {
            g.decoder->Fill(at, piece);
        }
        taken += piece;
    }
    const SInt32 rest = count - taken;
    if (rest > 0 && rest < piece && g.decoder->GetInputFree() >= rest)
        taken += g.decoder->Fill(bytes + taken, rest);
    return taken;
}

SInt32 BytesPerSampleFrame(const Mp3DecompGlobals& g) {
    const SInt32 channels = std::max<SInt32>(g.frame.output.numChannels, 1);
    return channels * std::max<SInt32>(g.frame.output.sampleSize / 8, 1);
}

// Byte mode: the held buffer's bytes as the decoder takes them, until a packet's samples.
void DecodeBytes(Mp3DecompGlobals& g, SInt32* produced) {
    SoundComponentFrame& f = g.frame;
    auto* ext = reinterpret_cast<ExtendedSoundComponentData*>(f.held);
    const SInt32 spf =
        static_cast<SInt32>(SamplesPerFrame(g.sampleRate ? g.sampleRate : f.held->sampleRate >> 16));
    SInt32 samples = 0;
    for (;;) {
        int took = 0;
        if (ext->bufferSize > 0) {
            took = g.decoder->Fill(f.held->buffer, ext->bufferSize);
            f.held->buffer += took;
            ext->bufferSize -= took;
        }
        int written = 0;
        const VYStatus status = DecodeOne(g, produced, &written);
        if (written > 0) samples += spf;
        if (samples >= f.info.samplesPerPacket || OutputBytes(g) - *produced < FrameBytes(g)) break;
        if (IsError(status)) break;
        if (status == kMpgaSyncNeedData || status == kMpgaSyncSearched) {
            if (ext->bufferSize == 0) break;
            if (took == 0) break;  // the ring takes nothing more and holds no whole frame
        } else if (status == kMpgaSyncEof) {
            break;
        } else if (written == 0 && took == 0 && IsWarning(status) && ext->bufferSize == 0) {
            break;
        }
    }
}

// Packet mode: whole packets of the held record, until something was produced.
void DecodePackets(Mp3DecompGlobals& g, SInt32* produced) {
    SoundComponentFrame& f = g.frame;
    const SInt32 spp = f.info.samplesPerPacket;
    const SInt32 bpf = f.info.bytesPerFrame;
    if (spp <= 0 || bpf <= 0) return;
    // A record that says how many bytes it holds is read by its bytes: its frames may be
    // counted in the caller's packets (the host counts an MP3 packet as one frame of 1152 or
    // 576 samples), and no packet is read past its valid bytes.
    // Read from the front, such a record's last packet may be short: its bytes are the
    // stream's last.
    const SInt32 have = SoundFrameHeldBytes(f);
    const SInt32 total = have < 0    ? f.held->sampleCount / spp
                         : g.fromEnd ? have / bpf
                                     : (have + bpf - 1) / bpf;
    SInt32 packets = total;
    while (packets > 0) {
        const UInt8* packet = f.held->buffer;
        const SInt32 left = SoundFrameHeldBytes(f);
        const SInt32 size = left >= 0 && !g.fromEnd ? std::min(left, bpf) : bpf;
        if (g.fromEnd) {
            packet += static_cast<size_t>(packets - 1) * bpf;
        } else {
            f.held->buffer += size;
        }
        SoundFrameConsumeBytes(f, static_cast<size_t>(size));
        f.held->sampleCount = std::max<SInt32>(f.held->sampleCount - spp, 0);
        --packets;
        SInt32 fed = FillBuffer(g, packet, size);
        while (*produced + g.sampleBytes * spp <= OutputBytes(g)) {
            int written = 0;
            const VYStatus status = DecodeOne(g, produced, &written);
            if (IsError(status)) break;
            const bool unfed = fed < size;
            if (written > 0) {
                if (unfed && g.decoder->GetInputLeft() < g.decoder->GetStreamInfo().frameLengthBits / 8) {
                    const SInt32 more = FillBuffer(g, packet + fed, size - fed);
                    fed += more;
                }
                continue;
            }
            if (status == kMpgaSyncNeedData || status == kMpgaSyncSearched) {
                if (!unfed) break;
            } else if (status == kMpgaSyncEof) {
                break;
            }
            if (!unfed) {
                if (!IsWarning(status)) break;
                continue;
            }
            const SInt32 more = FillBuffer(g, packet + fed, size - fed);
            if (more == 0) break;  // a feed that takes nothing ends the pull
            fed += more;
        }
        if (*produced > 0) break;
    }
}

bool LeftInHeld(const Mp3DecompGlobals& g, bool* byteMode) {
    const SoundComponentData* held = g.frame.held;
    const SInt32 bytes = SoundDataBufferSize(held);
    *byteMode = bytes >= 0 && g.frame.info.compressionID == -2;
    // Packets are read whole from the end; from the front the last one may be short.
    if (bytes >= 0)
        return *byteMode || !g.fromEnd ? bytes > 0 : bytes >= std::max<SInt32>(g.frame.info.bytesPerFrame, 1);
    return held->sampleCount > 0;
}

VYStatus Fetch(Mp3DecompGlobals& g) {
    SoundComponentData* got = nullptr;
    if (!g.frame.source) return kErrParam;
    if (VYStatus err = SoundComponentGetSourceData(g.frame.source, &got))
        return static_cast<VYStatus>(err);
    if (!got) return kErrParam;
    g.frame.held = got;
    return kErrNone;
}

// The source's end: what the decoder still holds comes out first (a frame waits for the
// header after it until the input is marked ended). False when nothing is left.
bool Drain(Mp3DecompGlobals& g, SInt32* produced) {
    if (g.decoder->GetInputLeft() <= 0) return false;
    if (!g.endOfInput) g.decoder->SetInputEof();
    g.endOfInput = true;
    int written = 0;
    while (OutputBytes(g) - *produced >= FrameBytes(g)) {
        const VYStatus status = DecodeOne(g, produced, &written);
        if (written == 0 && (IsError(status) || status == kMpgaSyncEof)) break;
    }
    return *produced > 0;
}

VYStatus DecompGetSourceData(Mp3DecompGlobals* g, SoundComponentDataPtr* out) {
    if (!out) return kErrParam;
    SoundComponentFrame& f = g->frame;
    if (!f.held) {
        if (VYStatus err = Fetch(*g)) return err;
        // A source's end record may say nothing of the stream: the output keeps what it was.
        if (f.held->numChannels > 0 && f.held->sampleRate != 0) {
            f.output.sampleRate = f.held->sampleRate;
            f.output.numChannels = f.held->numChannels;
        }
        f.output.flags = f.held->flags & ~kExtendedSoundData;
        g->fromEnd = (f.held->flags & kSoundDataFromEnd) != 0;
        if (!g->haveParams && !TakeStreamParams(*g, f.held)) {
            f.info = DerivedInfo(*g);
            g->packetLimit = 1;
            return kErrParam;
        }
        f.info = DerivedInfo(*g);
        g->packetLimit = 1;
    }
    // Records are taken until one yields samples: a record of sampleCount 0 would tell the
    // caller that the source has ended.
    SInt32 produced = 0;
    for (;;) {
        bool byteMode = false;
        if (!LeftInHeld(*g, &byteMode)) {
            if (VYStatus err = Fetch(*g)) return err;
            if (!LeftInHeld(*g, &byteMode)) {
                SoundComponentData* end = f.held;
                f.held = nullptr;
                if (Drain(*g, &produced)) break;
                *out = end;
                return kErrNone;
            }
        }
        SoundComponentData* held = f.held;
        if (held->format == f.output.format || held->buffer == nullptr) {
            f.held = nullptr;
            *out = held;
            return kErrNone;
        }
        const SInt32 bytesBefore = SoundFrameHeldBytes(f);
        const SInt32 countBefore = held->sampleCount;
        if (byteMode) {
            DecodeBytes(*g, &produced);
        } else {
            DecodePackets(*g, &produced);
        }
        if (produced > 0) break;
        // Nothing decoded: the next record is fetched once this one is used up. A record the
        // decoder takes nothing more of (a tail of no whole packet, bytes the input cannot take)
        // is dropped, so that the pull always moves on.
        if (SoundFrameHeldBytes(f) == bytesBefore && held->sampleCount == countBefore) {
            held->sampleCount = 0;
            SoundFrameConsumeBytes(f, static_cast<size_t>(std::max<SInt32>(bytesBefore, 0)));
        }
    }
    f.output.buffer = g->decoded;
    f.output.sampleCount = produced / BytesPerSampleFrame(*g);
    *out = &f.output;
    return kErrNone;
}

constexpr SelectorEntry kDecompSelectors[] = {
    ROW(ComponentRegister, DecompRegister),
    ROW(ComponentVersion, DecompVersion),
    CANDO,
    ROW(ComponentClose, DecompClose),
    ROW(ComponentOpen, DecompOpen),
    ROW(SoundComponentSetSource, DecompSetSource),
    ROW(SoundComponentGetSourceData, DecompGetSourceData),
    ROW(SoundComponentSetOutput, DecompSetOutput),
    ROW(SoundComponentGetInfo, DecompGetInfo),
    ROW(SoundComponentSetInfo, DecompSetInfo),
    ROW(SoundComponentStopSource, DecompStopSource),
    ROW(SoundComponentPlaySourceBuffer, DecompPlaySourceBuffer),
};
constexpr SelectorRange kDecompRanges[] = {{6}, {9}};
constexpr SelectorTable kDecompTable{kDecompSelectors, 5, kDecompRanges};

constexpr ComponentResourceSpec kDecompResources[] = {
    {FourCC("snfo"), 1, kSoundComponentInfoResource, sizeof kSoundComponentInfoResource, true}};

}  // namespace

bool Mp3GapFrame(UInt32 sampleRate, UInt32* header, SInt32* length) {
    struct Row {
        UInt32 rate, header;
        SInt32 length;
    };
    static constexpr Row kRows[] = {
        {44100, 0xFFFA1000, 104}, {48000, 0xFFFA1400, 96}, {32000, 0xFFFA1800, 144},
        {22050, 0xFFF21000, 26},  {24000, 0xFFF21400, 24}, {16000, 0xFFF21800, 36},
        {11025, 0xFFE21000, 52},  {12000, 0xFFE21400, 48}, {8000, 0xFFE21800, 72},
    };
    for (const Row& r : kRows) {
        if (r.rate == sampleRate) {
            *header = r.header;
            *length = r.length;
            return true;
        }
    }
    return false;
}

VYStatus __mp3DecompComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kDecompTable, SoundFrameSource>(params, storage);
}

constinit const ComponentRegistration kMp3DecompressorRegistration{
    {kSoundDecompressorComponentType, kFormatMp3, kVistrelManufacturer,
     kSoundComponentThreadSafe | kComponentWantsRegisterMessage, 0},
    __mp3DecompComponentDispatch,
    "MPEG Layer 3 Decoder",
    "Decodes MPEG audio layer III",
    kMp3DecompressorVersion,
    kDecompResources,
    {},
    "audio/mp3",
};

constinit const ComponentRegistration kMp3InWaveDecompressorRegistration{
    {kSoundDecompressorComponentType, kFormatMp3InWave, kVistrelManufacturer,
     kSoundComponentThreadSafe | kComponentWantsRegisterMessage, 0},
    __mp3DecompComponentDispatch,
    "MPEG Layer 3 Decoder",
    "Decodes MPEG audio layer III in WAVE sound",
    kMp3DecompressorVersion,
    kDecompResources,
    {},
    "audio/mp3",
};
