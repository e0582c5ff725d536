/*
 * Decodes layer III by pairing the ring's frame sync with a libmpg123 handle in feed mode.
 * DecodeFrame syncs, copies one frame out of the ring, checks its CRC word and bit reservoir,
 * feeds it to the library and then hands over either the samples or silence. The count of
 * main-data bytes fed must follow the library's own history, so whatever restarts or drops the
 * handle also zeroes that count. The library handle is made on first use and belongs to the
 * decoder object.
 */
#include "host/audio/mpga/mpga_decoder.h"
#include "host/core/system_library.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>

#include "host/core/status.h"

namespace {

// libmpg123, loaded when the first layer III decoder is made.
#define MPG123_FUNCTIONS(X)                                                                       \
    X(mpg123_close)                                                                               \
    X(mpg123_decode_frame) X(mpg123_delete) X(mpg123_feed) X(mpg123_format) X(mpg123_format_none) \
        X(mpg123_init) X(mpg123_new) X(mpg123_open_feed) X(mpg123_param)
// One macro list makes both these members and the rows to load, so a new library function is added
// in one place.
struct Mpg123Table {
    MPG123_FUNCTIONS(VY_LIBRARY_MEMBER)
};

const Mpg123Table& Mpg123() {
    return VYRequiredLibrary<Mpg123Table>("libmpg123.so.0", [](Mpg123Table& t) {
        return std::vector<VYLibraryFunction>{MPG123_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

// These are the nine rates MpegSampleRate can return; a rate missing here would have no output
// format in the library.
constexpr long kRates[] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

void InitLibraryOnce() {
    static std::once_flag once;
    // Decoders may be made on several threads at once; call_once makes the others wait until the
    // initialisation is done.
    std::call_once(once, [] { Mpg123().mpg123_init(); });
}

// A libmpg123 handle that takes whole frames one at a time and decodes each as it comes:
// no read-ahead for the next header, the info frame decoded as audio, no gapless trim, no
// resampling, quiet; signed 16-bit (or 32-bit float) output at every rate the layer knows.
mpg123_handle* NewLibraryHandle(bool floats) {
    InitLibraryOnce();
    int err = MPG123_OK;
    mpg123_handle* mh = Mpg123().mpg123_new(nullptr, &err);
    if (!mh) return nullptr;
    // `ok` short-circuits, so after the first failure no further setup call is made and the handle
    // is deleted below.
    bool ok =
        Mpg123().mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_NO_READAHEAD,
                              0) == MPG123_OK &&
        Mpg123().mpg123_format_none(mh) == MPG123_OK;
    for (long rate : kRates)
        ok = ok && Mpg123().mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO,
                                          floats ? MPG123_ENC_FLOAT_32 : MPG123_ENC_SIGNED_16) == MPG123_OK;
    ok = ok && Mpg123().mpg123_open_feed(mh) == MPG123_OK;
    if (!ok) {
        Mpg123().mpg123_delete(mh);
        return nullptr;
    }
    return mh;
}

int SideInfoOffset(const CMpegHeader& header) {
    return 4 + (header.GetCrcPresent() ? 2 : 0);
}

}  // namespace

// Works from the top bit down. From crc 0, byte 0x01 is shifted to 0x8000 and the eighth step
// gives 0x8005. A count of 0 returns `crc` unchanged, and one call's result can start the next.
uint16_t MpegCrc16(uint16_t crc, const unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc =
                (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x8005) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

bool MpegLayer3CrcMatches(const CMpegHeader& header, const unsigned char* frame, int length) {
    if (!header.GetCrcPresent()) return true;
    const int side = header.GetSideInfoSize();
    // 4 header bytes, 2 CRC bytes and the side information must be there; a shorter frame counts
    // as a mismatch.
    if (length < 6 + side) return false;
    // The sum covers header bytes 2-3, then jumps over the stored word at bytes 4-5 to the side
    // information at 6.
    uint16_t crc = MpegCrc16(0xFFFF, frame + 2, 2);
    crc = MpegCrc16(crc, frame + 6, side);
    return crc == ((frame[4] << 8) | frame[5]);
}

int MpegLayer3MainDataBegin(const CMpegHeader& header, const unsigned char* frame, int length) {
    const int at = SideInfoOffset(header);
    if (length < at + 2) return 0;
    // The 9 bits are one byte and the top bit of the next: 0x12, 0x80 gives 37.
    if (header.IsMpeg1()) return (frame[at] << 1) | (frame[at + 1] >> 7);
    return frame[at];
}

CMpgaDecoder::CMpgaDecoder(unsigned char* buffer, int size, int rateShift, int eightBit, int mono)
    : input_(buffer, size, false), optionsOk_(rateShift == 0 && eightBit == 0 && mono == 0) {}

mpg123_handle* CMpgaDecoder::Library() {
    if (!made_) {
        // Set before the attempt, so a failed setup is not tried again on each call. Only
        // SetFloatOutput clears it.
        made_ = true;
        mh_ = NewLibraryHandle(floats_);
    }
    return mh_;
}

CMpgaDecoder::~CMpgaDecoder() {
    if (mh_) Mpg123().mpg123_delete(mh_);
}

void CMpgaDecoder::RestartLibrary() {
    // Done even without a handle: after a restart no earlier main data can be referred to.
    mainDataFed_ = 0;
    if (!mh_) return;
    Mpg123().mpg123_close(mh_);
    if (Mpg123().mpg123_open_feed(mh_) != MPG123_OK) {
        Mpg123().mpg123_delete(mh_);
        // With `made_` still true, Library() now returns null and decoding answers
        // kMpgaErrNotReady.
        mh_ = nullptr;
    }
}

// Buffered input and the sync stay; only the library's history is dropped. Setting the current
// value again does nothing.
void CMpgaDecoder::SetFloatOutput(bool floats) {
    if (floats == floats_) return;
    floats_ = floats;
    // A handle of the other encoding is made at the next decode.
    if (mh_) Mpg123().mpg123_delete(mh_);
    mh_ = nullptr;
    made_ = false;
    mainDataFed_ = 0;
}

void CMpgaDecoder::Reset() {
    input_.Reset();
    info_ = MpgaStreamInfo();
    RestartLibrary();
}

VYStatus CMpgaDecoder::DecodeFrame(unsigned char* out, int outSize, int* written) {
    if (written) *written = 0;
    if (!Library() || !optionsOk_ || input_.GetCapacity() == 0) return kMpgaErrNotReady;
    const VYStatus sync = input_.DoSync();
    // The frames after a gap must not draw on main data from before it, so the history goes at
    // once, before the status is returned.
    if (sync == kMpgaSyncLost) RestartLibrary();
    if (sync != kErrNone) return sync;

    const CMpegHeader& header = input_.GetHeader();
    const int length = header.GetFrameLengthBytes();
    const int channels = header.GetChannels();
    const int bytes = header.GetSamplesPerFrame() * channels * (floats_ ? 4 : 2);
    info_.frameLengthBits = header.GetFrameLengthBits();
    info_.channels = channels;
    info_.sampleRate = header.GetSampleRate();
    info_.bitrate = header.GetBitrate();
    info_.samplesPerFrame = header.GetSamplesPerFrame();
    info_.version = header.GetVersion();
    // Tested before anything is consumed, and after the stream info is set, so the caller can work
    // out the size needed and call again for the same frame. MPEG-1 stereo in 16 bits needs 1152 x
    // 2 x 2 = 4608 bytes.
    if (!out || outSize < bytes) return kMpgaErrBufferTooSmall;
    if (length > static_cast<int>(sizeof frame_)) return kMpgaErrDecode;  // no layer III frame is this long

    // The frame may wrap round the ring's end, while the library needs it in one piece.
    input_.Peek(0, frame_, length);
    input_.Skip(header.GetFrameLengthBits());
    const bool crcOk = MpegLayer3CrcMatches(header, frame_, length);
    const int mainDataBegin = MpegLayer3MainDataBegin(header, frame_, length);
    // Compared before this frame's own bytes are added, because the offset points back into
    // earlier frames. Right after a reset only an offset of 0 passes.
    const bool haveMainData = static_cast<uint64_t>(mainDataBegin) <= mainDataFed_;
    // A 417-byte MPEG-1 stereo frame without CRC adds 417 - 4 - 32 = 381 bytes, so the next frame
    // may reach back up to 381.
    const int mainData = length - SideInfoOffset(header) - header.GetSideInfoSize();
    if (mainData > 0) mainDataFed_ += static_cast<uint64_t>(mainData);

    VYStatus result = kErrNone;
    int ret = Mpg123().mpg123_feed(mh_, frame_, static_cast<size_t>(length));
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    size_t produced = 0;
    if (ret == MPG123_OK) {
        ret = Mpg123().mpg123_decode_frame(mh_, &frameNumber, &audio, &produced);
        // MPG123_NEW_FORMAT only announces the format and brings no samples; the second call
        // decodes the frame.
        if (ret == MPG123_NEW_FORMAT)
            ret = Mpg123().mpg123_decode_frame(mh_, &frameNumber, &audio, &produced);
    }
    // The size must be exactly what the header promises, since `bytes` are copied from the
    // library's buffer below.
    if (ret != MPG123_OK || !audio || produced != static_cast<size_t>(bytes)) {
        RestartLibrary();
        return kMpgaErrDecode;
    }
    // A CRC mismatch takes precedence when both checks fail, as the offset was then read from
    // doubtful side information.
    if (!crcOk) {
        result = kMpgaInfoCrcError;
    } else if (!haveMainData) {
        result = kMpgaInfoNoMainData;
    }
    if (result == kErrNone) {
        std::memcpy(out, audio, static_cast<size_t>(bytes));
    } else {
        // The library's samples are dropped for silence of the same length, which keeps the
        // output's timing; `written` is set as for a good frame.
        std::memset(out, 0, static_cast<size_t>(bytes));
    }
    if (written) *written = bytes;
    return result;
}
