// What the bundle offers its tools of the H.264 encoder: an encoder made from option strings as
// the encoder's option parser takes them, fed '2vuy' pictures in display order and flushed,
// handing back the parameter sets and each access unit in a NAL layout (0 start codes, 5
// 4-byte lengths) with one line of the picture's metadata.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/types.h"

class VistrelH264Encoder {
  public:
    VistrelH264Encoder();
    ~VistrelH264Encoder();
    VistrelH264Encoder(const VistrelH264Encoder&) = delete;
    VistrelH264Encoder& operator=(const VistrelH264Encoder&) = delete;

    // The options (tokens of "-NN VALUE ...", the picture size not among them) over the
    // parameters' defaults for the size and rate; statistics asks for each picture's PSNR (and
    // keepReconstruction for each coded picture's reconstruction). On
    // failure *why says what failed.
    VYStatus Open(int width, int height, double frameRate, const std::vector<std::string>& options, int layout,
                  bool statistics, bool keepReconstruction, std::string* why);
    // The sequence and picture parameter sets in the layout.
    const std::vector<uint8_t>& Header() const { return header_; }
    // One picture ('2vuy' rows rowBytes apart), or with null pixels a flush call: the access unit
    // coded in this call (if any) appended to *out, its metadata line to *lines ("coding
    // DISPLAY TYPE idr=I ref=R qp=Q bits=B masking=M scene=S cpb_slack=C psnr=P"), *pending
    // whether pictures are still held. *why on failure. With field coding ("-150 1") a frame is
    // given as its two fields, top first (display indices and lines counting fields), each
    // coded picture a field: up to two access units and lines a frame.
    VYStatus Encode(const uint8_t* pixels, int32_t rowBytes, uint32_t displayIndex, uint32_t duration,
                    uint32_t timeScale, std::vector<uint8_t>* out, std::vector<std::string>* lines, bool* pending,
                    std::string* why);
    // With keepReconstruction at Open: the picture the last Encode call coded as decoders show
    // it (planar 4:2:0) and its display index; false when that call coded none. With field
    // coding, the frame whose second field that call coded, and the frame's index.
    bool Reconstruction(std::vector<uint8_t>* yuv, uint32_t* displayIndex) const;
    bool FieldCoding() const { return fields_; }
    // The planar 4:2:0 picture the encoder codes from a '2vuy' one (the chroma of the even rows,
    // or with fields of each field's even lines).
    static void SourcePlanes(const uint8_t* pixels, int32_t rowBytes, int width, int height, std::vector<uint8_t>* yuv,
                             bool fields = false);

  private:
    // One library call: a frame (parity -1), a field of parity 0 or 1, or a flush.
    VYStatus EncodeOne(const uint8_t* pixels, int32_t rowBytes, uint32_t displayIndex, uint32_t duration,
                       uint32_t timeScale, int parity, std::vector<uint8_t>* out, std::vector<std::string>* lines,
                       bool* pending, std::string* why);

    void* handle_ = nullptr;
    int width_ = 0, height_ = 0, layout_ = 0;
    bool fields_ = false, keepReconstruction_ = false;
    std::vector<uint8_t> header_, buffer_;
    std::vector<uint8_t> recon_;  // the last picture (or field pair's frame) coded, as decoders show it
    uint32_t reconIndex_ = 0;
    bool reconValid_ = false;
};
