/*
 * Runs the shared part of a packet audio decoder: compressed packets are queued as bytes, then
 * turned into one plane of 32-bit floats per channel. Initialize must succeed before input is
 * appended or output produced. AppendInputData copies packets into the byte queue, and
 * ProduceOutputPackets hands them to DecodeWhole or DecodePacket, keeping frames that do not fit
 * in decoded_ for the next call. A null append of zero packets marks the end, after which Drain
 * runs once. Reset empties the queues but keeps the format, while Uninitialize also calls
 * Teardown.
 */
#include "host/sound/audio_decoder_base.h"

#include <algorithm>
#include <cstring>

#include "host/sound/channel_layout.h"

namespace {

// Appended input the queue takes before it asks the caller to wait.
constexpr size_t kQueueBytes = 1 << 20;

}  // namespace

// The decoders' selectors; the rest (Version, Close) are the frame's.
constexpr SelectorEntry kAudioDecoderRows[] = {
    CANDO,
    METHOD(SonorelCodecGetPropertyInfo, &AudioDecoderBase::GetPropertyInfo),
    METHOD(SonorelCodecGetProperty, &AudioDecoderBase::GetProperty),
    METHOD(SonorelCodecSetProperty, &AudioDecoderBase::SetProperty),
    METHOD(SonorelCodecInitialize, &AudioDecoderBase::Initialize),
    METHOD(SonorelCodecUninitialize, &AudioDecoderBase::Uninitialize),
    METHOD(SonorelCodecAppendInputData, &AudioDecoderBase::AppendInputData),
    METHOD(SonorelCodecProduceOutputPackets, &AudioDecoderBase::ProduceOutputPackets),
    METHOD(SonorelCodecReset, &AudioDecoderBase::Reset),
};
constexpr SelectorRange kAudioDecoderRanges[] = {{9}};
constexpr SelectorTable kAudioDecoderTable{kAudioDecoderRows, 15, kAudioDecoderRanges};

VYStatus AudioDecoderBase::ComponentEntryDispatch(ComponentParameters* p, AudioDecoderBase* self) {
    return DispatchClassComponent(kAudioDecoderTable, p, self);
}

// Also the gate for GetProperty and SetProperty, which call it first to reject unknown ids and
// learn the size and writability. A new property therefore has to be added here before either of
// them can reach it. Both out pointers may be null.
VYStatus AudioDecoderBase::GetPropertyInfo(UInt32 id, UInt32* outSize, Boolean* outWritable) {
    UInt32 size = sizeof(UInt32);
    Boolean writable = 0;
    switch (id) {
        case kSonorelCodecPropertyPrimeInfo:
            size = sizeof(SonorelConverterPrimeInfo);
            break;
        case kSonorelCodecPropertyRequiresPacketDescription:
        case kSonorelCodecPropertyMaximumFramesPerPacket:
            break;
        case kSonorelCodecPropertyAC3PassThrough:
            writable = 1;
            break;
        default:
            return kSonorelCodecUnknownPropertyError;
    }
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable;
    return kErrNone;
}

VYStatus AudioDecoderBase::GetProperty(UInt32 id, UInt32* ioSize, void* value) {
    UInt32 size = 0;
    if (VYStatus err = GetPropertyInfo(id, &size, nullptr)) return err;
    if (!ioSize || !value) return kErrParam;
    // A larger buffer is accepted and *ioSize is cut to the bytes written; SetProperty instead
    // insists on the exact size.
    if (*ioSize < size) return kSonorelCodecBadPropertySizeError;
    if (id == kSonorelCodecPropertyPrimeInfo) {
        const SonorelConverterPrimeInfo prime = PrimeInfo();
        std::memcpy(value, &prime, sizeof prime);
    } else {
        UInt32 v = 0;
        // Reads 1 when the input format leaves the bytes or the frames per packet at zero, since
        // packets then vary and can't be located by size alone.
        if (id == kSonorelCodecPropertyRequiresPacketDescription)
            v = input_.mBytesPerPacket == 0 || input_.mFramesPerPacket == 0;
        if (id == kSonorelCodecPropertyMaximumFramesPerPacket)
            v = input_.mFramesPerPacket ? input_.mFramesPerPacket : WholePacketFrames();
        if (id == kSonorelCodecPropertyAC3PassThrough) v = ac3PassThrough_;
        std::memcpy(value, &v, sizeof v);
    }
    *ioSize = size;
    return kErrNone;
}

VYStatus AudioDecoderBase::SetProperty(UInt32 id, UInt32 size, const void* value) {
    UInt32 need = 0;
    Boolean writable = 0;
    if (VYStatus err = GetPropertyInfo(id, &need, &writable)) return err;
    if (!writable) return kErrPropertyReadOnly;
    if (!value) return kErrParam;
    if (size != need) return kSonorelCodecBadPropertySizeError;
    // The id needs no second test: GetPropertyInfo reports just one property as writable, so
    // reaching this line means it is that one.
    std::memcpy(&ac3PassThrough_, value, sizeof ac3PassThrough_);
    return kErrNone;
}

VYStatus AudioDecoderBase::Initialize(const AudioStreamBasicDescription* input,
                                             const AudioStreamBasicDescription* output, const void* cookie,
                                             UInt32 cookieSize) {
    if (!input || !output || (cookieSize && !cookie)) return kErrParam;
    if (initialized_) return kSonorelCodecStateError;
    const UInt32 ch = input->mChannelsPerFrame;
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones. The channel limit also bounds the fixed plane arrays in ProduceOutputPackets.
    if (ch == 0 || ch > kMaxAudioChannels || !(input->mSampleRate > 0))
        return kSonorelCodecUnsupportedFormatError;
    // The output must match the input's rate and channel count, because nothing here mixes or
    // resamples. The 4 bytes per frame are one float, as each channel has its own buffer.
    if (output->mFormatID != kSonorelFormatLinearPCM ||
        output->mFormatFlags != kSonorelFormatFlagsCanonicalNonInterleaved || output->mBitsPerChannel != 32 ||
        output->mBytesPerFrame != 4 || output->mChannelsPerFrame != ch ||
        output->mSampleRate != input->mSampleRate)
        return kSonorelCodecUnsupportedFormatError;
    // Setup runs before any member is assigned, so a refused format leaves the decoder
    // uninitialized and Initialize can be tried again. It has to work from its arguments, as
    // input_ is not yet updated.
    if (VYStatus err = Setup(*input, static_cast<const uint8_t*>(cookie), cookieSize)) return err;
    input_ = *input;
    output_ = *output;
    // One empty plane per channel. ProduceOutputPackets reads decoded_[0] for the pending count,
    // which relies on the channel count being at least 1.
    decoded_.assign(ch, {});
    ClearQueues();
    initialized_ = true;
    return kErrNone;
}

// Can be called repeatedly: Teardown runs only if Initialize had succeeded.
VYStatus AudioDecoderBase::Uninitialize() {
    if (initialized_) Teardown();
    initialized_ = false;
    ClearQueues();
    return kErrNone;
}

// Empties the planes but keeps their number, so decoding can go on after a Reset. Clearing
// inputEnded_ is what lets input be appended again after the end was signalled.
void AudioDecoderBase::ClearQueues() {
    bytes_.clear();
    bytesRead_ = 0;
    packets_.clear();
    packetsRead_ = 0;
    for (auto& plane : decoded_)
        plane.clear();
    decodedRead_ = 0;
    inputEnded_ = false;
    drained_ = false;
}

VYStatus AudioDecoderBase::Reset() {
    if (!initialized_) return kErrNone;
    ClearQueues();
    ResetDecoder();
    return kErrNone;
}

VYStatus AudioDecoderBase::AppendInputData(const void* data, UInt32* ioBytes, UInt32* ioPackets,
                                                  const SonorelStreamPacketDescription* descriptions) {
    if (!ioBytes || !ioPackets) return kErrParam;
    if (!initialized_) return kSonorelCodecStateError;
    if (*ioPackets == 0) {
        if (!data) inputEnded_ = true;  // the end of the input
        *ioBytes = 0;
        return kErrNone;
    }
    // Once the end is signalled, more packets are refused until the queues are cleared.
    if (!data || inputEnded_) return kErrParam;
    // Packets already handed out are forgotten before new ones come in.
    if (packetsRead_ == packets_.size()) {
        bytes_.clear();
        bytesRead_ = 0;
        packets_.clear();
        packetsRead_ = 0;
    } else if (bytesRead_ >= kQueueBytes / 2) {
        // Dropping the read prefix moves the remaining bytes, so it waits until half the queue
        // limit has been consumed. Offsets shift by the same amount: with 600000 bytes read, a
        // packet at 600500 moves to 500.
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(bytesRead_));
        packets_.erase(packets_.begin(), packets_.begin() + static_cast<ptrdiff_t>(packetsRead_));
        for (QueuedPacket& q : packets_)
            q.offset -= bytesRead_;
        bytesRead_ = 0;
        packetsRead_ = 0;
    }
    const size_t room = QueuedBytes() < kQueueBytes ? kQueueBytes - QueuedBytes() : 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    UInt32 taken = 0;
    size_t takenBytes = 0;
    if (!descriptions) {
        const UInt32 size = input_.mBytesPerPacket;
        if (size == 0) return kErrParam;  // packets of varying size need descriptions
        // Only whole packets count: 1000 bytes at 300 per packet give at most 3, and *ioBytes then
        // returns 900.
        const UInt32 available = std::min(*ioPackets, *ioBytes / size);
        UInt32 n = std::min<UInt32>(available, static_cast<UInt32>(room / size));
        // A packet bigger than the whole queue limit would never find room, so one is let in when
        // nothing is waiting.
        if (n == 0 && available && packetsRead_ == packets_.size()) n = 1;
        const size_t start = bytes_.size();
        bytes_.insert(bytes_.end(), bytes, bytes + static_cast<size_t>(n) * size);
        for (UInt32 i = 0; i < n; ++i)
            packets_.push_back({start + static_cast<size_t>(i) * size, size});
        taken = n;
        takenBytes = static_cast<size_t>(n) * size;
    } else {
        size_t queued = 0;
        for (UInt32 i = 0; i < *ioPackets; ++i) {
            const SonorelStreamPacketDescription& d = descriptions[i];
            // The size is compared with what remains after the offset, which avoids a sum that
            // could overflow. With 1000 bytes, offset 900 and size 200 fail because only 100
            // remain.
            if (d.mStartOffset < 0 || static_cast<UInt64>(d.mStartOffset) > *ioBytes ||
                d.mDataByteSize > *ioBytes - static_cast<UInt64>(d.mStartOffset))
                return taken ? kErrNone : kErrParam;
            if (taken && queued + d.mDataByteSize > room) break;
            const size_t start = bytes_.size();
            bytes_.insert(bytes_.end(), bytes + d.mStartOffset, bytes + d.mStartOffset + d.mDataByteSize);
            packets_.push_back({start, d.mDataByteSize});
            queued += d.mDataByteSize;
            // Descriptions may leave gaps or be out of order, so the bytes consumed run to the
            // furthest packet end. Packets of 100 bytes at 0 and 50 at 104 give 154.
            takenBytes = std::max<size_t>(takenBytes, static_cast<size_t>(d.mStartOffset) + d.mDataByteSize);
            ++taken;
        }
    }
    *ioPackets = taken;
    *ioBytes = static_cast<UInt32>(takenBytes);
    return kErrNone;
}

VYStatus AudioDecoderBase::ProduceOutputPackets(AudioBufferList* output, UInt32* ioFrames,
                                                       UInt32* outStatus) {
    if (!output || !ioFrames || !outStatus) return kErrParam;
    *outStatus = kSonorelCodecProduceOutputPacketFailure;
    if (!initialized_) return kSonorelCodecStateError;
    const UInt32 ch = Channels();
    if (output->mNumberBuffers != ch) return kErrParam;
    UInt32 frames = *ioFrames;
    float* planes[kMaxAudioChannels];
    for (UInt32 c = 0; c < ch; ++c) {
        if (!output->mBuffers[c].mData) return kErrParam;
        // The smallest buffer limits the whole call: 4096 bytes hold 1024 floats. Since
        // mDataByteSize is overwritten with the size produced, the caller must restore the
        // capacity before calling again.
        frames = std::min(frames, output->mBuffers[c].mDataByteSize / static_cast<UInt32>(sizeof(float)));
        planes[c] = static_cast<float*>(output->mBuffers[c].mData);
    }
    UInt32 written = 0;
    VYStatus err = kErrNone;
    UInt32 status = kSonorelCodecProduceOutputPacketSuccess;
    for (;;) {
        // Frames left from an earlier packet go out first, which keeps the output in order. Past
        // the full-output check below, decoded_ is empty, so later packets can be written straight
        // to the output.
        const size_t pending = decoded_[0].size() - decodedRead_;
        if (pending) {
            const size_t n = std::min<size_t>(pending, frames - written);
            for (UInt32 c = 0; c < ch; ++c)
                std::memcpy(planes[c] + written, decoded_[c].data() + decodedRead_, n * sizeof(float));
            written += static_cast<UInt32>(n);
            decodedRead_ += n;
            if (decodedRead_ == decoded_[0].size()) {
                for (auto& plane : decoded_)
                    plane.clear();
                decodedRead_ = 0;
            }
        }
        if (written == frames) break;
        const size_t queued = packets_.size() - packetsRead_;
        const UInt32 whole = WholePacketFrames();
        // Fast path that decodes directly into the caller's planes, taken only if a full packet
        // fits. With 4096 frames asked, 500 written and 1024 per packet, up to 3 packets go at
        // once; the remainder goes through decoded_.
        if (queued && whole && frames - written >= whole &&
            packets_[packetsRead_].size == input_.mBytesPerPacket) {
            UInt32 n = static_cast<UInt32>(std::min<size_t>(queued, (frames - written) / whole));
            // The run stops at the first packet of another size. Queued packets lie back to back,
            // so a pointer to the first one covers the run.
            for (UInt32 i = 1; i < n; ++i)
                if (packets_[packetsRead_ + i].size != input_.mBytesPerPacket) {
                    n = i;
                    break;
                }
            float* at[kMaxAudioChannels];
            for (UInt32 c = 0; c < ch; ++c)
                at[c] = planes[c] + written;
            const QueuedPacket& first = packets_[packetsRead_];
            err = DecodeWhole(bytes_.data() + first.offset, n, at);
            packetsRead_ += n;
            bytesRead_ = packetsRead_ < packets_.size() ? packets_[packetsRead_].offset : bytes_.size();
            if (err) break;
            written += n * whole;
            continue;
        }
        if (queued) {
            // The packet is consumed before decoding, so one that fails is not tried again on the
            // next call.
            const QueuedPacket q = packets_[packetsRead_++];
            bytesRead_ = packetsRead_ < packets_.size() ? packets_[packetsRead_].offset : bytes_.size();
            err = DecodePacket(bytes_.data() + q.offset, q.size, decoded_);
            if (err) break;
            continue;
        }
        // Runs only when the queue is empty, and the flag is set first so that even a failing
        // Drain is not repeated. The loop then goes round to copy out whatever it added.
        if (inputEnded_ && !drained_) {
            drained_ = true;
            err = Drain(decoded_);
            if (err) break;
            continue;
        }
        status = inputEnded_ ? kSonorelCodecProduceOutputPacketAtEOF
                             : kSonorelCodecProduceOutputPacketNeedsMoreInputData;
        break;
    }
    // Done on failure too, so frames written before the error still reach the caller.
    for (UInt32 c = 0; c < ch; ++c)
        output->mBuffers[c].mDataByteSize = written * static_cast<UInt32>(sizeof(float));
    *ioFrames = written;
    if (err) {
        // A decoder that failed part way keeps its planes in step.
        const size_t shortest = [&] {
            size_t m = decoded_[0].size();
            for (const auto& plane : decoded_)
                m = std::min(m, plane.size());
            return m;
        }();
        for (auto& plane : decoded_)
            plane.resize(shortest);
        if (decodedRead_ > shortest) decodedRead_ = shortest;
        *outStatus = kSonorelCodecProduceOutputPacketFailure;
        return err;
    }
    *outStatus = status;
    return kErrNone;
}
