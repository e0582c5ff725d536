// Audio files written for recording (see audio_file.h).
#include "host/sound/audio_file.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

// Stores PCM, float and simple packet audio in WAVE or AIFC containers through one heap record per
// open file. Opening checks the format and settles how samples must be altered before the file is
// touched. The header goes out late, with the first write or at close, so that a channel layout
// can still be set until then. Packets are appended in order, and the sizes left at zero in the
// header are filled in at close by seeking back. The first write error stays in the record and is
// returned by later writes and by the close, which also frees the record.
struct VYAudioFileRecord {
    std::FILE* file = nullptr;
    UInt32 type = 0;
    AudioStreamBasicDescription format{};
    UInt32 sampleBytes = 0;   // PCM and float: bytes of one sample; 0 for the packet formats
    bool swap = false;        // reverse each sample's bytes as it is written
    bool flipSign = false;    // 8-bit: signed to unsigned or back
    long sizesAt = 0;         // where the header's sizes are patched: see Finish
    long dataStart = 0;       // first byte of the samples
    UInt64 dataBytes = 0;
    UInt64 packets = 0;
    bool started = false;     // the header is written (at the first packet or at close)
    std::vector<unsigned char> layout;  // 'cmap' as given
    std::vector<unsigned char> cookie;  // 'mgic'
    // Once set, VYAudioFileWritePackets writes nothing more and VYAudioFileClose skips the pad and
    // the patching.
    VYStatus status = kErrNone;
};

namespace {

void Put16LE(std::vector<unsigned char>& b, UInt32 v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32LE(std::vector<unsigned char>& b, UInt32 v) {
    Put16LE(b, v & 0xFFFF);
    Put16LE(b, v >> 16);
}
void Put16BE(std::vector<unsigned char>& b, UInt32 v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}
void Put32BE(std::vector<unsigned char>& b, UInt32 v) {
    Put16BE(b, v >> 16);
    Put16BE(b, v & 0xFFFF);
}
void PutTag(std::vector<unsigned char>& b, const char* tag) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(tag[i]));
}
// The 80-bit extended float of an AIFF sample rate (positive, whole or not).
void PutExtended(std::vector<unsigned char>& b, Float64 value) {
    int exponent = 0;
    const Float64 mantissa = std::frexp(value, &exponent);  // value = mantissa x 2^exponent, 0.5 <= mantissa < 1
    // Scaling by 2^64 puts the leading one in the top bit, where the extended format keeps it
    // explicitly. For 44100 frexp gives exponent 16, so the bits are 0xAC44 followed by 48 zero
    // bits, and the stored exponent is 16 - 1 + 16383 = 16398 (0x400E).
    const UInt64 bits = static_cast<UInt64>(std::ldexp(mantissa, 64));
    Put16BE(b, static_cast<UInt32>(exponent - 1 + 16383));
    Put32BE(b, static_cast<UInt32>(bits >> 32));
    Put32BE(b, static_cast<UInt32>(bits));
}

bool IsFloat(const AudioStreamBasicDescription& f) {
    return (f.mFormatFlags & kSonorelFormatFlagIsFloat) != 0;
}

// Checks the format for the file type and fills how samples are stored.
VYStatus Plan(VYAudioFileRecord& a) {
    const AudioStreamBasicDescription& f = a.format;
    if (a.type != kVYAudioFileWAVEType && a.type != kVYAudioFileAIFCType) return kVYAudioFileUnsupportedFileType;
    // Written as !(rate > 0), the test also turns away NaN.
    if (f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > 64 || !(f.mSampleRate > 0) || f.mSampleRate > 1e7)
        return kVYAudioFileUnsupportedDataFormat;
    if (f.mFormatID == kSonorelFormatLinearPCM) {
        const UInt32 bits = f.mBitsPerChannel;
        const bool isFloat = IsFloat(f);
        const bool known = isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
        // Samples must fill their bytes: 24-bit stereo needs 6 bytes a frame, so 24 bits held in
        // 4-byte containers are refused.
        if (!known || (f.mFormatFlags & kSonorelFormatFlagIsNonInterleaved) || f.mFramesPerPacket != 1 ||
            f.mBytesPerFrame != bits / 8 * f.mChannelsPerFrame || f.mBytesPerPacket != f.mBytesPerFrame)
            return kVYAudioFileUnsupportedDataFormat;
        a.sampleBytes = bits / 8;
        const bool big = (f.mFormatFlags & kSonorelFormatFlagIsBigEndian) != 0;
        // The bytes turn when the source's order differs from the file's: big-endian input for
        // WAVE, little-endian input for AIFC. One-byte samples have no order.
        a.swap = a.sampleBytes > 1 && big != (a.type == kVYAudioFileAIFCType);
        const bool isSigned = isFloat || (f.mFormatFlags & kSonorelFormatFlagIsSignedInteger) != 0;
        // WAVE keeps 8-bit samples unsigned, AIFC signed.
        a.flipSign = bits == 8 && !isFloat && isSigned == (a.type == kVYAudioFileWAVEType);
        return kErrNone;
    }
    // These formats leave sampleBytes at 0, so VYAudioFileWritePackets stores their bytes
    // unaltered.
    if (a.type == kVYAudioFileAIFCType) {
        if ((f.mFormatID == kSonorelFormatULaw || f.mFormatID == kSonorelFormatALaw) && f.mFramesPerPacket == 1 &&
            f.mBytesPerPacket == f.mChannelsPerFrame)
            return kErrNone;
        if (f.mFormatID == kSonorelFormatIMA4 && f.mFramesPerPacket == 64 && f.mBytesPerPacket == 34 * f.mChannelsPerFrame)
            return kErrNone;
    }
    return kVYAudioFileUnsupportedDataFormat;
}

// The channel mask of the layout given, 0 when it is not a bitmap.
UInt32 LayoutBitmap(const std::vector<unsigned char>& layout) {
    if (layout.size() < kSonorelChannelLayoutHeaderSize) return 0;
    AudioChannelLayout l{};
    std::memcpy(&l, layout.data(), kSonorelChannelLayoutHeaderSize);
    return l.mChannelLayoutTag == kSonorelChannelLayoutTag_UseChannelBitmap ? l.mChannelBitmap : 0;
}

std::vector<unsigned char> WaveHeader(VYAudioFileRecord& a) {
    const AudioStreamBasicDescription& f = a.format;
    const UInt32 mask = LayoutBitmap(a.layout);
    // More than two channels take the extensible form even without a bitmap; the mask is then
    // written as 0.
    const bool extensible = f.mChannelsPerFrame > 2 || mask != 0;
    const UInt32 tag = IsFloat(f) ? 3 : 1;
    std::vector<unsigned char> b;
    PutTag(b, "RIFF");
    Put32LE(b, 0);  // completed at close
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    // The extension adds 24 bytes to the plain 16: its length field (2), then the 22 bytes that
    // field announces, made of valid bits (2), mask (4) and sub-format (16).
    Put32LE(b, extensible ? 40 : 16);
    Put16LE(b, extensible ? 0xFFFE : tag);
    Put16LE(b, f.mChannelsPerFrame);
    Put32LE(b, static_cast<UInt32>(std::lround(f.mSampleRate)));
    Put32LE(b, static_cast<UInt32>(std::lround(f.mSampleRate)) * f.mBytesPerFrame);
    Put16LE(b, f.mBytesPerFrame);
    Put16LE(b, f.mBitsPerChannel);
    if (extensible) {
        Put16LE(b, 22);
        Put16LE(b, f.mBitsPerChannel);
        Put32LE(b, mask);
        // The sub-format GUID: the plain tag, then the fixed tail.
        static const unsigned char kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        Put16LE(b, tag);
        for (unsigned char c : kTail)
            b.push_back(c);
    }
    // The data size has to stay the header's last field, because VYAudioFileClose finds it at
    // dataStart - 4.
    PutTag(b, "data");
    Put32LE(b, 0);
    return b;
}

std::vector<unsigned char> AifcHeader(VYAudioFileRecord& a) {
    const AudioStreamBasicDescription& f = a.format;
    std::vector<unsigned char> b;
    PutTag(b, "FORM");
    Put32BE(b, 0);  // completed at close
    PutTag(b, "AIFC");
    PutTag(b, "FVER");
    Put32BE(b, 4);
    Put32BE(b, 0xA2805140);
    const char* compression = "NONE";
    const char* name = "not compressed";
    UInt32 sampleSize = f.mBitsPerChannel;
    if (f.mFormatID == kSonorelFormatLinearPCM && IsFloat(f)) {
        compression = f.mBitsPerChannel == 32 ? "fl32" : "fl64";
        name = f.mBitsPerChannel == 32 ? "32-bit floating point" : "64-bit floating point";
    } else if (f.mFormatID == kSonorelFormatULaw) {
        compression = "ulaw", name = "uLaw 2:1", sampleSize = 16;
    } else if (f.mFormatID == kSonorelFormatALaw) {
        compression = "alaw", name = "aLaw 2:1", sampleSize = 16;
    } else if (f.mFormatID == kSonorelFormatIMA4) {
        compression = "ima4", name = "IMA 4:1", sampleSize = 16;
    }
    const size_t nameLength = std::strlen(name);
    // A length byte, the text, and a zero when these make an odd count: "not compressed" has 14
    // characters and takes 1 + 14 + 1 = 16 bytes, "IMA 4:1" has 7 and takes 8 without a pad.
    const UInt32 nameBytes = static_cast<UInt32>(1 + nameLength + ((1 + nameLength) & 1));
    PutTag(b, "COMM");
    // 18 covers channels (2), frames (4), sample size (2) and the extended rate (10); the
    // compression type takes 4 more.
    Put32BE(b, 18 + 4 + nameBytes);
    Put16BE(b, f.mChannelsPerFrame);
    Put32BE(b, 0);  // frames: completed at close
    Put16BE(b, sampleSize);
    PutExtended(b, f.mSampleRate);
    PutTag(b, compression);
    b.push_back(static_cast<unsigned char>(nameLength));
    for (size_t i = 0; i < nameLength; ++i)
        b.push_back(static_cast<unsigned char>(name[i]));
    if ((1 + nameLength) & 1) b.push_back(0);
    if (!a.layout.empty()) {
        // The layout as it is laid out in memory, every field big-endian.
        PutTag(b, "CHAN");
        Put32BE(b, static_cast<UInt32>(a.layout.size()));
        for (size_t i = 0; i + 4 <= a.layout.size(); i += 4) {
            UInt32 v;
            std::memcpy(&v, a.layout.data() + i, 4);
            Put32BE(b, v);
        }
    }
    // SSND comes last, and VYAudioFileClose reaches its size at dataStart - 12, ahead of the
    // offset and block size.
    PutTag(b, "SSND");
    Put32BE(b, 0);  // completed at close
    Put32BE(b, 0);  // offset
    Put32BE(b, 0);  // block size
    return b;
}

VYStatus WriteHeader(VYAudioFileRecord& a) {
    if (a.started) return kErrNone;
    // Set before the write, so a failed header is not tried again; the failure stays in status
    // instead.
    a.started = true;
    const std::vector<unsigned char> h = a.type == kVYAudioFileWAVEType ? WaveHeader(a) : AifcHeader(a);
    if (std::fwrite(h.data(), 1, h.size(), a.file) != h.size()) return a.status = kErrIO;
    // The header begins at offset 0, so its length is where the samples start: 44 for a plain WAVE
    // file, 68 for the extensible form.
    a.dataStart = static_cast<long>(h.size());
    return kErrNone;
}

// Leaves the file position behind the patched bytes, so nothing may be appended after the first
// call.
VYStatus Patch(std::FILE* f, long at, const std::vector<unsigned char>& bytes) {
    if (std::fseek(f, at, SEEK_SET) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        return kErrIO;
    return kErrNone;
}

VYStatus Open(const std::string& path, const char* mode, UInt32 type, const AudioStreamBasicDescription& format,
              VYAudioFileID* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    auto a = std::make_unique<VYAudioFileRecord>();
    a->type = type;
    a->format = format;
    // The format is checked before fopen, since mode "wb" empties an existing file at once.
    if (VYStatus err = Plan(*a)) return err;
    a->file = std::fopen(path.c_str(), mode);
    if (!a->file) return kErrPermission;
    *out = a.release();
    return kErrNone;
}

}  // namespace

// An existing file answers kErrDuplicateName even when the format is unsupported too, as the
// format is looked at last. Refusing a slash keeps the new file directly in the directory.
VYStatus VYAudioFileCreate(const std::string& directory, const std::string& name, UInt32 fileType,
                           const AudioStreamBasicDescription& format, VYAudioFileID* outFile) {
    if (!outFile) return kErrParam;
    *outFile = nullptr;
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrDirNotFound;
    if (name.empty() || name.find('/') != std::string::npos) return kErrBadName;
    const std::string path = directory + "/" + name;
    if (stat(path.c_str(), &st) == 0) return kErrDuplicateName;
    // The x makes fopen fail if the path has come into being since the stat above, so that file is
    // not emptied; the answer is then kErrPermission.
    return Open(path, "wbx", fileType, format, outFile);
}

VYStatus VYAudioFileInitialize(const std::string& path, UInt32 fileType, const AudioStreamBasicDescription& format,
                               VYAudioFileID* outFile) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (outFile) *outFile = nullptr;
        return kErrFileNotFound;
    }
    return Open(path, "wb", fileType, format, outFile);
}

VYStatus VYAudioFileWritePackets(VYAudioFileID a, UInt32 packets, UInt32 bytes, const void* data) {
    if (!a || (bytes && !data)) return kErrParam;
    if (a->status != kErrNone) return a->status;
    if (static_cast<UInt64>(packets) * a->format.mBytesPerPacket != bytes) return kErrParam;
    // Not kept in status, so a smaller write may still fit. The limit of 4294963184 sample bytes
    // leaves room for the header and a pad within 32 bits.
    if (a->dataBytes + bytes > 0xFFFFFFF0u - 4096u) return kErrDiskFull;  // the 32-bit sizes of both forms
    // Even a write of zero packets gets this far and writes the header, which ends the time for
    // setting a layout.
    if (VYStatus err = WriteHeader(*a)) return err;
    const auto* p = static_cast<const unsigned char*>(data);
    if (a->sampleBytes && (a->swap || a->flipSign)) {
        std::vector<unsigned char> copy(p, p + bytes);
        const UInt32 n = a->sampleBytes;
        for (size_t i = 0; i + n <= copy.size(); i += n) {
            // Swaps from both ends inwards: of a 24-bit sample's bytes 0, 1 and 2, the middle one
            // stays.
            if (a->swap)
                for (UInt32 k = 0; k < n / 2; ++k)
                    std::swap(copy[i + k], copy[i + n - 1 - k]);
            // Only one-byte samples get here: flipping the top bit turns signed 0 into unsigned
            // 0x80 and back.
            if (a->flipSign) copy[i] ^= 0x80;
        }
        if (std::fwrite(copy.data(), 1, copy.size(), a->file) != copy.size()) return a->status = kErrIO;
    } else if (bytes && std::fwrite(p, 1, bytes, a->file) != bytes) {
        return a->status = kErrIO;
    }
    a->dataBytes += bytes;
    a->packets += packets;
    return kErrNone;
}

VYStatus VYAudioFileSetProperty(VYAudioFileID a, UInt32 property, UInt32 size, const void* data) {
    if (!a || (size && !data)) return kErrParam;
    const auto* p = static_cast<const unsigned char*>(data);
    if (property == kVYAudioFilePropertyMagicCookie) {
        a->cookie.assign(p, p + size);
        return kErrNone;
    }
    if (property == kVYAudioFilePropertyChannelLayout) {
        // The header carries the layout and has been written by now.
        if (a->started) return kErrStateForbids;
        if (size < kSonorelChannelLayoutHeaderSize) return kErrParam;
        AudioChannelLayout l{};
        std::memcpy(&l, p, kSonorelChannelLayoutHeaderSize);
        // The count is bounded before the size is worked out from it, and the size must match
        // exactly, so that only whole descriptions are stored.
        if (l.mNumberChannelDescriptions > 64 ||
            size != SonorelChannelLayoutSize(l.mNumberChannelDescriptions))
            return kErrParam;
        a->layout.assign(p, p + size);
        return kErrNone;
    }
    return FourCC("pty?");
}

VYStatus VYAudioFileGetProperty(VYAudioFileID a, UInt32 property, std::vector<unsigned char>* value) {
    if (!a || !value) return kErrParam;
    if (property == kVYAudioFilePropertyMagicCookie) *value = a->cookie;
    else if (property == kVYAudioFilePropertyChannelLayout) *value = a->layout;
    else return FourCC("pty?");
    return kErrNone;
}

// The handle is dead after this call whatever it returns: the file is closed and the record freed
// on failure too.
VYStatus VYAudioFileClose(VYAudioFileID a) {
    if (!a) return kErrNone;
    std::unique_ptr<VYAudioFileRecord> owned(a);
    VYStatus err = a->status;
    // A file that never got a packet receives its header here.
    if (err == kErrNone) err = WriteHeader(*a);
    const bool pad = a->dataBytes & 1;
    // Chunks are padded to an even length. The pad must go out before Patch moves the position
    // away from the end.
    if (err == kErrNone && pad && std::fputc(0, a->file) == EOF) err = kErrIO;
    if (err == kErrNone) {
        // The pad counts in the outer size but not in the data chunk's own. Three bytes of 8-bit
        // mono in a plain WAVE file give 44 + 3 + 1 = 48, so RIFF gets 40 and data gets 3.
        const UInt64 total = static_cast<UInt64>(a->dataStart) + a->dataBytes + (pad ? 1 : 0);
        std::vector<unsigned char> v;
        if (a->type == kVYAudioFileWAVEType) {
            Put32LE(v, static_cast<UInt32>(total - 8));
            err = Patch(a->file, 4, v);
            v.clear();
            Put32LE(v, static_cast<UInt32>(a->dataBytes));
            if (err == kErrNone) err = Patch(a->file, a->dataStart - 4, v);
        } else {
            Put32BE(v, static_cast<UInt32>(total - 8));
            err = Patch(a->file, 4, v);
            // COMM's frame count sits 22 bytes in (FORM 12, FVER 12, COMM header 8, channels 2).
            v.clear();
            Put32BE(v, static_cast<UInt32>(a->packets * a->format.mFramesPerPacket));
            // The sum is file offset 34, which is fixed because nothing of varying length precedes
            // the field.
            if (err == kErrNone) err = Patch(a->file, 12 + 12 + 8 + 2, v);
            v.clear();
            // The SSND size also counts the chunk's offset and block size fields, hence 8 more.
            Put32BE(v, static_cast<UInt32>(a->dataBytes + 8));
            if (err == kErrNone) err = Patch(a->file, a->dataStart - 12, v);
        }
    }
    // Buffered bytes may fail to reach the file only now, so the result of fclose matters; an
    // earlier error takes precedence.
    if (std::fclose(a->file) != 0 && err == kErrNone) err = kErrIO;
    return err;
}
