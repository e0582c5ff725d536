// Driving the PureVoice codec core over whole signals the way its packet layer does (the
// 220-sample look-ahead buffer, the frame counter, 16-bit samples divided by four), QCP
// files of the packets for ffmpeg, and the measures the tests compare signals by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/purevoice/core/codec.h"

namespace pvtest {

using Packet = std::vector<uint8_t>;  // rate byte and data bytes, PackedLength(rate) long

struct EncodeResult {
    std::vector<Packet> packets;
    std::vector<float> local;  // the encoder's own decoded speech, core scale
    std::vector<int> modes;
};

// Encodes 16-bit samples (zero-padded to whole frames; the first 60 only fill the
// look-ahead, as the packet layer does) with a fresh encoder. vector_unit overrides the
// encoder's flag: 0 plain kernels, 1 vector kernels, -1 as initialised.
EncodeResult Encode(const std::vector<int16_t>& pcm, const purevoice::CODEC_CONTROL& control,
                    int vector_unit = -1);

// Decodes packets with a fresh decoder into core-scale floats (160 per packet); modes
// receives each packet's decoded mode (14 for a concealed one) when given.
std::vector<float> Decode(const std::vector<Packet>& packets, const purevoice::CODEC_CONTROL& control,
                          std::vector<int>* modes = nullptr);

// The packet layer's conversions: 16-bit sample / 4 truncated; core float to 16 bits.
float FromPcm(int16_t s);
int16_t ToPcm(float x);
std::vector<int16_t> ToPcm(const std::vector<float>& x);

// Reads a file of little-endian 16-bit samples; throws when it cannot.
std::vector<int16_t> ReadPcm16(const std::string& path);
std::string FixturePath(const std::string& name);  // tests/data/purevoice/NAME

// A QCP file (RIFF 'QLCM', QCELP-13K codec, variable rate with its 'vrat' chunk) of the
// packets, each written with its rate byte.
std::string QcpFile(const std::vector<Packet>& packets);

// Segmental SNR in dB of `test` against `reference` over 160-sample frames, frames whose
// reference energy is below `floor` (per sample, squared amplitude) left out; each frame's
// SNR is limited to -10..60 dB. `offset` shifts test against reference.
double SegmentalSnr(const std::vector<float>& reference, const std::vector<float>& test,
                    double floor = 100.0);
// Mean per-frame log-spectral distance in dB (256-point spectra of Hann-windowed 160-sample
// frames), over frames whose reference energy passes `floor`.
double LogSpectralDistance(const std::vector<float>& reference, const std::vector<float>& test,
                           double floor = 100.0);

// Average coded rate in kbit/s (14.4, 7.2, 3.6, 1.8 per full, half, quarter, eighth frame).
double AverageRate(const std::vector<int>& modes);

// MD5 (hex) of the packets back to back, and of floats as their IEEE bits little-endian.
std::string PacketsMd5(const std::vector<Packet>& packets);
std::string FloatsMd5(const std::vector<float>& x);

}  // namespace pvtest
