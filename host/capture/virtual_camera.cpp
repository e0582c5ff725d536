/*
 * Turns a line of text such as "pattern:640x480@30,flash=30" into a camera that serves drawn test
 * frames or frames from a raw, DV or Motion-JPEG file. The text is parsed into a description, the
 * description picks a frame source, and the camera object wraps that source behind the device
 * interface. No thread makes frames: those that have fallen due are made when a stream starts,
 * when the mode changes, when a reader asks, or when a hand-stepped clock moves. Buffers go round
 * from free to queued to held by the reader and back, under one mutex. The drawn pattern carries
 * its frame index as black and white blocks, and a matching reader gets the index back from the
 * pixels.
 */
#include "host/capture/virtual_camera.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "host/capture/capture_clock.h"
#include "host/capture/compressed_frames.h"
#include "host/graphics/pixel_formats.h"
#include "host/movies/hand_clock.h"
#include "host/threads/time.h"

namespace {

// Largest width or height accepted; the message in ParseSizeRate spells the same number out, so
// change both together.
constexpr int32_t kMaxSide = 16384;
constexpr uint32_t kMaxRatePart = 1000000;
// The "inputs" message in VYParseVirtualCamera repeats this limit as text.
constexpr int kMaxInputs = 8;
// One block for each bit of the uint32_t that VYReadCapturePatternIndex returns, so the two widths
// must stay equal.
constexpr int kCounterBits = 32;

// ---- Text form ----------------------------------------------------------------------------------

bool ParseInt(std::string_view text, int64_t* value) {
    // The whole text must be a decimal number: "30" passes, while "", "30fps", " 30" and a value
    // too large for int64_t fail. On failure *value is not to be relied on.
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// "WxH" or "WxH@RATE" (RATE "N" or "N/D" frames a second); false when the text is not of that shape.
bool ParseSizeRate(std::string_view text, VYVideoMode* mode, bool* hadSize, std::string* why) {
    // A text without '@' is all size. "@25" leaves the size empty, which keeps the width and
    // height already in *mode and sets only the rate.
    std::string_view size = text, rate;
    if (size_t at = text.find('@'); at != std::string_view::npos) size = text.substr(0, at), rate = text.substr(at + 1);
    *hadSize = false;
    if (!size.empty()) {
        size_t x = size.find('x');
        int64_t w = 0, h = 0;
        // Returning with *why still empty tells the caller that this is not a size at all, so it
        // can word its own message, such as "unknown option".
        if (x == std::string_view::npos || !ParseInt(size.substr(0, x), &w) || !ParseInt(size.substr(x + 1), &h))
            return false;
        if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
            *why = "size outside 1-16384";
            return false;
        }
        // The size is stored before the rate is looked at, so a bad rate leaves *mode half
        // changed. Callers drop the whole description when this returns false.
        mode->width = static_cast<int32_t>(w), mode->height = static_cast<int32_t>(h);
        *hadSize = true;
    }
    if (!rate.empty()) {
        int64_t n = 0, d = 1;
        size_t slash = rate.find('/');
        // Without a slash substr takes the whole rate and d stays 1. "30000/1001" gives n = 30000
        // and d = 1001, stored as the interval 1001/30000 of a second.
        if (!ParseInt(rate.substr(0, slash), &n) ||
            (slash != std::string_view::npos && !ParseInt(rate.substr(slash + 1), &d))) {
            *why = "bad rate";
            return false;
        }
        if (n < 1 || d < 1 || n > kMaxRatePart || d > kMaxRatePart) {
            *why = "rate parts must be 1-1000000";
            return false;
        }
        // Frames a second n/d: a frame lasts d/n seconds.
        mode->interval = {static_cast<uint32_t>(d), static_cast<uint32_t>(n)};
    } else if (size.empty()) {
        // Neither part was given, as in "" or "@".
        return false;
    }
    return true;
}

// The order of the tests matters. Names go first because "gray" also has four characters, then
// plain numbers, then any four characters taken as a code. "1234" is therefore read as a number,
// is out of range and gives 0, which means unknown.
OSType ParsePixelFormat(std::string_view text) {
    if (OSType f = VYPixelFormatFromFFmpegName(std::string(text))) return f;
    int64_t depth = 0;
    if (ParseInt(text, &depth)) return depth > 0 && depth < 0x100 ? static_cast<OSType>(depth) : 0;
    if (text.size() == 4)
        return OSType(uint8_t(text[0])) << 24 | OSType(uint8_t(text[1])) << 16 | OSType(uint8_t(text[2])) << 8 |
               OSType(uint8_t(text[3]));
    return 0;
}

// The length is tested first, so the fixed positions below exist. Minutes and seconds must be
// below 60; hours and frames need only be digits.
bool ValidTimecode(std::string_view t) {
    // HH:MM:SS:FF or HH:MM:SS;FF
    if (t.size() != 11 || t[2] != ':' || t[5] != ':' || (t[8] != ':' && t[8] != ';')) return false;
    for (size_t i : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(6), size_t(7), size_t(9), size_t(10)})
        if (t[i] < '0' || t[i] > '9') return false;
    return (t[3] - '0') * 10 + (t[4] - '0') < 60 && (t[6] - '0') * 10 + (t[7] - '0') < 60;
}

// ---- Pattern ------------------------------------------------------------------------------------

struct RGB {
    int r, g, b;
};

// Bars at three quarters of full level (191 of 255), in falling order of brightness: white,
// yellow, cyan, green, magenta, red, blue, black.
constexpr RGB kBars[8] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                          {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};

// Picks the colour matrix for ToYUV: 720x576 counts as standard definition, 1280x720 as high
// definition.
bool IsHD(const VYVideoMode& mode) {
    return mode.height > 576 || mode.width > 1024;
}

struct YUV {
    uint8_t y, u, v;
};

// Integer Rec. 709 (hd) or Rec. 601 conversion to video range, with coefficients scaled by 256 and
// 128 added to round. White gives (220 * 255 + 128) >> 8 = 219, plus 16 makes a luma of 235; black
// gives 16.
YUV ToYUV(RGB c, bool hd) {
    int y, u, v;
    if (hd) {
        y = ((47 * c.r + 157 * c.g + 16 * c.b + 128) >> 8) + 16;
        u = ((-26 * c.r - 87 * c.g + 112 * c.b + 128) >> 8) + 128;
        v = ((112 * c.r - 102 * c.g - 10 * c.b + 128) >> 8) + 128;
    } else {
        y = ((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16;
        u = ((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128;
        v = ((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128;
    }
    return {uint8_t(y), uint8_t(u), uint8_t(v)};
}

// Writes one row of colours in the format (4:2:2 chroma from the pair's average).
void PackRow(OSType format, bool hd, const RGB* c, int32_t width, uint8_t* d) {
    // The caller supplies a row long enough for the format. Fields wider than a byte are written
    // high byte first whatever the host's order.
    switch (format) {
    case 32:
        for (int32_t x = 0; x < width; ++x, d += 4) d[0] = 255, d[1] = uint8_t(c[x].r), d[2] = uint8_t(c[x].g), d[3] = uint8_t(c[x].b);
        break;
    case FourCC("BGRA"):
        for (int32_t x = 0; x < width; ++x, d += 4) d[0] = uint8_t(c[x].b), d[1] = uint8_t(c[x].g), d[2] = uint8_t(c[x].r), d[3] = 255;
        break;
    case FourCC("RGBA"):
        for (int32_t x = 0; x < width; ++x, d += 4) d[0] = uint8_t(c[x].r), d[1] = uint8_t(c[x].g), d[2] = uint8_t(c[x].b), d[3] = 255;
        break;
    case FourCC("ABGR"):
        for (int32_t x = 0; x < width; ++x, d += 4) d[0] = 255, d[1] = uint8_t(c[x].b), d[2] = uint8_t(c[x].g), d[3] = uint8_t(c[x].r);
        break;
    case 24:
        for (int32_t x = 0; x < width; ++x, d += 3) d[0] = uint8_t(c[x].r), d[1] = uint8_t(c[x].g), d[2] = uint8_t(c[x].b);
        break;
    case 16:
        for (int32_t x = 0; x < width; ++x, d += 2) {
            // Each colour keeps its top five bits and the highest bit stays 0, so white becomes
            // 0x7FFF, stored as 7F FF.
            unsigned v = unsigned(c[x].r >> 3) << 10 | unsigned(c[x].g >> 3) << 5 | unsigned(c[x].b >> 3);
            d[0] = uint8_t(v >> 8), d[1] = uint8_t(v);
        }
        break;
    case 40:  // index 0 is white
        // The weights add up to 256, so white gives 255 - 255 = 0 and black gives 255. Brightness
        // undoes the inversion.
        for (int32_t x = 0; x < width; ++x) d[x] = uint8_t(255 - (c[x].r * 77 + c[x].g * 150 + c[x].b * 29 + 128) / 256);
        break;
    case FourCC("2vuy"):
    case FourCC("yuvs"): {
        bool uyvy = format == FourCC("2vuy");
        for (int32_t x = 0; x < width; x += 2, d += 4) {
            // With an odd width the last pixel is paired with itself, and a full four-byte pair is
            // still written.
            RGB a = c[x], b = x + 1 < width ? c[x + 1] : c[x];
            YUV ya = ToYUV(a, hd), yb = ToYUV(b, hd);
            // The chroma comes from the mean of the two RGB colours, rounded up, while each pixel
            // keeps its own luma. Both pixels of a pair thus share one tint, which is why the
            // counter has to redraw whole pairs.
            YUV m = ToYUV({(a.r + b.r + 1) / 2, (a.g + b.g + 1) / 2, (a.b + b.b + 1) / 2}, hd);
            if (uyvy)
                d[0] = m.u, d[1] = ya.y, d[2] = m.v, d[3] = yb.y;
            else
                d[0] = ya.y, d[1] = m.u, d[2] = yb.y, d[3] = m.v;
        }
        break;
    }
    default: break;
    }
}

// The counter's blocks: side and blocks a row, so that the 32 fit the width when they can.
struct CounterLayout {
    // Drawing and reading both take the block positions from here. If they worked them out
    // separately, a change to one would make the index unreadable.
    int32_t side, perRow;
};
CounterLayout Layout(int32_t width) {
    // Width 640 gives 20, clamped to 8, so 80 blocks fit in a row and the 32 take 256 pixels.
    // Width 160 gives blocks of 5, exactly 32 a row. Width 20 gives 0, raised to 1, and the blocks
    // wrap onto a second row.
    int32_t side = std::clamp(width / kCounterBits, 1, 8);
    return {side, std::max(1, width / side)};
}

// Brightness (0-255) of pixel (x, y) of a frame in one of the drawn formats.
int Brightness(OSType format, const uint8_t* row, int32_t x) {
    // The scale is loose: it only has to put black and white on opposite sides of 128. The 4:2:2
    // formats return the luma byte as it is, so black reads 16 and white 235.
    switch (format) {
    case 32: return (row[x * 4 + 1] + row[x * 4 + 2] + row[x * 4 + 3]) / 3;
    case FourCC("ABGR"): return (row[x * 4 + 1] + row[x * 4 + 2] + row[x * 4 + 3]) / 3;
    case FourCC("BGRA"):
    case FourCC("RGBA"): return (row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2]) / 3;
    case 24: return (row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2]) / 3;
    case 16: {
        unsigned v = unsigned(row[x * 2]) << 8 | row[x * 2 + 1];
        // Three five-bit fields add up to at most 93, which is scaled to 255.
        return int(((v >> 10 & 31) + (v >> 5 & 31) + (v & 31)) * 255 / 93);
    }
    case 40: return 255 - row[x];
    // Bytes run U Y V Y, so pixel 3 is in the second pair and its luma is at 1 * 4 + 1 + 2 = 7.
    case FourCC("2vuy"): return row[(x / 2) * 4 + 1 + (x & 1) * 2];
    case FourCC("yuvs"): return row[(x / 2) * 4 + (x & 1) * 2];
    default: return 0;
    }
}

// ---- Cameras ------------------------------------------------------------------------------------

// What makes a camera's frames.
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // Frame `index` in `mode` into *out (resized to the frame); a nonzero status ends the stream.
    virtual VYStatus Make(const VYVideoMode& mode, SInt64 index, std::vector<uint8_t>* out) = 0;
};

// Holds no position: a frame depends only on the mode and index passed in, so a mode change needs
// nothing from the source.
class PatternSource : public FrameSource {
  public:
    explicit PatternSource(int flashEvery) : flashEvery_(flashEvery) {}
    VYStatus Make(const VYVideoMode& mode, SInt64 index, std::vector<uint8_t>* out) override {
        // Rows are packed with no padding, matching the rowBytes that Advance reports for
        // uncompressed frames.
        int32_t rowBytes = VYVideoRowBytes(mode.format, mode.width);
        out->resize(size_t(rowBytes) * size_t(mode.height));
        return VYDrawCapturePattern(mode, index, flashEvery_, out->data(), rowBytes);
    }

  private:
    int flashEvery_;
};

// Serves a file of equal-sized frames laid end to end with no headers. The size is fixed in Open
// and Make ignores its mode argument, which works because a file camera offers just one mode.
class RawFileSource : public FrameSource {
  public:
    ~RawFileSource() override {
        if (fd_ >= 0) close(fd_);
    }
    VYStatus Open(const std::string& path, const VYVideoMode& mode, bool loop) {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return errno == ENOENT ? kErrFileNotFound : kErrIO;
        struct stat st {};
        // The frame count comes from st_size, so pipes and devices are refused. The descriptor
        // stays in fd_ on this and later failures, and the destructor closes it.
        if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return kErrIO;
        int32_t rowBytes = VYVideoRowBytes(mode.format, mode.width);
        // A row size of 0 means the format cannot be laid out in rows. The division tests that the
        // product on the next line fits in size_t.
        if (rowBytes == 0 || size_t(mode.height) > SIZE_MAX / size_t(rowBytes)) return kErrParam;
        frameSize_ = size_t(rowBytes) * size_t(mode.height);
        // A partial frame at the end is ignored: with 614400-byte frames, a 1500000-byte file
        // holds 2.
        frames_ = static_cast<SInt64>(uint64_t(st.st_size) / frameSize_);
        loop_ = loop;
        // Refusing an empty file here also keeps Make from taking a remainder by zero.
        return frames_ == 0 ? kErrEOF : kErrNone;
    }
    VYStatus Make(const VYVideoMode&, SInt64 index, std::vector<uint8_t>* out) override {
        // Without looping, kErrEOF ends the stream; with it, index 7 of a 3-frame file reads frame
        // 1.
        if (index >= frames_ && !loop_) return kErrEOF;
        SInt64 k = index % frames_;
        out->resize(frameSize_);
        size_t done = 0;
        while (done < frameSize_) {
            // pread takes its own offset, so no file position is kept between frames. A short read
            // goes round again for the rest, and a read cut off by a signal is retried.
            ssize_t n = pread(fd_, out->data() + done, frameSize_ - done, off_t(k) * off_t(frameSize_) + off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n == 0 ? kErrEOF : kErrIO;  // the file shrank under us
            done += size_t(n);
        }
        return kErrNone;
    }

  private:
    int fd_ = -1;
    size_t frameSize_ = 0;
    SInt64 frames_ = 0;
    bool loop_ = false;
};

// Reads exactly `size` bytes at `offset`; kErrEOF when the file ends first.
VYStatus ReadAt(int fd, uint8_t* out, size_t size, off_t offset) {
    // A short read continues from where it stopped. A size of 0 returns kErrNone without touching
    // the file.
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, out + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? kErrEOF : kErrIO;
        done += size_t(n);
    }
    return kErrNone;
}

// *fd can be left open when this fails after opening, so the caller must close any descriptor that
// is not negative, whatever the status. *size is set only on success.
VYStatus OpenFile(const std::string& path, int* fd, off_t* size) {
    *fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (*fd < 0) return errno == ENOENT ? kErrFileNotFound : kErrIO;
    struct stat st {};
    if (fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) return kErrIO;
    *size = st.st_size;
    return kErrNone;
}

// The first frame decides the frame size and line standard for the whole file; later frames are
// found by multiplying, not by searching.
class DVFileSource : public FrameSource {
  public:
    ~DVFileSource() override {
        if (fd_ >= 0) close(fd_);
    }
    // Opens the file and reads its first frame's shape into *mode.
    VYStatus Open(const std::string& path, bool loop, VYVideoMode* mode) {
        off_t size = 0;
        if (VYStatus st = OpenFile(path, &fd_, &size)) return st;
        // Reads enough for two of the larger frames and 80 bytes more, or the whole file when it
        // is shorter, so a short clip is not refused for its length here.
        std::vector<uint8_t> head(std::min<size_t>(size_t(size), 2 * kVYDVFrameBytes625 + 80));
        if (head.empty()) return kErrEOF;
        if (VYStatus st = ReadAt(fd_, head.data(), head.size(), 0)) return st;
        // The mode filled in below replaces the caller's entirely, so a rate given in the text has
        // no effect on a DV file.
        if (VYStatus st = VYDVFrameShapeOf(head.data(), head.size(), &shape_)) return st;
        frames_ = SInt64(uint64_t(size) / shape_.frameBytes);
        loop_ = loop;
        *mode = shape_.pal ? VYVideoMode{kVYVideoFormatDVPAL, 720, 576, {1, 25}}
                           : VYVideoMode{kVYVideoFormatDV, 720, 480, {1001, 30000}};
        return kErrNone;
    }
    VYStatus Make(const VYVideoMode&, SInt64 index, std::vector<uint8_t>* out) override {
        if (index >= frames_ && !loop_) return kErrEOF;
        out->resize(shape_.frameBytes);
        if (VYStatus st = ReadAt(fd_, out->data(), out->size(), off_t(index % frames_) * off_t(shape_.frameBytes)))
            return st;
        // Each frame is checked against the shape found in Open. One that does not match ends the
        // stream with kErrCodecBadData, after the frames queued before it have been read.
        return VYDVFrameHeaderValid(out->data(), out->size(), shape_) ? kErrNone : kErrCodecBadData;
    }

  private:
    int fd_ = -1;
    VYDVFrameShape shape_;
    SInt64 frames_ = 0;
    bool loop_ = false;
};

// The frames are found when the file is opened; the file is held in memory (the camera is for tests
// and short clips).
class JPEGFileSource : public FrameSource {
  public:
    // A limit of 1 GiB, because Open reads the whole file into memory.
    static constexpr off_t kMaxFileBytes = off_t(1) << 30;
    VYStatus Open(const std::string& path, bool loop, VYVideoMode* mode) {
        int fd = -1;
        off_t size = 0;
        VYStatus st = OpenFile(path, &fd, &size);
        // Tested before the resize, so an oversized file costs no allocation.
        if (st == kErrNone && size > kMaxFileBytes) st = kErrParam;
        if (st == kErrNone) {
            bytes_.resize(size_t(size));
            st = ReadAt(fd, bytes_.data(), bytes_.size(), 0);
        }
        // Closed on success and failure alike; from here on the bytes in memory are all that is
        // used.
        if (fd >= 0) close(fd);
        if (st) return st;
        size_t pos = 0;
        while (pos + 1 < bytes_.size()) {
            // FF D8 is the JPEG start-of-image marker.
            if (bytes_[pos] != 0xFF || bytes_[pos + 1] != 0xD8) {  // bytes between frames are skipped
                ++pos;
                continue;
            }
            size_t length = 0;
            int32_t w = 0, h = 0;
            // A nonzero result means no whole frame could be found at this position. Frames
            // already listed are kept and remain playable.
            if (VYFindJPEGFrame(bytes_.data() + pos, bytes_.size() - pos, &length, &w, &h)) {
                broken_ = true;  // the stream ends there
                break;
            }
            // The first frame sets the size of the camera's one mode. The rate in *mode is left as
            // the text gave it.
            if (frames_.empty()) mode->width = w, mode->height = h;
            frames_.push_back({pos, length});
            pos += length;
        }
        // The two results lead to different messages in VYMakeVirtualCamera: a broken first frame,
        // or no frame at all.
        if (frames_.empty()) return broken_ ? kErrCodecBadData : kErrEOF;
        if (mode->width <= 0 || mode->height <= 0) return kErrCodecBadData;
        mode->format = kVYVideoFormatJPEG;
        // A file with a break in it does not loop even when asked to. It plays the frames before
        // the break and then reports kErrCodecBadData.
        loop_ = loop && !broken_;
        return kErrNone;
    }
    VYStatus Make(const VYVideoMode&, SInt64 index, std::vector<uint8_t>* out) override {
        SInt64 count = SInt64(frames_.size());
        if (index >= count && !loop_) return broken_ ? kErrCodecBadData : kErrEOF;
        auto [offset, length] = frames_[size_t(index % count)];
        // The frame is copied into the caller's buffer, so a queued frame does not point into
        // bytes_.
        out->assign(bytes_.begin() + std::ptrdiff_t(offset), bytes_.begin() + std::ptrdiff_t(offset + length));
        return kErrNone;
    }

  private:
    std::vector<uint8_t> bytes_;
    std::vector<std::pair<size_t, size_t>> frames_;
    bool broken_ = false;
    bool loop_ = false;
};

// Raised before use, so the first camera is number 1. It is atomic so that cameras made on
// different threads get different numbers.
std::atomic<uint32_t> gSerial{0};

// lock_ guards the state that changes; info_ and clock_ are const, and hand_ is atomic because
// Now() may run without the lock. While streaming, each buffer index is in one place at a time: in
// free_, in a queued frame, or in held_.
class VirtualCamera final : public VYVideoDevice, public VYCaptureClockFollower {
  public:
    VirtualCamera(VYVideoDeviceInfo info, std::unique_ptr<FrameSource> source, VYVirtualCameraClock clock)
        : info_(std::move(info)), source_(std::move(source)), clock_(clock) {
        // Controls and features get their own copies because info_ is const: Info() goes on
        // showing the starting values while the setters change these.
        for (int i = 0; i < kVYVideoControlKindCount; ++i) controls_[i] = info_.controls[i].value;
        features_ = info_.features;
    }
    // Leaves the clock's followers before the members are destroyed, so the clock cannot call into
    // a dead camera.
    ~VirtualCamera() override { StopStream(); }

    const VYVideoDeviceInfo& Info() const override { return info_; }

    VYStatus SelectInput(int input) override {
        std::lock_guard lock(lock_);
        if (input < 0 || input >= int(info_.inputs.size())) return kErrParam;
        input_ = input;
        return kErrNone;
    }
    int CurrentInput() const override {
        std::lock_guard lock(lock_);
        return input_;
    }
    // The standard is the camera's own, whichever input: a change while streaming drops what is queued
    // and is told once, the frames going on as they were.
    VYStatus SelectStandard(uint32_t standard) override {
        std::lock_guard lock(lock_);
        if (size_t(input_) >= info_.inputs.size()) return kErrFeatureUnsupported;
        const uint32_t offered = info_.inputs[size_t(input_)].standards;
        // Exactly one bit must be set: 6 & 5 = 4 is nonzero, so a mask of two standards is
        // refused.
        if (standard == 0 || (standard & (standard - 1)) || !(offered & standard)) return kErrParam;
        if (standard == standard_) return kErrNone;
        standard_ = standard;
        if (streaming_) {
            // Queued buffers go back to free_ before the queue is emptied, otherwise they would be
            // lost until the next StartStream. Frames the reader holds are untouched and still
            // have to be released.
            for (const VYVideoFrame& f : queue_) free_.push_back(f.buffer);
            queue_.clear();
            formatChanged_ = true;
        }
        return kErrNone;
    }
    uint32_t CurrentStandard() const override {
        std::lock_guard lock(lock_);
        if (standard_) return standard_;
        if (size_t(input_) >= info_.inputs.size()) return 0;
        const uint32_t offered = info_.inputs[size_t(input_)].standards;
        // Keeps the lowest set bit: 6 (binary 110) gives 2. An empty mask gives 0.
        return offered & (~offered + 1);  // the lowest it offers
    }
    VYStatus SelectMode(int mode) override {
        SInt64 now = Now();  // of the clock the stream follows
        std::lock_guard lock(lock_);
        if (mode < 0 || mode >= int(info_.modes.size())) return kErrParam;
        // Choosing the current mode again changes nothing: the queue is kept and no format change
        // is reported.
        if (mode == mode_) return kErrNone;
        mode_ = mode;
        if (streaming_) {
            for (const VYVideoFrame& f : queue_) free_.push_back(f.buffer);
            queue_.clear();
            formatChanged_ = true;
            // The new mode's frames follow from now.
            segmentStart_ = now;
            // Indexes run on across the change while the timing starts afresh. If frame 10 is
            // next, it is due now and frame 11 one interval later. Without a new segment, Advance
            // would apply the new interval to frames already made.
            segmentIndex_ = next_;
            Advance(now);
        }
        return kErrNone;
    }
    int CurrentMode() const override {
        std::lock_guard lock(lock_);
        return mode_;
    }
    VYStatus SetControl(VYVideoControlKind kind, uint16_t value) override {
        int i = static_cast<int>(kind);
        // No lock is needed yet, since info_ does not change after construction.
        if (i < 0 || i >= kVYVideoControlKindCount || !info_.controls[i].present) return kErrFeatureUnsupported;
        std::lock_guard lock(lock_);
        controls_[i] = value;
        return kErrNone;
    }
    VYStatus GetControl(VYVideoControlKind kind, uint16_t* value) const override {
        int i = static_cast<int>(kind);
        if (!value) return kErrParam;
        if (i < 0 || i >= kVYVideoControlKindCount || !info_.controls[i].present) return kErrFeatureUnsupported;
        std::lock_guard lock(lock_);
        *value = controls_[i];
        return kErrNone;
    }
    VYStatus GetFeature(OSType type, VYVideoFeature* feature) const override {
        if (!feature) return kErrParam;
        std::lock_guard lock(lock_);
        for (const VYVideoFeature& f : features_)
            if (f.type == type) return *feature = f, kErrNone;
        return kErrFeatureUnsupported;
    }
    VYStatus SetFeature(OSType type, const VYVideoFeature& value) override {
        // All the checks come before the first write, so a refused value leaves the feature as it
        // was. Raw and absolute values are stored side by side; neither is worked out from the
        // other.
        std::lock_guard lock(lock_);
        for (VYVideoFeature& f : features_) {
            if (f.type != type) continue;
            if (value.rawValue < f.rawMinimum || value.rawValue > f.rawMaximum) return kErrParam;
            // A state may use just the bits the feature lists among its capabilities.
            if ((value.state & ~f.capabilities) != 0) return kErrParam;
            // The absolute range matters only when the new state turns absolute control on.
            if ((value.state & kVYFeatureAbsolute) &&
                (value.absoluteValue < f.absoluteMinimum || value.absoluteValue > f.absoluteMaximum))
                return kErrParam;
            f.rawValue = value.rawValue;
            f.absoluteValue = value.absoluteValue;
            f.state = value.state;
            return kErrNone;
        }
        return kErrFeatureUnsupported;
    }

    VYStatus StartStream(const VYVideoStreamOptions& options) override {
        if (options.buffers < 1 || options.buffers > 64) return kErrParam;
        // The clock is chosen once for each stream. A camera on the capture clock follows the hand
        // clock only if that clock is hand-stepped at this moment.
        bool hand = clock_ == VYVirtualCameraClock::hand ||
                    (clock_ == VYVirtualCameraClock::capture && VYCaptureClockHandStepped());
        {
            std::lock_guard lock(lock_);
            if (streaming_) return kErrStateForbids;
            hand_ = hand;  // before Now()
            // Replaces the buffers, so data pointers from an earlier stream must not be used after
            // a restart.
            buffers_.assign(size_t(options.buffers), {});
            free_.clear();
            for (int i = 0; i < options.buffers; ++i) free_.push_back(i);
            held_.clear();
            queue_.clear();
            counts_ = {};
            next_ = 0;
            segmentIndex_ = 0;
            segmentStart_ = Now();
            formatChanged_ = false;
            end_ = kErrNone;
            streaming_ = true;
            // Frame 0 is due at the start time itself, so it is made here and can be read at once.
            Advance(segmentStart_);
        }
        // Done after lock_ is released, because the clock calls CaptureClockMoved, which takes
        // lock_. Joining with it held would take the two locks in the opposite order.
        if (hand) VYCaptureClockAddFollower(this);
        return kErrNone;
    }
    VYStatus StopStream() override {
        // The clock's lock is taken before ours when it moves us: leave it first.
        VYCaptureClockRemoveFollower(this);
        std::lock_guard lock(lock_);
        // Frames the reader still holds are forgotten, and releasing one after this returns
        // kErrParam. The made and dropped counts stay until the next StartStream.
        streaming_ = false;
        queue_.clear();
        held_.clear();
        return kErrNone;
    }
    bool Streaming() const override {
        std::lock_guard lock(lock_);
        return streaming_;
    }
    VYStatus ReadFrame(VYVideoFrame* frame) override {
        if (!frame) return kErrParam;
        SInt64 now = Now();
        std::lock_guard lock(lock_);
        if (!streaming_) return kErrStateForbids;
        // On the host clock, reading is what makes the frames: after a long pause those due are
        // made in one go, as far as buffers allow, and the rest are counted as dropped. On the
        // hand clock CaptureClockMoved has already made them.
        if (!hand_) Advance(now);
        // The change is reported before any frame, so the reader learns of it before it sees data
        // in the new mode.
        if (formatChanged_) {
            formatChanged_ = false;
            return kErrDigitizerFormatChanged;
        }
        // The end status waits until the queue is empty, so frames made before the end are still
        // delivered. It is then returned on each read.
        if (queue_.empty()) return end_ != kErrNone ? end_ : kErrNotAvailableYet;
        *frame = queue_.front();
        queue_.pop_front();
        // The frame's data stays valid until the buffer is released and used again, or the stream
        // restarts.
        held_.push_back(frame->buffer);
        return kErrNone;
    }
    VYStatus ReleaseFrame(const VYVideoFrame& frame) override {
        std::lock_guard lock(lock_);
        auto it = std::find(held_.begin(), held_.end(), frame.buffer);
        // Refuses a second release. Otherwise the index would be in free_ twice and two frames
        // could share one buffer.
        if (it == held_.end()) return kErrParam;
        held_.erase(it);
        free_.push_back(frame.buffer);
        return kErrNone;
    }
    VYVideoStreamCounts Counts() const override {
        std::lock_guard lock(lock_);
        VYVideoStreamCounts c = counts_;
        // Filled in at the time of the call; the other counts run from the start of the stream.
        c.queued = int32_t(queue_.size());
        return c;
    }

    void CaptureClockMoved(SInt64 micros) override {
        std::lock_guard lock(lock_);
        // The camera may have stopped before this call got the lock, so the state is checked again
        // under it.
        if (streaming_ && hand_) Advance(micros);
    }

  private:
    // The time on the clock the stream follows.
    SInt64 Now() const { return hand_ ? VYHandClockMicros() : static_cast<SInt64>(Microseconds()); }

    // Makes every frame due by `now`, in order (lock held).
    void Advance(SInt64 now) {
        const VYVideoMode& mode = info_.modes[size_t(mode_)];
        while (end_ == kErrNone) {
            SInt64 k = next_ - segmentIndex_;
            // Worked out from the segment's start each time, multiplying before dividing, so
            // rounding does not build up. At 1001/30000, frame 1 is due at 33366 microseconds and
            // frame 30 at exactly 1001000, where adding 33366 thirty times would give 1000980.
            SInt64 due = segmentStart_ + k * SInt64(mode.interval.numerator) * 1000000 / SInt64(mode.interval.denominator);
            if (due > now) break;
            // With no buffer free the frame is skipped but keeps its index, so the reader sees a
            // gap. The source is not asked for it, so the end of a file shows only once a buffer
            // is free again.
            if (free_.empty()) {
                ++counts_.dropped;
            } else {
                int b = free_.back();  // the buffer freed last, still in the caches
                // The index leaves free_ only after Make succeeds, so a failed frame does not lose
                // its buffer.
                VYStatus st = source_->Make(mode, next_, &buffers_[size_t(b)]);
                if (st != kErrNone) {
                    end_ = st;
                    break;
                }
                free_.pop_back();
                VYVideoFrame f;
                f.data = buffers_[size_t(b)].data();
                f.size = buffers_[size_t(b)].size();
                f.rowBytes = VYVideoFormatIsCompressed(mode.format) ? 0 : VYVideoRowBytes(mode.format, mode.width);
                f.mode = mode;
                // The time the frame was due, not when it was made, so stamps stay evenly spaced
                // even when several frames are made in one call.
                f.hostTime = due;
                f.index = next_;
                // In units of 1/timeScale seconds: at 1001/30000, frame 30 has 30030, or 1.001
                // seconds.
                f.deviceTime = next_ * SInt64(mode.interval.numerator);
                f.timeScale = mode.interval.denominator;
                f.buffer = b;
                queue_.push_back(f);
            }
            // Dropped frames count as made too: with 2 free buffers and 5 frames due, made rises
            // by 5, dropped by 3, and 2 are queued.
            ++counts_.made;
            ++next_;
        }
    }

    const VYVideoDeviceInfo info_;
    std::unique_ptr<FrameSource> source_;
    const VYVirtualCameraClock clock_;

    mutable std::mutex lock_;
    int input_ = 0;
    int mode_ = 0;
    uint16_t controls_[kVYVideoControlKindCount] = {};
    std::vector<VYVideoFeature> features_;
    bool streaming_ = false;
    // Atomic because ReadFrame and SelectMode call Now() before they take lock_.
    std::atomic<bool> hand_{false};
    std::vector<std::vector<uint8_t>> buffers_;
    // Used as a stack: buffers are taken from the back and returned to the back.
    std::deque<int> free_;
    std::vector<int> held_;
    std::deque<VYVideoFrame> queue_;
    VYVideoStreamCounts counts_;
    SInt64 next_ = 0;          // the next frame's index
    SInt64 segmentIndex_ = 0;  // index of the first frame in the current mode
    SInt64 segmentStart_ = 0;  // when it was due
    bool formatChanged_ = false;
    uint32_t standard_ = 0;  // 0: none chosen
    VYStatus end_ = kErrNone;
};

}  // namespace

// Names must match exactly, including case. 0 means no match, which lets callers go on to try
// other readings of the text.
OSType VYPixelFormatFromFFmpegName(const std::string& name) {
    static const std::pair<const char*, OSType> kNames[] = {
        {"uyvy422", FourCC("2vuy")}, {"yuyv422", FourCC("yuvs")}, {"argb", 32},
        {"rgb24", 24},               {"rgb555be", 16},            {"gray", 40},
        {"bgra", FourCC("BGRA")},    {"rgba", FourCC("RGBA")},    {"abgr", FourCC("ABGR")},
    };
    for (const auto& [n, f] : kNames)
        if (name == n) return f;
    return 0;
}

VYStatus VYDrawCapturePattern(const VYVideoMode& mode, SInt64 index, int flashEvery, uint8_t* dst, int32_t rowBytes) {
    int32_t need = VYVideoRowBytes(mode.format, mode.width);
    // rowBytes may exceed the packed width. Only the packed bytes of each row are written, so the
    // padding keeps its contents.
    if (!dst || need == 0 || rowBytes < need || mode.height < 1) return kErrParam;
    const bool hd = IsHD(mode);
    const int32_t w = mode.width, h = mode.height;
    // Frame 0 flashes as well: with flashEvery 30, frames 0, 30 and 60 are white. A value of 0 or
    // less turns flashing off.
    const bool flash = flashEvery > 0 && index % flashEvery == 0;
    std::vector<RGB> colours(static_cast<size_t>(w) + 1);
    std::vector<uint8_t> row(static_cast<size_t>(need));
    // Colour bars over the top two thirds, a grey ramp moving 4 pixels a frame below.
    const int32_t barRows = flash ? h : std::max<int32_t>(1, h * 2 / 3);
    // At width 640 each bar is 80 pixels wide, so x = 80 gives bar 1. The rows are alike, so one
    // is packed and then copied to each line.
    for (int32_t x = 0; x < w; ++x) colours[size_t(x)] = flash ? RGB{255, 255, 255} : kBars[int64_t(x) * 8 / w];
    PackRow(mode.format, hd, colours.data(), w, row.data());
    for (int32_t y = 0; y < barRows; ++y) std::memcpy(dst + size_t(y) * size_t(rowBytes), row.data(), size_t(need));
    if (barRows < h) {
        // The remainder comes first to keep the number small. It does not cause a jump, since
        // after w frames the shift is 4 * w, a whole number of turns.
        const int64_t shift = (index % w) * 4;
        for (int32_t x = 0; x < w; ++x) {
            // At width 640, frame 10 shifts by 40, so the left edge is 40 * 256 / 640 = 16. The
            // result stays within 0-255.
            int g = int((int64_t(x) + shift) % w * 256 / w);
            colours[size_t(x)] = {g, g, g};
        }
        PackRow(mode.format, hd, colours.data(), w, row.data());
        for (int32_t y = barRows; y < h; ++y) std::memcpy(dst + size_t(y) * size_t(rowBytes), row.data(), size_t(need));
    }
    // The counter: bit 31 first, white for 1 and black for 0.
    const CounterLayout layout = Layout(w);
    // Drawn last, on top of the bars. Indexes beyond 32 bits keep only their low 32.
    const uint32_t value = static_cast<uint32_t>(index);
    for (int bit = 0; bit < kCounterBits; ++bit) {
        int32_t bx = bit % layout.perRow * layout.side, by = bit / layout.perRow * layout.side;
        // Blocks are clipped to the frame and those fully outside are skipped, so a tiny picture
        // is still drawn although its index cannot be read back.
        int32_t bw = std::min(layout.side, w - bx), bh = std::min(layout.side, h - by);
        if (bw <= 0 || bh <= 0) continue;
        bool one = (value >> (kCounterBits - 1 - bit)) & 1;
        RGB c = one ? RGB{255, 255, 255} : RGB{0, 0, 0};
        // A 4:2:2 block starting on an odd pixel shares its pair with the pixel before it: redraw
        // the whole pair from the row as drawn, with the block's pixels set.
        int32_t x0 = bx, x1 = bx + bw;
        for (int32_t y = by; y < by + bh; ++y) {
            uint8_t* line = dst + size_t(y) * size_t(rowBytes);
            if (mode.format == FourCC("2vuy") || mode.format == FourCC("yuvs")) {
                // Widens the block to whole pairs. At width 160 the second block covers pixels 5
                // to 9, so the pair starting at 4 is redrawn as well.
                int32_t p0 = x0 & ~1, p1 = std::min(w, (x1 + 1) & ~1);
                for (int32_t x = p0; x < p1; ++x) {
                    if (x >= x0 && x < x1) {
                        colours[size_t(x)] = c;
                    } else {
                        // A pixel just before the block belongs to the block drawn last, so it is
                        // black or white and the threshold gives it back unchanged. One just after
                        // is overwritten if another block follows there.
                        int v = Brightness(mode.format, line, x) >= 128 ? 255 : 0;
                        colours[size_t(x)] = {v, v, v};
                    }
                }
                // Two pixels take four bytes, and p0 is even, so this is the first byte of its
                // pair.
                PackRow(mode.format, hd, colours.data() + p0, p1 - p0, line + size_t(p0 / 2) * 4);
            } else {
                for (int32_t x = x0; x < x1; ++x) colours[size_t(x)] = c;
                int32_t bpp = need / w;
                PackRow(mode.format, hd, colours.data() + x0, bw, line + size_t(x0) * size_t(bpp));
            }
        }
    }
    return kErrNone;
}

bool VYReadCapturePatternIndex(OSType format, int32_t width, int32_t height, const uint8_t* data, int32_t rowBytes,
                               uint32_t* index) {
    if (!data || !index || VYVideoRowBytes(format, width) == 0 || rowBytes < VYVideoRowBytes(format, width)) return false;
    const CounterLayout layout = Layout(width);
    uint32_t value = 0;
    for (int bit = 0; bit < kCounterBits; ++bit) {
        int32_t bx = bit % layout.perRow * layout.side, by = bit / layout.perRow * layout.side;
        // A block must fit entirely, which is stricter than the drawing. *index is written only
        // when all the bits have been read.
        if (bx + layout.side > width || by + layout.side > height) return false;
        // Samples the middle of the block, (4, 4) for the first block of side 8, away from edges
        // that scaling or compression may blur.
        int32_t cx = bx + layout.side / 2, cy = by + layout.side / 2;
        // The highest bit comes first, the order in which the blocks were drawn.
        value = value << 1 | (Brightness(format, data + size_t(cy) * size_t(rowBytes), cx) >= 128 ? 1u : 0u);
    }
    *index = value;
    return true;
}

VYStatus VYParseVirtualCamera(const std::string& text, VYVirtualCameraDescription* out, std::string* error) {
    std::string why;
    // Gives the reason, if the caller wants one, and the status together. *out is written only at
    // the very end, so a failed parse leaves it unchanged.
    auto fail = [&](std::string reason) {
        if (error) *error = std::move(reason);
        return kErrParam;
    };
    if (!out) return fail("no description");
    VYVirtualCameraDescription desc;
    // Only the first colon splits, so a time code such as 01:00:00:00 later in the text stays
    // whole.
    size_t colon = text.find(':');
    if (colon == std::string::npos) return fail("no kind (pattern: or file:)");
    std::string kind = text.substr(0, colon);
    std::vector<std::string> parts;
    {
        std::string rest = text.substr(colon + 1);
        size_t start = 0;
        while (true) {
            // Commas cannot be escaped, so a path or name cannot contain one. An empty rest still
            // gives one empty part, so parts[0] exists.
            size_t comma = rest.find(',', start);
            parts.push_back(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    size_t first = 0;
    bool hadSize = false;
    desc.mode = {FourCC("2vuy"), 640, 480, {1001, 30000}};
    if (kind == "pattern") {
        desc.kind = VYVirtualCameraKind::pattern;
        // A first part with '=' is already an option, so the loop below starts from it. Anything
        // else there must be a size or rate, or be empty to keep the defaults.
        if (parts[0].find('=') != std::string::npos) {
            first = 0;
        } else if (!parts[0].empty()) {
            if (!ParseSizeRate(parts[0], &desc.mode, &hadSize, &why)) return fail(why.empty() ? "bad size " + parts[0] : why);
            first = 1;
        } else {
            first = 1;
        }
    } else if (kind == "file") {
        desc.kind = VYVirtualCameraKind::rawFile;
        desc.path = parts[0];
        if (desc.path.empty()) return fail("no file");
        // Raw bytes do not tell their format, so it is cleared here and the check after the
        // options refuses a text that never names one.
        desc.mode.format = 0;
        desc.mode.interval = {1, 30};
        first = 1;
    } else if (kind == "dv" || kind == "mjpeg") {
        desc.kind = kind == "dv" ? VYVirtualCameraKind::dvFile : VYVirtualCameraKind::jpegFile;
        desc.path = parts[0];
        desc.mode.interval = {1, 30};
        // The last '@' starts the rate: "clip.mjpg@25" gives an interval of 1/25 and the path
        // "clip.mjpg". What follows it must parse as a rate, or the text is refused.
        if (size_t at = desc.path.rfind('@'); kind == "mjpeg" && at != std::string::npos) {
            VYVideoMode rate;
            bool unused = false;
            if (!ParseSizeRate(desc.path.substr(at), &rate, &unused, &why)) return fail(why.empty() ? "bad rate" : why);
            desc.mode.interval = rate.interval;
            desc.path.resize(at);
        }
        if (desc.path.empty()) return fail("no file");
        desc.mode.format = kind == "dv" ? kVYVideoFormatDV : kVYVideoFormatJPEG;
        first = 1;
    } else {
        return fail("unknown kind " + kind);
    }
    for (size_t i = first; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        // Splits at the first '=', so a value may contain more of them.
        size_t eq = p.find('=');
        std::string key = p.substr(0, eq), value = eq == std::string::npos ? "" : p.substr(eq + 1);
        int64_t n = 0;
        // Bare words are tried as "loop", then as a pixel format name, then as a size or rate,
        // which ParseSizeRate writes straight into desc.mode.
        if (eq == std::string::npos) {
            if (p == "loop") {
                desc.loop = true;
            } else if (OSType f = VYPixelFormatFromFFmpegName(p)) {
                desc.mode.format = f;
            } else if (ParseSizeRate(p, &desc.mode, &hadSize, &why)) {
            } else {
                return fail(why.empty() ? "unknown option " + p : why);
            }
        } else if (key == "format") {
            desc.mode.format = ParsePixelFormat(value);
            if (desc.mode.format == 0) return fail("unknown pixel format " + value);
        } else if (key == "profile") {
            if (!VYFindVideoProfile(value)) return fail("unknown profile " + value);
            desc.profile = value;
        } else if (key == "inputs") {
            if (!ParseInt(value, &n) || n < 1 || n > kMaxInputs) return fail("inputs must be 1-8");
            desc.inputs = int(n);
        } else if (key == "flash") {
            if (!ParseInt(value, &n) || n < 1 || n > 1000000) return fail("flash must be 1-1000000");
            desc.flashEvery = int(n);
        } else if (key == "clock") {
            if (value == "hand") desc.clock = VYVirtualCameraClock::hand;
            else if (value == "free") desc.clock = VYVirtualCameraClock::free;
            else return fail("clock must be hand or free");
        } else if (key == "sound") {
            desc.soundInput = value;
        } else if (key == "name") {
            desc.name = value;
        } else if (key == "timecode") {
            if (!ValidTimecode(value)) return fail("bad time code " + value);
            desc.timecode = value;
        } else {
            return fail("unknown option " + key);
        }
    }
    if (desc.mode.format == 0) return fail("no pixel format");
    const bool compressed = desc.kind == VYVirtualCameraKind::dvFile || desc.kind == VYVirtualCameraKind::jpegFile;
    if (!compressed && VYVideoRowBytes(desc.mode.format, desc.mode.width) == 0)
        return fail("a pixel format the camera cannot make");
    // Catches options such as "bgra" on a DV or Motion-JPEG camera, whose data is passed on as
    // stored.
    if (compressed && desc.mode.format != (desc.kind == VYVirtualCameraKind::dvFile ? kVYVideoFormatDV : kVYVideoFormatJPEG))
        return fail("the file sets the format");
    if (desc.kind == VYVirtualCameraKind::rawFile && !hadSize) return fail("no frame size");
    *out = std::move(desc);
    return kErrNone;
}

namespace {

// The rate is not compared, and the first entry wins. The mode asked for is added first, so it
// stays at index 0, where a new camera starts.
void AddMode(std::vector<VYVideoMode>& modes, VYVideoMode m) {
    for (const VYVideoMode& x : modes)
        if (x.format == m.format && x.width == m.width && x.height == m.height) return;
    modes.push_back(m);
}

std::string FormatName(OSType f) {
    // Codes below 256 are plain numbers, so 32 gives "32"; others are spelled as their four
    // characters.
    if (f < 0x100) return std::to_string(f);
    return {char(f >> 24), char(f >> 16), char(f >> 8), char(f)};
}

// The same high-byte-first packing as in ParsePixelFormat; t must have at least four characters.
OSType Code(const char* t) {
    return OSType(uint8_t(t[0])) << 24 | OSType(uint8_t(t[1])) << 16 | OSType(uint8_t(t[2])) << 8 | OSType(uint8_t(t[3]));
}

VYVideoFeature Feature(OSType group, const char* type, const char* name, int32_t lo, int32_t hi, int32_t def,
                       uint32_t caps, double absLo, double absHi) {
    VYVideoFeature f;
    f.group = group;
    f.type = Code(type);
    f.name = name;
    f.rawMinimum = lo, f.rawMaximum = hi, f.rawValue = def, f.rawDefault = def;
    f.capabilities = caps;
    // Features start under manual control, and those that can be switched off start switched on.
    f.state = kVYFeatureManual | (caps & kVYFeatureOnOff);
    f.absoluteMinimum = absLo, f.absoluteMaximum = absHi, f.absoluteValue = absLo;
    return f;
}

}  // namespace

VYStatus VYMakeVirtualCamera(const std::string& text, std::shared_ptr<VYVideoDevice>* device, std::string* error) {
    if (!device) return kErrParam;
    VYVirtualCameraDescription desc;
    if (VYStatus st = VYParseVirtualCamera(text, &desc, error)) return st;
    // Taken after parsing, so a malformed text uses up no number, while a file that fails to open
    // does.
    const uint32_t serial = ++gSerial;
    VYVideoDeviceInfo info;
    info.uid = "virtual:" + std::to_string(serial);
    info.isVirtual = true;
    info.profile = *VYFindVideoProfile(desc.profile);
    info.deviceID = 0x7676696400000000ull | serial;  // 'vvid' and the camera's number
    // Camera 3 gets 0x0000000300000001: its number in the high half and 1 in the low half.
    info.inputID = uint64_t(serial) << 32 | 1;
    info.soundInput = desc.soundInput;
    info.timecode = desc.timecode;
    std::unique_ptr<FrameSource> source;
    std::string base;
    if (desc.kind == VYVirtualCameraKind::pattern) {
        base = "Pattern camera " + std::to_string(serial);
        info.model = "pattern " + std::to_string(desc.mode.width) + "x" + std::to_string(desc.mode.height) + " " +
                     FormatName(desc.mode.format);
        // The default pattern is 640x480 already, so it ends up with two modes, 640x480 and
        // 320x240.
        AddMode(info.modes, desc.mode);
        AddMode(info.modes, {desc.mode.format, 320, 240, desc.mode.interval});
        AddMode(info.modes, {desc.mode.format, 640, 480, desc.mode.interval});
        for (int i = 0; i < desc.inputs; ++i) {
            VYVideoInput in;
            in.name = "Pattern " + std::to_string(i + 1);
            in.format = int16_t(i % 8);
            in.standards = kVYVideoStandardNTSC | kVYVideoStandardPAL;
            in.pllFilterType = int16_t(i & 1);
            info.inputs.push_back(in);
        }
        for (VYVideoControl& c : info.controls) c.present = true;
        source = std::make_unique<PatternSource>(desc.flashEvery);
    } else {
        size_t slash = desc.path.rfind('/');
        base = desc.path.substr(slash == std::string::npos ? 0 : slash + 1);
        // A copy for Open to change: DV and Motion-JPEG files replace the size given by the
        // description with what they contain.
        VYVideoMode mode = desc.mode;
        VYStatus st = kErrNone;
        if (desc.kind == VYVirtualCameraKind::rawFile) {
            auto raw = std::make_unique<RawFileSource>();
            st = raw->Open(desc.path, mode, desc.loop);
            info.model = "raw file " + FormatName(mode.format);
            source = std::move(raw);
        } else if (desc.kind == VYVirtualCameraKind::dvFile) {
            auto dv = std::make_unique<DVFileSource>();
            st = dv->Open(desc.path, desc.loop, &mode);
            info.model = mode.format == kVYVideoFormatDVPAL ? "DV file, 625 lines" : "DV file, 525 lines";
            source = std::move(dv);
        } else {
            auto jpeg = std::make_unique<JPEGFileSource>();
            st = jpeg->Open(desc.path, desc.loop, &mode);
            info.model = "Motion-JPEG file";
            source = std::move(jpeg);
        }
        // By now source owns the failed object, and returning destroys it and closes any file it
        // had open.
        if (st) {
            if (error)
                *error = st == kErrEOF ? "the file holds no whole frame"
                         : st == kErrCodecBadData ? "the file's first frame is broken"
                                                  : "cannot open " + desc.path;
            return st;
        }
        // The one mode of a file camera, added after Open so that it has the size found in the
        // file.
        info.modes.push_back(mode);
        VYVideoInput in;
        in.name = base;
        in.live = false;
        if (mode.format == kVYVideoFormatDVPAL) in.standards = kVYVideoStandardPAL;
        info.inputs.push_back(in);
    }
    // These features depend on the profile alone, so file cameras get them too. They hold settings
    // and do not alter the frames made.
    if (info.profile.subtype == FourCC("iidc")) {
        info.features.push_back(Feature(kVYFeatureGroupImage, "expo", "Exposure", 0, 1023, 512,
                                        kVYFeatureManual | kVYFeatureAuto | kVYFeatureOnePush | kVYFeatureAbsolute, 0.0001, 1.0));
        info.features.push_back(Feature(kVYFeatureGroupImage, "gain", "Gain", 0, 255, 0, kVYFeatureManual | kVYFeatureAuto, 0, 0));
        info.features.push_back(Feature(kVYFeatureGroupColour, "whbl", "White Balance", 0, 4095, 2048,
                                        kVYFeatureManual | kVYFeatureAuto | kVYFeatureOnePush, 0, 0));
        info.features.push_back(Feature(kVYFeatureGroupMechanics, "focu", "Focus", 0, 1000, 500,
                                        kVYFeatureManual | kVYFeatureAuto | kVYFeatureAbsolute, 0.1, 10.0));
        info.features.push_back(Feature(kVYFeatureGroupTrigger, "trig", "Trigger", 0, 3, 0,
                                        kVYFeatureManual | kVYFeatureOnOff, 0, 0));
    }
    info.name = desc.name.empty() ? base : desc.name;
    *device = std::make_shared<VirtualCamera>(std::move(info), std::move(source), desc.clock);
    return kErrNone;
}

VYStatus VYAddVirtualCamera(const std::string& text, std::shared_ptr<VYVideoDevice>* device, std::string* error) {
    std::shared_ptr<VYVideoDevice> made;
    if (VYStatus st = VYMakeVirtualCamera(text, &made, error)) return st;
    // *device is set only after the camera has been registered; pass null when the pointer is not
    // wanted.
    if (VYStatus st = VYAddVideoDevice(made)) return st;
    if (device) *device = made;
    return kErrNone;
}
