// The H.264 encoder for the vistrel tool.
#include "bundle/h264_encode.h"

#include <cstdio>

#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/options.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"
#include "host/core/status.h"

namespace {

using namespace h264;

JVTLibCompGlobalsStruct* EncoderOf(void* h) {
    return static_cast<JVTLibCompGlobalsStruct*>(h);
}

}  // namespace

VistrelH264Encoder::VistrelH264Encoder() = default;

VistrelH264Encoder::~VistrelH264Encoder() {
    JVTLibCompDispose(EncoderOf(handle_));
}

VYStatus VistrelH264Encoder::Open(int width, int height, double frameRate, const std::vector<std::string>& options,
                                  int layout, bool statistics, bool keepReconstruction, std::string* why) {
    if (handle_ != nullptr || width < 16 || height < 16 || width > 8192 || height > 8192 || (width & 1) ||
        (height & 1) || (layout != 0 && layout != 5)) {
        *why = "the picture size must be even, 16-8192, and the layout 0 or 5";
        return kErrParam;
    }
    JVTLibCompParams p{};
    if (JVTLibCompParametersDefault(&p) != 0) return kErrParam;
    p.width = static_cast<int16_t>(width);
    p.height = static_cast<int16_t>(height);
    p.codedHeight = static_cast<uint16_t>(height);
    p.frameRate = frameRate > 0 ? static_cast<float>(frameRate) : 25.0f;
    // The picture size is the parser's positional pair.
    std::vector<std::string> tokens{std::to_string(width), std::to_string(height)};
    tokens.insert(tokens.end(), options.begin(), options.end());
    std::vector<const char*> argv;
    for (const std::string& t : tokens) argv.push_back(t.c_str());
    argv.push_back(nullptr);
    JVTLibCompFlags flags{};
    std::string refusal;
    if (JVTLibCompParseArgsWithReason(0, 0, 0, static_cast<int>(tokens.size()), argv.data(), &p, &flags,
                                      &refusal) != 0) {
        *why = "the options were refused by the encoder's option parser: " + refusal;
        return kErrParam;
    }
    p.inputName = p.outputName = nullptr;
    p.multipassExclusive = nullptr;
    p.option114 = nullptr;
    p.multipassPasses = 0;  // one pass
    // A non-reference picture left unfiltered for decoders is kept filtered only with statistics.
    // Without them asked for (here or by "-61") nothing measures each picture: its PSNR alone
    // was 1.5 % of the fast settings' profile. The stream is the same either way.
    if (statistics || keepReconstruction)
        p.statistics = 1;
    else if (flags.given[kFlag61] == 0)
        p.statistics = 0;
    JVTLibCompGlobalsStruct* h = nullptr;
    const int status = JVTLibCompNew(1, &p, &h);
    handle_ = h;
    if (status != 0) {
        *why = "the encoder could not be made (" + std::to_string(status) + ")";
        return status < 0 ? status : kErrParam;
    }
    if (keepReconstruction && JVTLibCompKeepReconstruction(h) != 0) {
        *why = "no room for the reconstruction";
        return kErrMemFull;
    }
    width_ = width;
    height_ = height;
    layout_ = layout;
    fields_ = p.fieldCoding != 0;
    keepReconstruction_ = keepReconstruction;
    buffer_.resize(JVTLibCompGetMaxAccessUnitSize(h));
    // The sets bare, then framed in the layout.
    std::vector<uint8_t> bare(4096), framed(4200);
    for (int k = 0; k < 2; ++k) {
        uint32_t size = static_cast<uint32_t>(bare.size());
        const int s = k == 0 ? JVTLibCompEncodeSPS(h, 1, &size, bare.data()) : JVTLibCompEncodePPS(h, 1, &size, bare.data());
        uint32_t out = static_cast<uint32_t>(framed.size());
        if (s != 0 || WrapNALUnit(bare.data(), size, layout, framed.data(), &out) != 0) {
            *why = "the parameter sets could not be written";
            return kErrParam;
        }
        header_.insert(header_.end(), framed.begin(), framed.begin() + out);
    }
    return kErrNone;
}

VYStatus VistrelH264Encoder::Encode(const uint8_t* pixels, int32_t rowBytes, uint32_t displayIndex, uint32_t duration,
                                    uint32_t timeScale, std::vector<uint8_t>* out, std::vector<std::string>* lines,
                                    bool* pending, std::string* why) {
    JVTLibCompGlobalsStruct* h = EncoderOf(handle_);
    if (h == nullptr) return kErrParam;
    reconValid_ = false;
    if (!fields_ || pixels == nullptr) return EncodeOne(pixels, rowBytes, displayIndex, duration, timeScale, -1, out, lines, pending, why);
    // A frame coded as fields: its top field, then its bottom one, each of every other line,
    // numbered and timed as fields.
    for (int parity = 0; parity < 2; ++parity) {
        const VYStatus status = EncodeOne(pixels + static_cast<ptrdiff_t>(parity) * rowBytes, 2 * rowBytes,
                                          2 * displayIndex + static_cast<uint32_t>(parity), duration, 2 * timeScale,
                                          parity, out, lines, pending, why);
        if (status != kErrNone) return status;
    }
    return kErrNone;
}

VYStatus VistrelH264Encoder::EncodeOne(const uint8_t* pixels, int32_t rowBytes, uint32_t displayIndex, uint32_t duration,
                                       uint32_t timeScale, int parity, std::vector<uint8_t>* out,
                                       std::vector<std::string>* lines, bool* pending, std::string* why) {
    JVTLibCompGlobalsStruct* h = EncoderOf(handle_);
    JVTLibCompPixelData d{};
    d.baseAddress = const_cast<uint8_t*>(pixels);
    d.rowBytes = rowBytes;
    d.pixelFormat = kPixelFormat2vuy;
    d.width = width_;
    d.height = parity >= 0 ? height_ / 2 : height_;
    d.fieldFlag = parity >= 0 ? 1 : 0;
    d.bottomField = d.secondField = parity > 0 ? 1 : 0;
    d.duration = duration;
    d.timeScale = timeScale;
    d.displayIndex = displayIndex;
    JVTLibCompDataRateParams control{};
    JVTLibCompDataRateParametersDefault(&control);
    control.frameNumber = displayIndex;
    control.frameRate = h->params.frameRate;
    uint32_t size = static_cast<uint32_t>(buffer_.size()), metaSize = 0, more = 0;
    FrameMetaData meta{};
    const int status = JVTLibCompEncodeFrame(h, &control, pixels != nullptr ? &d : nullptr, layout_, &size,
                                             buffer_.data(), &metaSize, &meta, nullptr, &more, nullptr, 0);
    *pending = more != 0;
    if (status != 0) {
        *why = "the encoder refused the picture (" + std::to_string(status) + ")";
        return status < 0 ? status : kErrParam;
    }
    if (size == 0) return kErrNone;
    out->insert(out->end(), buffer_.begin(), buffer_.begin() + size);
    const uint8_t type = meta.U8(FrameMetaData::kSliceType) % 5;
    char line[256];
    std::snprintf(line, sizeof line, "%u %u %c idr=%u ref=%u qp=%d bits=%u masking=%u scene=%u cpb_slack=%d psnr=%.3f",
                  meta.U32(FrameMetaData::kCodingOrder), meta.U32(FrameMetaData::kDisplayIndex),
                  type == 2 ? 'I' : type == 1 ? 'B' : 'P', meta.U8(FrameMetaData::kIsIdr),
                  meta.U8(FrameMetaData::kIsReference), meta.S8(FrameMetaData::kQp), meta.U32(FrameMetaData::kBits),
                  meta.U16(FrameMetaData::kMaskingStrength), meta.U16(FrameMetaData::kSceneMeasure),
                  meta.S32(FrameMetaData::kCpbSlack), meta.F64(FrameMetaData::kPsnr));
    lines->push_back(line);
    if (keepReconstruction_) {
        // The picture as decoders show it; with fields, its frame once the pair's second
        // (bottom) field is coded, taken before a later field overwrites its lines.
        // (Into a buffer of its own: a first field coded after a pair in the same Encode call
        // leaves the pair's frame as it was.)
        std::vector<uint8_t> yuv(static_cast<size_t>(width_) * height_ * 3 / 2);
        uint32_t got = static_cast<uint32_t>(yuv.size()), index = 0;
        if (JVTLibCompGetReconstruction(h, yuv.data(), &got, &index) == 0 && (!fields_ || index % 2 == 1)) {
            recon_ = std::move(yuv);
            reconIndex_ = fields_ ? index / 2 : index;
            reconValid_ = true;
        }
    }
    return kErrNone;
}

bool VistrelH264Encoder::Reconstruction(std::vector<uint8_t>* yuv, uint32_t* displayIndex) const {
    if (handle_ == nullptr || !reconValid_) return false;
    *yuv = recon_;
    *displayIndex = reconIndex_;
    return true;
}

void VistrelH264Encoder::SourcePlanes(const uint8_t* px, int32_t rowBytes, int width, int height,
                                      std::vector<uint8_t>* yuv, bool fields) {
    const size_t luma = static_cast<size_t>(width) * height, chroma = static_cast<size_t>(width / 2) * (height / 2);
    yuv->assign(luma + 2 * chroma, 0);
    uint8_t* y = yuv->data();
    uint8_t* cb = y + luma;
    uint8_t* cr = cb + chroma;
    for (int r = 0; r < height; ++r) {
        const uint8_t* row = px + static_cast<ptrdiff_t>(r) * rowBytes;
        for (int x = 0; x < width; ++x) y[static_cast<size_t>(r) * width + x] = row[2 * x + 1];
        // Each picture coded takes the chroma of its own even lines: a field's are every
        // fourth line of the frame from its first, so chroma row j of the frame comes from
        // line 4 (j / 2) + j % 2.
        if (fields ? (r % 4) > 1 : r % 2 != 0) continue;
        const int c = fields ? 2 * (r / 4) + r % 4 : r / 2;
        for (int x = 0; x + 1 < width; x += 2) {
            cb[static_cast<size_t>(c) * (width / 2) + x / 2] = row[2 * x];
            cr[static_cast<size_t>(c) * (width / 2) + x / 2] = row[2 * x + 2];
        }
    }
}
