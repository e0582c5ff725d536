// The audio channel's processing thread, shared by every audio channel of the process, and its writing:
// idle hands each filled queue node to the grabber as one chunk of movie data, and write-samples drains
// the chain and builds the sound track over the chunks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SeqGrab/audio/channel/sg_audio_channel_internal.h"
#include "SeqGrab/threads/vy_thread.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"

namespace sgaudio {
namespace {

constexpr SInt32 kThreadPriority = 55;
constexpr UInt32 kMaxPiece = 0x100000;

// Under the shared mutex.
VYThread gThread = nullptr;
std::vector<Channel*> gChannels;

struct Held {
    Held() : m(SharedMutex()) { VYMLGrabMutex(m); }
    ~Held() { VYMLReturnMutex(m); }
    VYMLMutex m;
};

SInt32 ProcessingThread(VYThread thread) {
    while (!VYThreadWasKilled(thread, false)) {
        if (VYThreadWaitSignal(thread, 0.0) < 0) break;
        Held held;
        // One pass serves everything that arrived since the last; a failing channel does not stop the others.
        for (Channel* c : gChannels) PullAndProcessOneChannel(c);
    }
    return 0;
}

void SetContextThread(VYSGAudioContext ctx, VYThread thread) {
    if (ctx) VYSGAudioContextSetProperty(ctx, kVYSGAudioContextPropertyClientThread, sizeof thread, &thread);
}

}  // namespace

void* TestSharedThread() {
    Held held;
    return gThread;
}

UInt32 TestListedChannels() {
    Held held;
    return static_cast<UInt32>(gChannels.size());
}

bool OnSharedThread(Channel* c) {
    Held held;
    return std::find(gChannels.begin(), gChannels.end(), c) != gChannels.end();
}

VYStatus InitSharedThread(Channel* c) {
    Held held;
    if (!gThread) {
        VYThread made = nullptr;
        if (VYStatus err = VYThreadCreateWithAbsolutePriority(ProcessingThread, &gChannels, kThreadPriority, &made))
            return err;
        gThread = made;
    }
    if (std::find(gChannels.begin(), gChannels.end(), c) != gChannels.end()) return kErrNone;
    gChannels.push_back(c);
    SetContextThread(c->recordContext, gThread);
    return kErrNone;
}

void GiveThreadToContext(Channel* c) {
    Held held;
    if (gThread && std::find(gChannels.begin(), gChannels.end(), c) != gChannels.end())
        SetContextThread(c->recordContext, gThread);
}

// The channel leaves the thread's list, and with it the other channels of its grabber that are not
// running (one still recording keeps being pulled until it leaves itself). A context no listed channel
// records from is told to wake no one, so it never signals a thread that is gone. The last to leave
// ends the thread; while the caller holds the shared mutex (a device replaced from the device-death
// notice) the thread is kept for the next channel, since ending it would wait for a pass that waits
// for the mutex.
VYStatus KillSharedThread(Channel* c) {
    VYMLMutex m = SharedMutex();
    const bool outer = VYMLMutexIsHeldByCaller(m);
    VYMLGrabMutex(m);
    if (!gThread) {
        VYMLReturnMutex(m);
        return kErrNone;
    }
    std::vector<Channel*> leaving;
    for (auto it = gChannels.begin(); it != gChannels.end();) {
        Channel* other = *it;
        if (other == c || (other->grabber == c->grabber && !Running(other))) {
            leaving.push_back(other);
            it = gChannels.erase(it);
        } else {
            ++it;
        }
    }
    for (Channel* gone : leaving) {
        if (!gone->recordContext) continue;
        bool shared = false;
        for (Channel* stays : gChannels)
            shared |= stays->recordContext && VYDataObjectEqual(stays->recordContext, gone->recordContext);
        if (!shared) SetContextThread(gone->recordContext, nullptr);
    }
    VYThread thread = nullptr;
    if (gChannels.empty() && !outer) {
        thread = gThread;
        gThread = nullptr;
    }
    VYMLReturnMutex(m);
    if (!thread) return kErrNone;
    return VYThreadKill(&thread, nullptr, nullptr);
}

// ---- Writing ------------------------------------------------------------------------

namespace {

BKDataRef TakeChunkDescriptions(Channel* c, int32_t refCon) {
    if (refCon <= 0 || static_cast<size_t>(refCon) > c->chunkDescriptions.size()) return nullptr;
    BKDataRef d = c->chunkDescriptions[static_cast<size_t>(refCon) - 1];
    c->chunkDescriptions[static_cast<size_t>(refCon) - 1] = nullptr;
    return d;
}

}  // namespace

void ReleaseChunkDescriptions(Channel* c) {
    for (BKDataRef d : c->chunkDescriptions) BKRelease(d);
    c->chunkDescriptions.clear();
}

VYStatus Idle(Channel* c) {
    HandleDeadDevices(c);
    if (!(c->usage & 1) || !(c->recording.load() || c->flushing.load()) || !c->nodes) return kErrNone;
    const AudioStreamBasicDescription& out = c->outputFormat;
    for (;;) {
        QueueNode* node = c->writeNode.load(std::memory_order_acquire);
        const bool isFill = node == c->fillNode.load(std::memory_order_acquire);
        if ((isFill && !c->flushing.load()) || node->usedBytes == 0) break;
        AudioBufferList list{1, {{out.mChannelsPerFrame, node->usedBytes, node->data}}};
        // The plain files take constant-bit-rate packets as they are.
        if (out.mBytesPerPacket) {
            if (c->nativeFile && c->nativeFile->file)
                if (VYStatus err = VYSGAudioContextWritePackets(c->nativeFile, node->packets, &list)) return err;
            if ((c->debugDumpBits & kDumpDequeue) && c->debugFiles[4])
                if (VYStatus err = VYSGAudioContextWritePackets(c->debugFiles[4], node->packets, &list)) return err;
        }
        // The grabber hands a chunk's 32-bit reference constant back with its frame reference: it names
        // the chunk's copy of the packet descriptions in the channel's table.
        int32_t refCon = 0;
        if (node->packetDescriptions) {
            BKDataRef copy = BKDataCreateCopy(nullptr, node->packetDescriptions);
            if (!copy) return kErrMemFull;
            c->chunkDescriptions.push_back(copy);
            refCon = static_cast<int32_t>(c->chunkDescriptions.size());
        }
        wide offset{};
        SGOutput output = nullptr;  // the channel's own
        const auto time = static_cast<TimeValue>(static_cast<UInt32>(out.mFramesPerPacket * c->writtenPackets));
        const VYStatus err =
            StatusOf(SGAddExtendedMovieData(c->grabber, c->target, reinterpret_cast<Ptr>(node->data),
                                            static_cast<int32_t>(node->usedBytes), &offset, refCon, time, 0, &output));
        if (err) {
            if (refCon) BKRelease(TakeChunkDescriptions(c, refCon));
            return err;
        }
        c->writtenBytes += node->usedBytes;
        c->writtenPackets += node->packets;
        c->nodesWritten.fetch_add(1);
        if (isFill) {
            // Flushing: the fill node is written and emptied, and the queue ends there.
            node->usedBytes = node->packets = 0;
            break;
        }
        c->writeNode.store(node->next, std::memory_order_release);
    }
    return kErrNone;
}

std::vector<STSampleReference> ConstantBitRateReferences(int64_t offset, UInt32 size,
                                                         const AudioStreamBasicDescription& out) {
    // Pieces of at most 1 MiB, each the remaining size halved until it fits, cut to whole packets.
    std::vector<STSampleReference> refs;
    const UInt32 bpp = out.mBytesPerPacket;
    const UInt32 fpp = std::max<UInt32>(out.mFramesPerPacket, 1);
    for (UInt32 remaining = size; remaining;) {
        UInt32 piece = remaining;
        while (piece > kMaxPiece) piece /= 2;
        if (bpp && piece >= bpp) piece -= piece % bpp;
        if (piece == 0) break;
        if (bpp == 0)
            refs.push_back({offset, piece, static_cast<int32_t>(fpp), 1, 0});
        else
            refs.push_back({offset, piece, 1, piece / bpp * fpp, 0});
        offset += piece;
        remaining -= piece;
    }
    return refs;
}

std::vector<STSampleReference> PacketReferences(int64_t offset, UInt32 chunkSize,
                                                const std::vector<SonorelStreamPacketDescription>& packets,
                                                UInt32 framesPerPacket) {
    // One reference a packet; a packet of no bytes adds a sample to the one before. A description
    // reaching outside the chunk is passed over.
    std::vector<STSampleReference> refs;
    const auto fpp = static_cast<int32_t>(std::max<UInt32>(framesPerPacket, 1));
    for (const SonorelStreamPacketDescription& p : packets) {
        if (p.mDataByteSize == 0) {
            if (!refs.empty()) ++refs.back().numberOfSamples;
            continue;
        }
        if (p.mStartOffset < 0 || static_cast<UInt64>(p.mStartOffset) + p.mDataByteSize > chunkSize) continue;
        refs.push_back({offset + p.mStartOffset, p.mDataByteSize, fpp, 1, 0});
    }
    return refs;
}

namespace {

std::vector<UInt8> ToRecords(const std::vector<STSampleReference>& refs) {
    std::vector<UInt8> records(refs.size() * kSTSampleReference64Size);
    for (size_t i = 0; i < refs.size(); ++i) STStoreSampleReference64(records.data(), i, refs[i]);
    return records;
}

VYStatus AddChunk(Channel* c, Media media, Handle description, const SGExtendedFrameInfo& info, BKDataRef packets) {
    const AudioStreamBasicDescription& out = c->outputFormat;
    const int64_t base = (static_cast<int64_t>(info.frameOffset.hi) << 32) | info.frameOffset.lo;
    const UInt32 size = static_cast<UInt32>(std::max(info.frameSize, 0));
    TimeValue64 at = 0;
    if (!packets) {
        for (const STSampleReference& r : ConstantBitRateReferences(base, size, out))
            if (VYStatus err = AddMediaSampleReferences64(media, description, 1, ToRecords({r}).data(), &at)) return err;
        return kErrNone;
    }
    const BKIndex n = BKDataGetLength(packets) / static_cast<BKIndex>(sizeof(SonorelStreamPacketDescription));
    std::vector<SonorelStreamPacketDescription> list(static_cast<size_t>(n));
    if (n) std::memcpy(list.data(), BKDataGetBytePtr(packets), list.size() * sizeof list[0]);
    const std::vector<STSampleReference> refs = PacketReferences(base, size, list, out.mFramesPerPacket);
    if (refs.empty()) return kErrNone;
    return AddMediaSampleReferences64(media, description, static_cast<SInt32>(refs.size()), ToRecords(refs).data(), &at);
}

}  // namespace

namespace {

constexpr const char* kMetaDataKeyPrefix = "com.brannick.vistrel.barg.audi.";

void AddItem(VYMetaDataRef md, const char* name, const void* value, size_t size, UInt32 dataType) {
    const std::string key = std::string(kMetaDataKeyPrefix) + name;
    VYMetaDataAddItem(md, kVYMetaDataStorageFormatMdta, kVYMetaDataKeyFormatMdta, key.data(), key.size(), value, size,
                      dataType, nullptr);
}

// A text attribute as UTF-8 ('?' for what does not convert), at most 2,048 bytes; empty: not added.
void AddTextItem(VYMetaDataRef md, const char* name, BKDictionaryRef attributes, OSType attribute) {
    auto text = static_cast<BKStringRef>(VYSGAudioAttributeGetValue(attributes, attribute));
    if (!text || BKGetTypeID(text) != BKStringGetTypeID()) return;
    UInt8 bytes[2048];
    BKIndex used = 0;
    BKStringGetBytes(text, BKRange{0, BKStringGetLength(text)}, kBKStringEncodingUTF8, '?', false, bytes, sizeof bytes,
                     &used);
    if (used > 0) AddItem(md, name, bytes, static_cast<size_t>(used), kVYMetaDataTypeUTF8);
}

}  // namespace

// The record device's identity and configuration as the track's metadata; nothing here fails the write.
void AddRecordDeviceMetaData(Channel* c, Track track) {
    VYMetaDataRef md = nullptr;
    if (VYCopyTrackMetaData(track, &md) != kErrNone || !md) return;
    BKDictionaryRef attributes = nullptr;
    if (c->recordContext &&
        VYSGAudioContextCopyDeviceAttributes(c->recordContext, &attributes, kVYSGAttrUID | kVYSGAttrName) == kErrNone &&
        attributes) {
        AddTextItem(md, "RecordDeviceModel", attributes, kVYSGAttrKeyModelUID);
        AddTextItem(md, "RecordDeviceUID", attributes, kVYSGAttrKeyUID);
        AddTextItem(md, "RecordDeviceName", attributes, kVYSGAttrKeyName);
    }
    BKRelease(attributes);
    UInt32 input = 0;
    ByteCount used = 0;
    if (GetProperty(c, kSGAudioPropClassRecordDevice, FourCC("inpt"), sizeof input, &input, &used) == kErrNone &&
        used == sizeof input) {
        UInt8 be[4];
        StoreBE32(be, input);
        AddItem(md, "RecordDeviceInputSelection", be, sizeof be, kVYMetaDataTypeUnsignedIntegerBE);
    }
    // The format and the map as the channel keeps them, the layout as the device answers it; stored
    // big-endian, as the channel's settings keep them.
    UInt8 format[40];
    FormatToBE(c->recordDeviceFormat, format);
    AddItem(md, "RecordDeviceFormat", format, sizeof format, kVYMetaDataTypeRawBytes);
    if (c->channelMap && c->channelMapSize) {
        const std::vector<UInt8> map = WordsBE(c->channelMap, c->channelMapSize);
        AddItem(md, "RecordDeviceChannelMap", map.data(), map.size(), kVYMetaDataTypeRawBytes);
    }
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    if (GetPropertyInfo(c, kSGAudioPropClassRecordDevice, FourCC("clay"), &type, &size, &flags) == kErrNone && size) {
        std::vector<UInt8> layout(size);
        if (GetProperty(c, kSGAudioPropClassRecordDevice, FourCC("clay"), size, layout.data(), &used) == kErrNone &&
            used)
            AddItem(md, "RecordDeviceChannelLayout", WordsBE(layout.data(), used).data(), used, kVYMetaDataTypeRawBytes);
    }
    VYMetaDataRelease(md);
}

VYStatus WriteSamples(Channel* c, Movie movie, Handle alias) {
    if (!(c->usage & 1)) return kErrNone;
    c->flushing.store(1);
    if (VYStatus err = KillSharedThread(c)) {
        c->flushing.store(0);
        return err;
    }
    {
        // The grabber stops its channels before it writes: the pull drains what the record context still
        // holds and what the converter keeps, whether the channel still runs or not.
        Held held;
        DrainChannel(c);
    }
    VYStatus err = Idle(c);
    c->flushing.store(0);
    for (VYSGNativeAudioFile*& list : c->debugFiles) {
        VYSGAudioContextDisposeNativeFileList(list);
        list = nullptr;
    }
    if (c->nativeFile) VYSGAudioContextCloseNativeFileList(c->nativeFile);
    if (err) return err;
    Track track = NewMovieTrack(movie, 0, 0, 0x0100);
    Media media = track ? NewTrackMedia(track, FourCC("soun"), static_cast<VYTimeScale>(c->outputFormat.mSampleRate),
                                        alias, FourCC("alis"))
                        : nullptr;
    if (!media) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    Handle description = nullptr;
    if ((err = GetProperty(c, kSGAudioPropClassChannel, FourCC("snds"), sizeof description, &description, nullptr)))
        return err;
    SGExtendedFrameInfo info{};
    info.frameChannel = c->target;
    int32_t index = -1;
    TimeValue previous = 0;
    SGOutput lastOutput = nullptr;
    while (StatusOf(SGGetNextExtendedFrameReference(c->grabber, &info, &previous, &index)) == kErrNone) {
        BKDataRef packets = TakeChunkDescriptions(c, info.frameRefCon);
        if (info.frameOutput != lastOutput) {
            err = StatusOf(SGAddOutputDataRefToMedia(c->grabber, info.frameOutput, media, description));
            if (err) {
                BKRelease(packets);
                break;
            }
            lastOutput = info.frameOutput;
        }
        err = AddChunk(c, media, description, info, packets);
        BKRelease(packets);
        if (err == kErrInvalidDuration) {
            err = kErrNone;
            break;
        }
        if (err) break;
    }
    ReleaseChunkDescriptions(c);
    // An encoder's leading frames (its priming) come first in the media: the track starts after them, so
    // that it plays the input from its first frame and the trim below cuts at the grabber's time.
    TimeValue leading = 0;
    if (c->converter) {
        SonorelConverterPrimeInfo prime{};
        UInt32 size = sizeof prime;
        if (AudioConverterGetProperty(c->converter, kSonorelConverterPrimeInfo, &size, &prime) == kErrNone &&
            size == sizeof prime)
            leading = static_cast<TimeValue>(prime.leadingFrames);
    }
    const TimeValue mediaDuration = GetMediaDuration(media);
    if (leading >= mediaDuration) leading = 0;
    if (!err) err = InsertMediaIntoTrack(track, 0, leading, mediaDuration - leading, 0x10000);
    if (!err && c->grabberTimeBase) {
        // A queue that ran longer than the grabber's clock is cut to the clock's time.
        const TimeValue now = GetTimeBaseTime(c->grabberTimeBase, GetMovieTimeScale(movie), nullptr);
        const TimeValue length = GetTrackDuration(track);
        if (now >= 0 && length > now) DeleteTrackSegment(track, now, length - now);
    }
    if (!err) AddRecordDeviceMetaData(c, track);
    DisposeHandle(description);
    return err;
}

}  // namespace sgaudio
