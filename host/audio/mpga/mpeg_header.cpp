#include "host/audio/mpga/mpeg_header.h"

namespace {

// kbit/s by [MPEG-1?][layer - 1][index]; index 0 is the free format, 15 is bad.
constexpr int kKbps[2][3][16] = {
    {
        // MPEG-2 and 2.5
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
    {
        // MPEG-1
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    },
};

// The lower versions use these halved or quartered, which is exact: 44100 gives 22050 and 11025.
constexpr long kMpeg1Rates[3] = {44100, 48000, 32000};

}  // namespace

long MpegSampleRate(MpegVersion version, int index) {
    if (index < 0 || index > 2) return 0;
    switch (version) {
        case MpegVersion::kMpeg1:
            return kMpeg1Rates[index];
        case MpegVersion::kMpeg2:
            return kMpeg1Rates[index] / 2;
        case MpegVersion::kMpeg25:
            return kMpeg1Rates[index] / 4;
        default:
            return 0;
    }
}

int MpegLayer3Kbps(MpegVersion version, int index) {
    if (version == MpegVersion::kReserved || index < 0 || index > 15) return 0;
    // The [2] selects layer III. Indices 0 and 15 are valid here and yield the table's 0.
    return kKbps[version == MpegVersion::kMpeg1 ? 1 : 0][2][index];
}

// 0xFFFB9064 passes: MPEG-1, layer III, bit-rate index 9, sampling index 0.
bool MpegHeaderIsUsableLayer3(uint32_t h) {
    if ((h & 0xFFE00000u) != 0xFFE00000u) return false;  // sync
    if (((h >> 19) & 3) == 1) return false;              // reserved version
    if (((h >> 17) & 3) != 1) return false;              // layer III
    const uint32_t bitrate = (h >> 12) & 15;
    if (bitrate == 0 || bitrate == 15) return false;
    return ((h >> 10) & 3) != 3;
}

bool CMpegHeader::FromInt(unsigned long header) {
    const uint32_t h = static_cast<uint32_t>(header);
    raw_ = h;
    version_ = static_cast<MpegVersion>((h >> 19) & 3);
    const int layerCode = (h >> 17) & 3;
    // The code runs backwards: 1 is layer III, 2 is layer II, 3 is layer I.
    layer_ = layerCode ? 4 - layerCode : 0;
    crcPresent_ = ((h >> 16) & 1) == 0;
    bitrateIndex_ = (h >> 12) & 15;
    sampleRateIndex_ = (h >> 10) & 3;
    padding_ = (h >> 9) & 1;
    mode_ = (h >> 6) & 3;
    modeExtension_ = (h >> 4) & 3;
    sampleRate_ = MpegSampleRate(version_, sampleRateIndex_);
    const bool sync = (h & 0xFFE00000u) == 0xFFE00000u;
    const int kbps = (layer_ && version_ != MpegVersion::kReserved)
                         ? kKbps[version_ == MpegVersion::kMpeg1 ? 1 : 0][layer_ - 1][bitrateIndex_]
                         : 0;
    bitrate_ = kbps * 1000L;
    frameLengthBits_ = 0;
    // Requiring both rates to be nonzero leaves out free format and reserved codes, and guards the
    // divisions below.
    if (sync && kbps && sampleRate_) {
        long bytes;
        if (layer_ == 1) {
            bytes = (12000L * kbps / sampleRate_ + padding_) * 4;
        } else if (layer_ == 3 && !IsMpeg1()) {
            // 72 is 576 samples / 8, and 144 below is 1152 / 8. The division must truncate before
            // padding is added: 128 kbit/s at 44100 Hz gives 417 bytes, or 418 padded.
            bytes = 72000L * kbps / sampleRate_ + padding_;
        } else {
            bytes = 144000L * kbps / sampleRate_ + padding_;
        }
        frameLengthBits_ = bytes * 8;
    }
    usable_ = MpegHeaderIsUsableLayer3(h);
    return usable_;
}

int CMpegHeader::GetSamplesPerFrame() const {
    switch (layer_) {
        case 1:
            return 384;
        case 2:
            return 1152;
        case 3:
            return IsMpeg1() ? 1152 : 576;
        default:
            return 0;
    }
}

// Layer III only. Two-channel modes, joint stereo included, share one size; only mode 3 is the
// smaller one.
int CMpegHeader::GetSideInfoSize() const {
    if (IsMpeg1()) return GetChannels() == 1 ? 17 : 32;
    return GetChannels() == 1 ? 9 : 17;
}
