// Native audio file lists: plain audio files written a buffer list at a time, one file per buffer, and the
// Sonorel context's debug dumps of what it captured.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/settings/settings.h"
#include "host/sound/channel_layout.h"

namespace {

// Converts to UTF-8 in a buffer of four bytes per unit of length plus a terminator, so a length of
// 10 gets 41 bytes. A null or unconvertible string gives an empty path, which
// VYSGAudioContextInitializeNativeFileList refuses with kErrParam.
std::string PathOf(BKStringRef path) {
    if (!path) return {};
    std::vector<char> text(static_cast<size_t>(BKStringGetLength(path)) * 4 + 1, 0);
    if (!BKStringGetCString(path, text.data(), static_cast<BKIndex>(text.size()), kBKStringEncodingUTF8)) return {};
    return text.data();
}

// The WAVE channel bitmap of a layout given by a tag: each standard speaker label n (1 to 18) is bit n - 1;
// false when the tag names another channel or one twice.
bool BitmapForTag(AudioChannelLayoutTag tag, UInt32* bitmap) {
    AudioChannelLayout layout{};
    layout.mChannelLayoutTag = tag;
    std::vector<uint8_t> expanded;
    // A tag that does not expand to at least a header gives false, and SetLayout then passes the
    // file the layout as it came.
    if (AudioChannelLayoutExpandIfPossible(&layout, kSonorelChannelLayoutHeaderSize, expanded) != kErrNone ||
        expanded.size() < kSonorelChannelLayoutHeaderSize)
        return false;
    const auto* l = reinterpret_cast<const AudioChannelLayout*>(expanded.data());
    // The count is checked against the bytes returned before the loop trusts it to index the
    // descriptions.
    if (l->mChannelLayoutTag != kSonorelChannelLayoutTag_UseChannelDescriptions ||
        expanded.size() < SonorelChannelLayoutSize(l->mNumberChannelDescriptions) || l->mNumberChannelDescriptions == 0)
        return false;
    UInt32 bits = 0;
    for (UInt32 i = 0; i < l->mNumberChannelDescriptions; ++i) {
        const SonorelChannelLabel label = l->mChannelDescriptions[i].mChannelLabel;
        // The range test comes first because it keeps the shift between 0 and 17. Labels 1, 2 and
        // 3 give 1 | 2 | 4 = 7; a second label 2 would find its bit set and fail, since a bitmap
        // cannot hold a speaker twice.
        if (label < 1 || label > 18 || (bits & (1u << (label - 1)))) return false;
        bits |= 1u << (label - 1);
    }
    *bitmap = bits;
    return true;
}

// Sends the record's channel layout to its open file. For a WAVE file a layout given by a plain
// tag is turned into a channel bitmap when BitmapForTag can do it; layouts already given by bitmap
// or descriptions, and those of other file types, go unchanged.
VYStatus SetLayout(VYSGNativeAudioFile* r) {
    const Size size = GetHandleSize(r->channelLayout);
    // The tag is read below, so a handle shorter than the header is refused before the cast.
    if (size < static_cast<Size>(kSonorelChannelLayoutHeaderSize)) return kErrParam;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    std::memcpy(bytes.data(), *r->channelLayout, bytes.size());
    auto* l = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    UInt32 bitmap = 0;
    if (r->fileType == kVYAudioFileWAVEType && l->mChannelLayoutTag != kSonorelChannelLayoutTag_UseChannelBitmap &&
        l->mChannelLayoutTag != kSonorelChannelLayoutTag_UseChannelDescriptions &&
        BitmapForTag(l->mChannelLayoutTag, &bitmap)) {
        // The header alone: the bitmap names the channels, no descriptions follow.
        std::vector<unsigned char> byBitmap(kSonorelChannelLayoutHeaderSize, 0);
        auto* b = reinterpret_cast<AudioChannelLayout*>(byBitmap.data());
        b->mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelBitmap;
        b->mChannelBitmap = bitmap;
        bytes = byBitmap;
    }
    return VYAudioFileSetProperty(r->file, kVYAudioFilePropertyChannelLayout, static_cast<UInt32>(bytes.size()),
                                  bytes.data());
}

}  // namespace

// Opens a file for each complete record and sets its cookie and layout before any packet is
// written. The first failure ends the walk and leaves the files opened so far in their records, so
// the caller must still close or dispose the list.
VYStatus VYSGAudioContextInitializeNativeFileList(VYSGNativeAudioFile* list) {
    if (!list) return kErrParam;
    for (VYSGNativeAudioFile* r = list; r; r = r->next) {
        // An incomplete record is passed over without an error. It keeps its place in the list, so
        // it still uses up one buffer in VYSGAudioContextWritePackets.
        if (!r->fileType || !r->path || r->format.mFormatID == 0) continue;
        const std::string path = PathOf(r->path);
        const size_t slash = path.rfind('/');
        // The path needs a directory part and a name: "a.aif" has no slash and "/tmp/" has no
        // name, so both are refused.
        if (path.empty() || slash == std::string::npos || slash + 1 >= path.size()) return kErrParam;
        // "/tmp/a.aif" splits into "/tmp" and "a.aif"; for "/a.aif" the slash is at 0, and the
        // directory has to be "/" and not an empty string.
        const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
        const std::string name = path.substr(slash + 1);
        VYAudioFileClose(r->file);
        r->file = nullptr;
        VYStatus err = VYAudioFileCreate(directory, name, r->fileType, r->format, &r->file);
        // A file that already exists under this name is initialized again in place, so a repeated
        // run does not fail on its own earlier output.
        if (err == kErrDuplicateName) err = VYAudioFileInitialize(path, r->fileType, r->format, &r->file);
        if (err != kErrNone) return err;
        r->bytesWritten = 0;
        r->packetsWritten = 0;
        if (r->magicCookie && GetHandleSize(r->magicCookie) > 0)
            if (VYStatus e = VYAudioFileSetProperty(r->file, kVYAudioFilePropertyMagicCookie,
                                                    static_cast<UInt32>(GetHandleSize(r->magicCookie)), *r->magicCookie))
                return e;
        if (r->channelLayout)
            if (VYStatus e = SetLayout(r)) return e;
    }
    return kErrNone;
}

VYStatus VYSGAudioContextDEBUGCreateNativeFileList(const AudioStreamBasicDescription* format, const char* pathPrefix,
                                                   VYSGNativeAudioFile** outList) {
    if (!pathPrefix || !outList || !format) return kErrParam;
    *outList = nullptr;
    const bool planar = (format->mFormatFlags & kSonorelFormatFlagIsNonInterleaved) != 0;
    AudioStreamBasicDescription f = *format;
    UInt32 records = 1;
    // One file per buffer: a planar format gets a mono record for each channel. Two channels of
    // 32-bit samples with one frame per packet become two records of 4 bytes per frame and 4 per
    // packet. An interleaved format keeps its shape in a single record.
    if (planar) {
        records = format->mChannelsPerFrame;
        f.mFormatFlags &= ~kSonorelFormatFlagIsNonInterleaved;
        f.mChannelsPerFrame = 1;
        f.mBytesPerFrame = f.mBitsPerChannel / 8;
        f.mBytesPerPacket = f.mBytesPerFrame * f.mFramesPerPacket;
    }
    VYSGNativeAudioFile** tail = outList;
    for (UInt32 i = 0; i < records; ++i) {
        auto* r = new (std::nothrow) VYSGNativeAudioFile{};
        if (!r) {
            // The list is linked through tail as it grows and is always ended by a null next, so
            // what was built so far can be disposed whole.
            VYSGAudioContextDisposeNativeFileList(*outList);
            *outList = nullptr;
            return kErrMemFull;
        }
        char name[4096];
        // The index makes the names differ: a prefix "/tmp/cap-" gives "/tmp/cap-0.aif",
        // "/tmp/cap-1.aif" and so on.
        std::snprintf(name, sizeof name, "%s%lu.aif", pathPrefix, static_cast<unsigned long>(i));
        r->fileType = kVYAudioFileAIFCType;
        r->format = f;
        r->path = BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8);
        *tail = r;
        tail = &r->next;
    }
    VYStatus err = VYSGAudioContextInitializeNativeFileList(*outList);
    if (err != kErrNone) {
        VYSGAudioContextDisposeNativeFileList(*outList);
        *outList = nullptr;
    }
    return err;
}

// Pairs records with buffers by position and stops at the shorter of the two. The frames are
// passed as the packet count, and the byte count is taken from each buffer, so the caller must set
// mDataByteSize to the valid bytes first.
VYStatus VYSGAudioContextWritePackets(VYSGNativeAudioFile* list, UInt32 frames, const AudioBufferList* buffers) {
    if (!buffers) return kErrParam;
    UInt32 i = 0;
    for (VYSGNativeAudioFile* r = list; r && i < buffers->mNumberBuffers; r = r->next, ++i) {
        if (!r->file) continue;
        const SonorelBuffer& b = buffers->mBuffers[i];
        // A failed write ends the call at once; the records before it have already written and
        // counted this buffer list.
        if (VYStatus err = VYAudioFileWritePackets(r->file, frames, b.mDataByteSize, b.mData)) return err;
        r->bytesWritten += b.mDataByteSize;
        r->packetsWritten += frames;
    }
    return kErrNone;
}

// Closes every file even after a failure and returns the first error. It also gives up the cookie
// and layout handles, so a list opened again later has neither unless they are set anew.
VYStatus VYSGAudioContextCloseNativeFileList(VYSGNativeAudioFile* list) {
    VYStatus result = kErrNone;
    for (VYSGNativeAudioFile* r = list; r; r = r->next) {
        if (r->file) {
            const VYStatus err = VYAudioFileClose(r->file);
            if (result == kErrNone) result = err;
            r->file = nullptr;
        }
        DisposeHandle(r->magicCookie);
        DisposeHandle(r->channelLayout);
        r->magicCookie = nullptr;
        r->channelLayout = nullptr;
    }
    return result;
}

// Closes first, because the records hold the open files, then frees each path and record. A null
// list does nothing and gives kErrNone.
VYStatus VYSGAudioContextDisposeNativeFileList(VYSGNativeAudioFile* list) {
    const VYStatus result = VYSGAudioContextCloseNativeFileList(list);
    while (list) {
        VYSGNativeAudioFile* next = list->next;
        BKRelease(list->path);
        delete list;
        list = next;
    }
    return result;
}

std::string VYSGAudioContextDebugFolder() {
    char folder[4096] = {};
    // The setting is looked at on each call and wins over the process folder, even after that
    // folder has been made.
    if (VYDebugKeysGetString("SeqGrab", "SGAudioDebugFolder", "", folder, sizeof folder) && folder[0]) return folder;
    // One folder of its own for the process, made when first needed.
    static std::mutex lock;
    static std::string made;
    std::lock_guard<std::mutex> hold(lock);
    if (!made.empty()) return made;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] ? tmp : "/tmp";
    std::string pattern = base + "/vistrel-sgaudio-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
    // copy of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    // On failure the static name stays empty, so the next call tries again.
    if (!mkdtemp(buffer.data())) return {};  // made with mode 0700
    made = buffer.data();
    return made;
}
