/*
 * Unpacks codec configuration bytes for AAC, ALAC, FLAC and AC-3 into plain structs, builds an
 * esds payload from an AAC configuration, and maps AAC and AC-3 channel codes to speaker bitmaps.
 * For AAC, ParseEsds walks nested descriptors down to the decoder's specific info, and
 * ParseAudioSpecificConfig reads that through BitReader; ParseAACCookie and GetMP4ASBDfromESDS
 * chain the two. The parsers keep no state between calls and first reset their output struct once
 * entered, so after a failure it may hold the fields read so far. Pointers they return point into
 * the caller's bytes, which must outlive them.
 */
#include "host/sound/codec_config.h"

#include <cstring>
#include <vector>

#include "host/core/endian.h"

namespace {

constexpr VYStatus kBad = kErrBadPublicMovieAtom;

// Reads bits most significant first; reading past the end sets `overrun` and gives 0.
class BitReader {
  public:
    BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}
    // At most 32 bits fit the result. The position never passes the end, so Left cannot wrap, and
    // overrun stays set once raised; a parser can therefore make many reads and test the flag once
    // afterwards.
    UInt32 Read(unsigned n) {
        UInt32 v = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (pos_ >= bits_) {
                overrun = true;
                return 0;
            }
            // The bit's place is byte pos_ / 8, counted from the top: position 10 is byte 1,
            // shifted right by 5.
            v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
            ++pos_;
        }
        return v;
    }
    size_t Left() const { return bits_ - pos_; }
    bool overrun = false;

  private:
    const uint8_t* data_;
    size_t bits_;
    size_t pos_ = 0;
};

constexpr UInt32 kAACRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                  22050, 16000, 12000, 11025, 8000,  7350};

UInt32 ReadObjectType(BitReader& bits) {
    UInt32 type = bits.Read(5);
    // 31 is an escape: six more bits extend the range, giving types 32 to 95.
    if (type == 31) type = 32 + bits.Read(6);
    return type;
}

UInt32 ReadRate(BitReader& bits) {
    const UInt32 index = bits.Read(4);
    // Index 15 means the rate itself follows in 24 bits. Indexes 13 and 14 name no rate and give
    // 0, which ParseAudioSpecificConfig rejects at its end.
    if (index == 15) return bits.Read(24);
    return index < 13 ? kAACRates[index] : 0;
}

// Channels of a program config element (only the count is needed).
UInt32 ProgramConfigChannels(BitReader& bits) {
    bits.Read(4 + 2 + 4);  // element tag, object type, rate index
    const UInt32 front = bits.Read(4), side = bits.Read(4), back = bits.Read(4), lfe = bits.Read(2);
    bits.Read(3 + 4);  // associated data and coupling channel counts
    // Three optional mixdown fields, each behind a presence bit; they must be consumed to reach
    // the element list.
    if (bits.Read(1)) bits.Read(4);
    if (bits.Read(1)) bits.Read(4);
    if (bits.Read(1)) bits.Read(3);
    UInt32 channels = 0;
    for (UInt32 i = 0; i < front + side + back; ++i) {
        // A set bit marks a channel pair, and the four bits after it are the element's tag. Front
        // 2, back 1 and LFE 1 with pair bits 0, 1, 1 give 1 + 2 + 2 + 1 = 6 channels.
        channels += bits.Read(1) ? 2 : 1;
        bits.Read(4);
    }
    return channels + lfe;
}

UInt32 ChannelsOfConfig(UInt32 config) {
    // The index is not always the count: 7 means 8 channels and 11 means 7. The 0 at index 0
    // stands until a program config element supplies the count.
    static constexpr UInt32 kChannels[15] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 0, 8};
    return config < 15 ? kChannels[config] : 0;
}

bool HasGASpecificConfig(UInt32 type) {
    // These are the object types whose configuration continues with the general audio fields; for
    // others the parser must not read those bits.
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 17:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
            return true;
        default:
            return false;
    }
}

// An ES descriptor length: one to four bytes of seven bits each.
bool ReadDescriptorLength(const uint8_t*& p, const uint8_t* end, size_t& length) {
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        const uint8_t b = *p++;
        length = (length << 7) | (b & 0x7F);
        // A clear top bit ends the length, so 0x81 0x02 gives 1 x 128 + 2 = 130. The length must
        // also fit what remains, which lets callers advance by it without another check; a fourth
        // byte that still asks for more fails.
        if (!(b & 0x80)) return length <= static_cast<size_t>(end - p);
    }
    return false;
}

// Finds the descriptor `tag` among the descriptors in [p, end); on success [p, end)
// becomes its body. kErrAtomNotFound when there is none, kBad when a length does not fit.
VYStatus FindDescriptor(const uint8_t*& p, const uint8_t*& end, uint8_t tag) {
    while (p < end) {
        const uint8_t t = *p++;
        size_t length;
        if (!ReadDescriptorLength(p, end, length)) return kBad;
        if (t == tag) {
            // Narrowing the end to this body confines the next, nested search to it, so a child
            // cannot reach into its parent's siblings.
            end = p + length;
            return kErrNone;
        }
        p += length;
    }
    return kErrAtomNotFound;
}

}  // namespace

VYStatus ParseEsds(const uint8_t* data, size_t size, EsdsInfo& out) {
    out = EsdsInfo{};
    if (!data || size < 4) return kBad;
    const uint8_t* p = data + 4;  // version and flags
    const uint8_t* end = data + size;
    if (FindDescriptor(p, end, 0x03) != kErrNone) return kBad;
    // The stream descriptor starts with a two-byte ID and the flags byte, whose top three bits
    // announce optional fields in the order skipped below.
    if (end - p < 3) return kBad;
    const uint8_t flags = p[2];
    p += 3;
    if (flags & 0x80) {  // depends on another stream
        if (end - p < 2) return kBad;
        p += 2;
    }
    if (flags & 0x40) {  // URL
        // The first test makes the length byte readable before it is used; the second leaves room
        // for the text. With 5 bytes left, a length up to 4 passes.
        if (end - p < 1 || *p > end - p - 1) return kBad;
        p += 1 + *p;
    }
    if (flags & 0x20) {  // OCR stream
        if (end - p < 2) return kBad;
        p += 2;
    }
    if (FindDescriptor(p, end, 0x04) != kErrNone) return kBad;
    // Fixed fields before any child descriptor: object type 1 byte, stream type 1, buffer size 3,
    // largest bit rate 4, average bit rate 4, hence the average at offset 9.
    if (end - p < 13) return kBad;
    out.objectTypeIndication = p[0];
    out.averageBitRate = LoadBE32(p + 9);
    p += 13;
    const VYStatus found = FindDescriptor(p, end, 0x05);
    // Only a malformed descriptor fails here. Missing specific info is accepted, so callers must
    // test specificInfo before using it.
    if (found == kBad) return kBad;
    if (found == kErrNone) {
        out.specificInfo = p;
        out.specificInfoSize = static_cast<size_t>(end - p);
    }
    return kErrNone;
}

namespace {

// A descriptor: its tag, its length in the fewest 7-bit groups, its bytes.
void PutDescriptor(std::vector<uint8_t>& out, uint8_t tag, const std::vector<uint8_t>& body) {
    out.push_back(tag);
    uint8_t groups[4];
    int n = 0;
    size_t length = body.size();
    do {
        // Groups are gathered lowest first and written in reverse, with the top bit on all but the
        // last byte: 130 becomes 0x81 0x02. The do loop still writes one length byte for an empty
        // body. Four groups limit a body to under 2^28 bytes.
        groups[n++] = static_cast<uint8_t>(length & 0x7F);
        length >>= 7;
    } while (length && n < 4);
    while (n-- > 0)
        out.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

std::vector<uint8_t> EsdsOfAudioSpecificConfig(const uint8_t* config, size_t size, UInt32 averageBitRate) {
    // The object type, the stream type (audio, not upstream, the reserved bit), a buffer size of
    // 0, then the largest and the average bit rate (the largest is not known better).
    std::vector<uint8_t> decoderConfig = {kEsdsObjectMPEG4Audio, 0x15, 0, 0, 0};
    for (int shift = 24; shift >= 0; shift -= 8)
        decoderConfig.push_back(static_cast<uint8_t>(averageBitRate >> shift));
    for (int shift = 24; shift >= 0; shift -= 8)
        decoderConfig.push_back(static_cast<uint8_t>(averageBitRate >> shift));
    // Descriptors are built from the inside out, because each length is written ahead of a body
    // that must already be complete.
    PutDescriptor(decoderConfig, 0x05, std::vector<uint8_t>(config, config + size));
    std::vector<uint8_t> es = {0, 0, 0};  // stream 0, no flags
    PutDescriptor(es, 0x04, decoderConfig);
    PutDescriptor(es, 0x06, {0x02});
    // The version and flags word, which ParseEsds skips before looking for the 0x03 descriptor.
    std::vector<uint8_t> out = {0, 0, 0, 0};
    PutDescriptor(out, 0x03, es);
    return out;
}

VYStatus ParseAudioSpecificConfig(const uint8_t* data, size_t size, AudioSpecificConfig& out) {
    out = AudioSpecificConfig{};
    if (!data || size < 2) return kBad;
    BitReader bits(data, size);
    // For example 0x12 0x10 splits into 00010, 0100, 0010 and three zero bits: type 2, 44100 Hz,
    // two channels.
    out.objectType = ReadObjectType(bits);
    out.sampleRate = ReadRate(bits);
    out.channelConfig = bits.Read(4);
    if (out.objectType == kVYAudioObjectBandReplication || out.objectType == kVYAudioObjectParametricStereo) {
        out.sbr = true;
        // This must be settled before objectType is overwritten with the core codec's type, which
        // decides the fields that follow. sampleRate stays the core's rate and extensionRate is
        // the rate after band replication.
        out.ps = out.objectType == kVYAudioObjectParametricStereo;
        out.extensionRate = ReadRate(bits);
        out.objectType = ReadObjectType(bits);
    }
    out.channels = ChannelsOfConfig(out.channelConfig);
    if (HasGASpecificConfig(out.objectType)) {
        out.frameLength960 = bits.Read(1) != 0;
        if (bits.Read(1)) bits.Read(14);  // core coder delay
        const bool extension = bits.Read(1) != 0;
        // Configuration 0 carries its channel list inline, right after the extension flag, so it
        // has to be read at this point.
        if (out.channelConfig == 0) out.channels = ProgramConfigChannels(bits);
        if (out.objectType == 6 || out.objectType == 20) bits.Read(3);
        if (extension) {
            if (out.objectType == 22) bits.Read(5 + 11);
            if (out.objectType == 17 || out.objectType == 19 || out.objectType == 20 || out.objectType == 23)
                bits.Read(3);
            bits.Read(1);
        }
    }
    // A truncated core configuration is an error. The check comes before the optional trailer,
    // where running out of bits only leaves the extension unreported.
    if (bits.overrun) return kBad;
    // Backward-compatible signalling of SBR and PS after the core's configuration.
    if (!out.sbr && bits.Left() >= 16 && bits.Read(11) == 0x2B7) {
        if (ReadObjectType(bits) == kVYAudioObjectBandReplication && bits.Read(1)) {
            const UInt32 rate = ReadRate(bits);
            if (!bits.overrun) {
                out.sbr = true;
                out.extensionRate = rate;
                // A second sync word and one flag bit, 12 bits together, may add parametric
                // stereo; it counts only once band replication has been found.
                if (bits.Left() >= 12 && bits.Read(11) == 0x548 && bits.Read(1)) out.ps = !bits.overrun;
            }
        }
    }
    if (out.sampleRate == 0 || (out.sbr && out.extensionRate == 0)) return kBad;
    return kErrNone;
}

VYStatus ParseAlacConfig(const uint8_t* data, size_t size, AlacConfig& out) {
    out = AlacConfig{};
    // Four bytes of version and flags, then the 24-byte ALAC configuration that the offsets below
    // count from.
    if (!data || size < 4 + 24) return kBad;
    const uint8_t* c = data + 4;
    out.config = c;
    out.frameLength = LoadBE32(c);
    out.bitDepth = c[5];
    out.channels = c[9];
    out.maxFrameBytes = LoadBE32(c + 12);
    out.sampleRate = LoadBE32(c + 20);
    if (out.frameLength == 0 || out.channels == 0) return kBad;
    return kErrNone;
}

VYStatus ParseFlacConfig(const uint8_t* data, size_t size, FlacStreamInfo& out) {
    out = FlacStreamInfo{};
    if (!data || size < 4 + 4 + kFlacStreamInfoSize) return kBad;
    const uint8_t* h = data + 4;
    // The mask drops the top bit, which marks the last metadata block, so 0x80 and 0x00 both pass.
    if ((h[0] & 0x7F) != 0) return kBad;  // the first block must be STREAMINFO
    const UInt32 length = (static_cast<UInt32>(h[1]) << 16) | (h[2] << 8) | h[3];
    if (length != kFlacStreamInfoSize) return kBad;
    const uint8_t* s = h + 4;
    out.block = s;
    out.minBlockSize = LoadBE16(s);
    out.maxBlockSize = LoadBE16(s + 2);
    // These 64 bits hold the rate (20 bits), channels less one (3), bits per sample less one (5)
    // and the sample count (36). Stereo 16-bit sound at 44100 Hz starts 0x0AC442F.
    const UInt64 packed = LoadBE64(s + 10);
    out.sampleRate = static_cast<UInt32>(packed >> 44);
    out.channels = static_cast<UInt32>((packed >> 41) & 7) + 1;
    out.bitsPerSample = static_cast<UInt32>((packed >> 36) & 31) + 1;
    out.totalSamples = packed & ((UInt64{1} << 36) - 1);
    if (out.sampleRate == 0 || out.maxBlockSize < 16) return kBad;
    return kErrNone;
}

VYStatus ParseAC3Config(const uint8_t* data, size_t size, AC3Config& out) {
    out = AC3Config{};
    if (!data || size < 3) return kBad;
    // Unlike the other configurations, this one has no version and flags word. 0x10 0x3D 0xE0
    // gives 48000 Hz, mode 7 with LFE, so 5 + 1 = 6 channels, and rate code 15, 448 kbit/s.
    const UInt32 bits = (static_cast<UInt32>(data[0]) << 16) | (data[1] << 8) | data[2];
    static constexpr UInt32 kRates[3] = {48000, 44100, 32000};
    static constexpr UInt32 kModeChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    static constexpr UInt32 kBitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                             192, 224, 256, 320, 384, 448, 512, 576, 640};
    const UInt32 fscod = bits >> 22;
    // Code 3 has no entry in kRates, so this test also guards the lookup.
    if (fscod > 2) return kBad;
    out.sampleRate = kRates[fscod];
    out.acmod = (bits >> 11) & 7;
    out.lfe = ((bits >> 10) & 1) != 0;
    out.channels = kModeChannels[out.acmod] + (out.lfe ? 1 : 0);
    const UInt32 rateCode = (bits >> 5) & 31;
    out.bitRateKbps = rateCode < 19 ? kBitRates[rateCode] : 0;
    return kErrNone;
}

namespace {
// Back and side surrounds are separate bits: AAC configuration 6 gives 0x3F, while AC-3 mode 7
// with LFE gives 0x60F.
constexpr UInt32 kL = 1u << 0, kR = 1u << 1, kC = 1u << 2, kLFE = 1u << 3, kLs = 1u << 4, kRs = 1u << 5,
                 kCs = 1u << 8, kLsd = 1u << 9, kRsd = 1u << 10;
}  // namespace

UInt32 AACChannelBitmap(UInt32 channelConfig) {
    // Configurations 1 to 6: C; L R; C L R; C L R Cs; C L R Ls Rs; C L R Ls Rs LFE.
    static constexpr UInt32 kBitmaps[7] = {0,
                                           kC,
                                           kL | kR,
                                           kL | kR | kC,
                                           kL | kR | kC | kCs,
                                           kL | kR | kC | kLs | kRs,
                                           kL | kR | kC | kLFE | kLs | kRs};
    // The bitmap tells which speakers are present, not the coded order, in which AAC puts the
    // centre first. Configurations from 7 up give 0.
    return channelConfig < 7 ? kBitmaps[channelConfig] : 0;
}

UInt32 AC3ChannelBitmap(UInt32 acmod, bool lfe) {
    // 1+1, 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2 (the surrounds of 2/2 and 3/2 are side channels).
    static constexpr UInt32 kBitmaps[8] = {kL | kR,        kC,
                                           kL | kR,        kL | kR | kC,
                                           kL | kR | kCs,  kL | kR | kC | kCs,
                                           kL | kR | kLsd | kRsd, kL | kR | kC | kLsd | kRsd};
    return acmod < 8 ? kBitmaps[acmod] | (lfe ? kLFE : 0) : 0;
}

VYStatus ParseAACCookie(const uint8_t* cookie, size_t size, AudioSpecificConfig& out, const uint8_t** config,
                     size_t* configSize) {
    if (!cookie || size == 0) return kBad;
    EsdsInfo es;
    const uint8_t* asc = cookie;
    size_t ascSize = size;
    // A cookie may be an esds payload or a bare configuration; whatever does not yield specific
    // info as an esds is parsed whole as the latter.
    if (ParseEsds(cookie, size, es) == kErrNone && es.specificInfo) {
        asc = es.specificInfo;
        ascSize = es.specificInfoSize;
    }
    if (VYStatus err = ParseAudioSpecificConfig(asc, ascSize, out)) return err;
    // Both results are optional and written only on success.
    if (config) *config = asc;
    if (configSize) *configSize = ascSize;
    return kErrNone;
}

VYStatus GetMP4ASBDfromESDS(const void* descriptor, UInt32 size, AudioStreamBasicDescription* format) {
    if (!descriptor || !format || size == 0) return kErrParam;
    // ParseEsds reads an 'esds' payload: the descriptor behind a zero version and flags word.
    std::vector<uint8_t> payload(4 + size_t(size), 0);
    std::memcpy(payload.data() + 4, descriptor, size);
    EsdsInfo es;
    if (VYStatus err = ParseEsds(payload.data(), payload.size(), es)) return err;
    AudioStreamBasicDescription f{};
    switch (es.objectTypeIndication) {
        case kEsdsObjectMPEG4Audio:
        case kEsdsObjectMPEG2AACMain:
        case kEsdsObjectMPEG2AACLC:
        case kEsdsObjectMPEG2AACSSR: {
            AudioSpecificConfig config;
            if (!es.specificInfo) return kErrBadPublicMovieAtom;
            if (VYStatus err = ParseAudioSpecificConfig(es.specificInfo, es.specificInfoSize, config)) return err;
            f.mFormatID = !config.sbr ? kSonorelFormatMPEG4AAC
                                      : (config.ps ? kSonorelFormatMPEG4AAC_HE_V2 : kSonorelFormatMPEG4AAC_HE);
            // With band replication the decoder puts out the extension rate, and each packet
            // doubles from 1024 to 2048 frames. Parametric stereo turns a mono core into two
            // channels.
            f.mSampleRate = config.sbr && config.extensionRate ? config.extensionRate : config.sampleRate;
            f.mChannelsPerFrame = config.ps ? 2 : config.channels;
            f.mFramesPerPacket = config.sbr ? 2048 : (config.frameLength960 ? 960 : 1024);
            break;
        }
        case kEsdsObjectMPEG2Layer3:
        case kEsdsObjectMPEG1Audio:
            // Only the format ID is set; rate, channels and frames per packet stay 0, since these
            // descriptors do not give them.
            f.mFormatID = kSonorelFormatMPEGLayer3;
            break;
        default:
            return kErrFormatUnsupported;
    }
    *format = f;
    return kErrNone;
}
