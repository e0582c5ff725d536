/*
 * Queues interleaved float frames from the caller, cuts them into packets through a derived
 * encoder's hooks and hands the packets out. Initialize checks the formats and must succeed before
 * frames can be appended or packets produced. Appended frames wait in frames_, with framesRead_
 * marking how far encoding has come; encoded packets wait in packets_ until the caller has room.
 * An append of no packets with null data ends the input, after which the short last packet and the
 * encoder's remainder come out. Reset empties the queues and lets input start again in the same
 * format.
 */
#include "host/sound/audio_encoder_base.h"

#include <algorithm>
#include <cstring>

#include "host/sound/channel_layout.h"

namespace {

// Appended frames the queue takes before it asks the caller to wait.
constexpr size_t kQueueFrames = 1 << 16;

}  // namespace

// The encoders' selectors; the rest (Version, Close) are the frame's.
constexpr SelectorEntry kAudioEncoderRows[] = {
    CANDO,
    METHOD(SonorelCodecGetPropertyInfo, &AudioEncoderBase::GetPropertyInfo),
    METHOD(SonorelCodecGetProperty, &AudioEncoderBase::GetProperty),
    METHOD(SonorelCodecSetProperty, &AudioEncoderBase::SetProperty),
    METHOD(SonorelCodecInitialize, &AudioEncoderBase::Initialize),
    METHOD(SonorelCodecUninitialize, &AudioEncoderBase::Uninitialize),
    METHOD(SonorelCodecAppendInputData, &AudioEncoderBase::AppendInputData),
    METHOD(SonorelCodecReset, &AudioEncoderBase::Reset),
    METHOD(SonorelCodecProduceEncodedPackets, &AudioEncoderBase::ProduceEncodedPackets),
};
constexpr SelectorRange kAudioEncoderRanges[] = {{10}};
constexpr SelectorTable kAudioEncoderTable{kAudioEncoderRows, 15, kAudioEncoderRanges};

VYStatus AudioEncoderBase::ComponentEntryDispatch(ComponentParameters* p, AudioEncoderBase* self) {
    return DispatchClassComponent(kAudioEncoderTable, p, self);
}

// GetProperty and SetProperty both go through here first, so an id missing from this switch is
// unknown to them as well, and the size given here is the one they hold the caller to.
VYStatus AudioEncoderBase::GetPropertyInfo(UInt32 id, UInt32* outSize, Boolean* outWritable) {
    UInt32 size = sizeof(UInt32);
    Boolean writable = 0;
    switch (id) {
        case kSonorelCodecPropertyPrimeInfo:
            size = sizeof(SonorelConverterPrimeInfo);
            break;
        case kSonorelCodecPropertyPacketFrameSize:
        case kSonorelCodecPropertyMaximumFramesPerPacket:
        case kSonorelCodecPropertyMaximumPacketByteSize:
        case kSonorelCodecPropertyRequiresPacketDescription:
            break;
        case kSonorelCodecPropertyQuality:
            writable = 1;
            break;
        case kSonorelCodecPropertyCurrentTargetBitRate:
            // An encoder that reports a bit rate of 0 has no such property, neither to read nor to
            // set.
            if (!BitRate()) return kSonorelCodecUnknownPropertyError;
            writable = 1;
            break;
        case kSonorelCodecPropertyMagicCookie:
            size = static_cast<UInt32>(Cookie().size());
            break;
        case kSonorelCodecPropertyAvailableSampleRates:
            // At least one range is counted, to match the catch-all range that GetProperty
            // supplies when the encoder lists no rates.
            size = static_cast<UInt32>(sizeof(SonorelValueRange) * std::max<size_t>(SampleRates().size(), 1));
            break;
        default:
            return kSonorelCodecUnknownPropertyError;
    }
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable;
    return kErrNone;
}

VYStatus AudioEncoderBase::GetProperty(UInt32 id, UInt32* ioSize, void* value) {
    UInt32 size = 0;
    if (VYStatus err = GetPropertyInfo(id, &size, nullptr)) return err;
    // An empty cookie has size 0, and then a null value is accepted.
    if (!ioSize || (size && !value)) return kErrParam;
    if (*ioSize < size) return kSonorelCodecBadPropertySizeError;
    switch (id) {
        case kSonorelCodecPropertyPrimeInfo: {
            const SonorelConverterPrimeInfo prime = PrimeInfo();
            std::memcpy(value, &prime, sizeof prime);
            break;
        }
        case kSonorelCodecPropertyMagicCookie: {
            // The room was checked against an earlier call of Cookie(), so an encoder must return
            // the same length both times.
            const std::vector<uint8_t> cookie = Cookie();
            if (!cookie.empty()) std::memcpy(value, cookie.data(), cookie.size());
            break;
        }
        case kSonorelCodecPropertyAvailableSampleRates: {
            std::vector<SonorelValueRange> rates = SampleRates();
            if (rates.empty()) rates.push_back({1.0, 4294967295.0});  // any rate a description carries
            std::memcpy(value, rates.data(), rates.size() * sizeof(SonorelValueRange));
            break;
        }
        default: {
            UInt32 v = 0;
            if (id == kSonorelCodecPropertyPacketFrameSize || id == kSonorelCodecPropertyMaximumFramesPerPacket)
                v = FramesPerPacket();
            if (id == kSonorelCodecPropertyMaximumPacketByteSize) v = MaximumPacketBytes();
            if (id == kSonorelCodecPropertyQuality) v = quality_;
            if (id == kSonorelCodecPropertyCurrentTargetBitRate) v = BitRate();
            if (id == kSonorelCodecPropertyRequiresPacketDescription) v = VariablePackets();
            std::memcpy(value, &v, sizeof v);
        }
    }
    *ioSize = size;
    return kErrNone;
}

VYStatus AudioEncoderBase::SetProperty(UInt32 id, UInt32 size, const void* value) {
    UInt32 need = 0;
    Boolean writable = 0;
    if (VYStatus err = GetPropertyInfo(id, &need, &writable)) return err;
    if (!writable) return kErrPropertyReadOnly;
    if (!value) return kErrParam;
    // Both writable properties are a UInt32, so this check also makes the four-byte read below
    // fit.
    if (size != need) return kSonorelCodecBadPropertySizeError;
    UInt32 v;
    std::memcpy(&v, value, sizeof v);
    if (id == kSonorelCodecPropertyCurrentTargetBitRate) return SetBitRate(v);
    // Quality is capped, so 200 is kept as 127. It is stored before the encoder hears of it, and
    // stays stored if QualityChanged returns an error.
    quality_ = std::min<UInt32>(v, 0x7F);
    return QualityChanged();
}

VYStatus AudioEncoderBase::Initialize(const AudioStreamBasicDescription* input,
                                             const AudioStreamBasicDescription* output, const void* cookie,
                                             UInt32 cookieSize) {
    if (!input || !output || (cookieSize && !cookie)) return kErrParam;
    // A second Initialize needs an Uninitialize before it.
    if (initialized_) return kSonorelCodecStateError;
    const UInt32 ch = output->mChannelsPerFrame;
    if (ch == 0 || ch > kMaxAudioChannels || !(output->mSampleRate > 0))
        return kSonorelCodecUnsupportedFormatError;
    // The input has to be interleaved canonical float of the output's own rate and channel count,
    // since nothing here converts rates or mixes channels.
    if (input->mFormatID != kSonorelFormatLinearPCM || input->mFormatFlags != kSonorelFormatFlagsCanonical ||
        input->mBitsPerChannel != 32 || input->mChannelsPerFrame != ch || input->mBytesPerFrame != 4 * ch ||
        input->mSampleRate != output->mSampleRate)
        return kSonorelCodecUnsupportedFormatError;
    // The output format is stored only once Setup has succeeded, so Setup must read it from its
    // argument. A failure leaves the encoder uninitialized.
    if (VYStatus err = Setup(*output)) return err;
    output_ = *output;
    frames_.clear();
    framesRead_ = 0;
    inputEnded_ = false;
    finished_ = false;
    packets_.clear();
    initialized_ = true;
    return kErrNone;
}

VYStatus AudioEncoderBase::Uninitialize() {
    initialized_ = false;
    frames_.clear();
    framesRead_ = 0;
    inputEnded_ = false;
    finished_ = false;
    packets_.clear();
    return kErrNone;
}

VYStatus AudioEncoderBase::Reset() {
    if (!initialized_) return kErrNone;
    frames_.clear();
    framesRead_ = 0;
    inputEnded_ = false;
    finished_ = false;
    packets_.clear();
    ResetEncoder();
    return kErrNone;
}

VYStatus AudioEncoderBase::AppendInputData(const void* data, UInt32* ioBytes, UInt32* ioPackets,
                                                  const SonorelStreamPacketDescription* descriptions) {
    if (!ioBytes || !ioPackets) return kErrParam;
    if (!initialized_) return kSonorelCodecStateError;
    // Null data marks the end of the input, while no packets with non-null data changes nothing.
    if (*ioPackets == 0) {
        if (!data) inputEnded_ = true;
        *ioBytes = 0;
        return kErrNone;
    }
    // A PCM packet is one frame of fixed size, so descriptions are refused. After the end was
    // marked, input is refused until a Reset or a new initialization.
    if (!data || descriptions || inputEnded_) return kErrParam;
    const UInt32 ch = Channels();
    const size_t queued = frames_.size() / ch - framesRead_;
    // Drops the consumed front once it makes up half the queue or more, so no more is moved than
    // is dropped: of 1000 frames with 600 read, 400 move. The count in `queued` stays right, as
    // both of its terms shrink alike.
    if (framesRead_ && framesRead_ * ch >= frames_.size() / 2) {
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<ptrdiff_t>(framesRead_ * ch));
        framesRead_ = 0;
    }
    const size_t room = queued < kQueueFrames ? kQueueFrames - queued : 0;
    // Takes what the packet count, the bytes and the room allow, and reports it back. With 63000
    // stereo frames queued, an offer of 4096 is cut to 2536 frames, or 20288 bytes. A full queue
    // takes 0 and still returns no error.
    const UInt32 n = static_cast<UInt32>(std::min<size_t>({*ioPackets, *ioBytes / (4 * ch), room}));
    const auto* f = static_cast<const float*>(data);
    frames_.insert(frames_.end(), f, f + static_cast<size_t>(n) * ch);
    *ioPackets = n;
    *ioBytes = n * 4 * ch;
    return kErrNone;
}

// Copies the bytes, so the encoder may reuse its buffer at once. One Encode may lead to no packet
// or to several; the queue evens that out.
void AudioEncoderBase::Emit(const uint8_t* bytes, UInt32 size, UInt32 frames) {
    packets_.push_back({std::vector<uint8_t>(bytes, bytes + size), frames});
}

VYStatus AudioEncoderBase::ProduceEncodedPackets(void* output, UInt32* ioBytes, UInt32* ioPackets,
                                                        SonorelStreamPacketDescription* descriptions,
                                                        UInt32* outStatus) {
    if (!ioBytes || !ioPackets || !outStatus || (*ioBytes && !output)) return kErrParam;
    *outStatus = kSonorelCodecProduceOutputPacketFailure;
    if (!initialized_) return kSonorelCodecStateError;
    const UInt32 ch = Channels();
    const UInt32 perPacket = FramesPerPacket();
    auto* out = static_cast<uint8_t*>(output);
    const UInt32 wanted = *ioPackets;
    UInt32 written = 0, packets = 0;
    bool full = false;
    VYStatus err = kErrNone;
    // Each pass takes one step: hand out a waiting packet, encode a run of whole packets, encode a
    // single one, or finish. Waiting packets go first, which keeps the output in order.
    while (packets < wanted) {
        if (!packets_.empty()) {
            const Packet& p = packets_.front();
            // A packet that does not fit stays at the front of the queue for the next call.
            if (p.bytes.size() > *ioBytes - written) {
                full = true;
                break;
            }
            if (!p.bytes.empty()) std::memcpy(out + written, p.bytes.data(), p.bytes.size());
            // A frame count of 0 stands for the usual packet length; a shorter or longer packet
            // states its own.
            if (descriptions)
                descriptions[packets] = {static_cast<SInt64>(written), p.frames == perPacket ? 0 : p.frames,
                                         static_cast<UInt32>(p.bytes.size())};
            written += static_cast<UInt32>(p.bytes.size());
            ++packets;
            packets_.pop_front();
            continue;
        }
        const size_t queued = frames_.size() / ch - framesRead_;
        const UInt32 largest = MaximumPacketBytes();
        // The direct path writes straight to the caller's buffer and fills no descriptions, so it
        // is taken only when none are wanted and packets have a fixed size. The test of `largest`
        // also guards the division below.
        if (!descriptions && !VariablePackets() && queued >= perPacket && largest) {
            // With 10 packets wanted, 5000 frames queued at 1024 a packet and 1500 bytes left at
            // 400 a packet, the limits are 10, 4 and 3, so n is 3.
            const UInt32 n = static_cast<UInt32>(
                std::min<size_t>({wanted - packets, queued / perPacket, (*ioBytes - written) / largest}));
            if (n == 0) {
                full = true;
                break;
            }
            // On success each packet must fill exactly `largest` bytes, as `written` moves by that
            // much. On false nothing is counted, and the same frames go to Encode below.
            if (EncodeWhole(frames_.data() + framesRead_ * ch, n, out + written)) {
                framesRead_ += static_cast<size_t>(n) * perPacket;
                written += n * largest;
                packets += n;
                continue;
            }
        }
        const UInt32 count = static_cast<UInt32>(std::min<size_t>(queued, perPacket));
        // A partial packet waits for more frames unless the input has ended: 300 frames of 1024
        // are encoded only then.
        if (count && (count == perPacket || inputEnded_)) {
            err = Encode(frames_.data() + framesRead_ * ch, count);
            // Moves on even when Encode fails, so a later call does not meet the same frames
            // again.
            framesRead_ += count;
            if (err) break;
            continue;
        }
        if (inputEnded_ && !finished_) {
            // Set before the call so that Finish runs once, even if it fails.
            finished_ = true;
            err = Finish();
            if (err) break;
            continue;
        }
        break;
    }
    *ioBytes = written;
    *ioPackets = packets;
    // The counts already report the packets written before the error, and the status keeps the
    // failure value set at the start.
    if (err) return err;
    // If the last wanted packet goes out before Finish has run, this is still false and the status
    // is success; the next call then finishes and reports the end, perhaps with no packets.
    const bool done = inputEnded_ && finished_ && packets_.empty();
    *outStatus = full || (packets == wanted && !done) ? kSonorelCodecProduceOutputPacketSuccess
                 : done                                ? kSonorelCodecProduceOutputPacketAtEOF
                                                       : kSonorelCodecProduceOutputPacketNeedsMoreInputData;
    return kErrNone;
}
