/*
 * Runs whole signals through the speech codec and measures the result. Samples are scaled down to
 * the core's range, coded frame by frame into packets, and decoded back to floats that can be
 * scaled up, compared or hashed. Encoder and decoder state lives only within one call, so equal
 * input starts from the same state each time. The two distance measures share their framing: they
 * use the shorter signal, drop a partial last frame and skip frames where the reference is too
 * quiet. Setup and file reading throw on failure.
 */
#include "tests/support/purevoice_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "host/core/md5.h"

namespace pvtest {

using namespace purevoice;

float FromPcm(int16_t s) {
    return static_cast<float>(s / 4);  // truncated toward zero, as the packet layer does
}

// Clamps before converting, since 8192 * 4 would not fit 16 bits. Results are multiples of 4, so a
// round trip loses the low bits: 7 becomes 1 and returns as 4, and -7 becomes -1 and returns as
// -4.
int16_t ToPcm(float x) {
    if (x <= -8192.0f) return -32768;
    if (x >= 8191.0f) return 32764;
    return static_cast<int16_t>(static_cast<int>(x) * 4);
}

std::vector<int16_t> ToPcm(const std::vector<float>& x) {
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = ToPcm(x[i]);
    return out;
}

EncodeResult Encode(const std::vector<int16_t>& pcm, const CODEC_CONTROL& control_in, int vector_unit) {
    // Initialisation takes a mutable control, so it gets a copy and the caller's stays as it was.
    CODEC_CONTROL control = control_in;
    ENCODER_MEM state{};
    if (initialize_encoder_and_decoder(&state, nullptr, &control) != 0)
        throw std::runtime_error("encoder init");
    // Set after initialisation, so that the override is what the encoder sees; a negative value
    // leaves the initialised flag alone.
    if (vector_unit >= 0) state.vector_unit = vector_unit;
    PACKET packet{};
    float input[kInputSize] = {};
    // Every input sample is coded: the frames reach 60 samples past the end.
    const size_t frames = (pcm.size() + kLookahead + kFrameSize - 1) / kFrameSize;
    EncodeResult result;
    result.local.resize(frames * kFrameSize);
    for (size_t f = 0; f < frames; ++f) {
        for (int t = 0; t < kFrameSize; ++t) {
            const size_t i = f * kFrameSize + static_cast<size_t>(t);
            // New samples go in behind the 60 look-ahead samples. In the first frame those 60 are
            // zeros; past the end of the signal zeros are fed in.
            input[kLookahead + t] = i < pcm.size() ? FromPcm(pcm[i]) : 0.0f;
        }
        encoder(input, &packet, &control, &state, result.local.data() + f * kFrameSize);
        ++state.frame_count;
        // The last 60 samples of the buffer become the first 60 of the next frame. This has to
        // follow the encoder call, which still needs the old contents.
        std::memmove(input, input + kFrameSize, sizeof(float) * kLookahead);
        const int rate = packet.packed[0];
        // The rate byte decides how much of the fixed-size buffer belongs to this packet, so
        // packets differ in length.
        result.packets.emplace_back(packet.packed, packet.packed + PackedLength(rate));
        result.modes.push_back(packet.mode);
    }
    free_encoder_and_decoder(&state, nullptr);
    return result;
}

std::vector<float> Decode(const std::vector<Packet>& packets, const CODEC_CONTROL& control_in,
                          std::vector<int>* modes) {
    CODEC_CONTROL control = control_in;
    DECODER_MEM state{};
    if (initialize_encoder_and_decoder(nullptr, &state, &control) != 0)
        throw std::runtime_error("decoder init");
    std::vector<float> out(packets.size() * kFrameSize);
    PACKET packet{};
    for (size_t f = 0; f < packets.size(); ++f) {
        // Clearing first keeps a short packet from being followed by bytes of the one before. The
        // copy is limited to the buffer, so an overlong packet is cut.
        std::memset(packet.packed, 0, sizeof packet.packed);
        std::memcpy(packet.packed, packets[f].data(), std::min(packets[f].size(), sizeof packet.packed));
        decoder(out.data() + f * kFrameSize, &packet, &control, &state);
        // Modes are appended; a vector that already holds entries keeps them.
        if (modes != nullptr) modes->push_back(packet.mode);
    }
    free_encoder_and_decoder(nullptr, &state);
    return out;
}

std::string FixturePath(const std::string& name) {
    std::string path = VISTREL_TEST_DATA;
    path += "/purevoice/";
    path += name;
    return path;
}

std::vector<int16_t> ReadPcm16(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An odd last byte is dropped. Samples are built from bytes, so the host's byte order doesn't
    // matter.
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

namespace {

void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

}  // namespace

// Builds the file from the inside out, because each size field must be known before the bytes it
// covers are appended. The 'fmt ' data comes to 150 bytes.
std::string QcpFile(const std::vector<Packet>& packets) {
    std::string fmt;
    fmt += static_cast<char>(1);  // major version
    fmt += static_cast<char>(0);  // minor version
    // The QCELP-13K codec identifier, its first three fields little-endian.
    Put32(fmt, 0x5E7F6D41);
    Put16(fmt, 0xB115);
    Put16(fmt, 0x11D0);
    for (uint8_t b : {0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E})
        fmt += static_cast<char>(b);
    Put16(fmt, 2);  // codec version
    std::string name = "Qcelp 13K";
    name.resize(80, '\0');
    fmt += name;
    Put16(fmt, 14000);  // average bits per second
    Put16(fmt, 35);     // packet size (the largest)
    Put16(fmt, 160);    // samples per packet
    Put16(fmt, 8000);
    Put16(fmt, 16);
    Put32(fmt, 5);  // rates in the map: data bytes after the rate byte, and the rate byte
    // Only the first five pairs count, as the field before says; the other three fill the fixed
    // eight-entry table.
    const uint8_t map[8][2] = {{34, 4}, {16, 3}, {7, 2}, {3, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (const auto& m : map) {
        fmt += static_cast<char>(m[0]);
        fmt += static_cast<char>(m[1]);
    }
    fmt.append(20, '\0');  // reserved
    std::string data;
    for (const Packet& p : packets)
        data.append(reinterpret_cast<const char*>(p.data()), p.size());
    std::string body = "QLCM";
    body += "fmt ";
    Put32(body, static_cast<uint32_t>(fmt.size()));
    body += fmt;
    body += "vrat";
    Put32(body, 8);
    Put32(body, 1);  // variable rate
    Put32(body, static_cast<uint32_t>(packets.size()));
    body += "data";
    Put32(body, static_cast<uint32_t>(data.size()));
    body += data;
    // The pad byte keeps the chunk's end even. It is counted in the RIFF size but not in the
    // chunk's own: one 35-byte packet gives a data size of 35 and a RIFF size of 222.
    if (data.size() % 2) body += '\0';
    std::string file = "RIFF";
    Put32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

double SegmentalSnr(const std::vector<float>& reference, const std::vector<float>& test, double floor) {
    const size_t frames = std::min(reference.size(), test.size()) / kFrameSize;
    double sum = 0.0;
    size_t counted = 0;
    for (size_t f = 0; f < frames; ++f) {
        double signal = 0.0, noise = 0.0;
        for (int t = 0; t < kFrameSize; ++t) {
            const double r = reference[f * kFrameSize + t];
            const double d = r - test[f * kFrameSize + t];
            signal += r * r;
            noise += d * d;
        }
        // Quiet frames would let tiny errors dominate the mean. The default floor of 100 is a root
        // mean square amplitude of 10.
        if (signal / kFrameSize < floor) continue;
        // A perfect frame would divide by zero, so it gets the upper limit. A signal 100 times the
        // noise gives 20 dB.
        const double snr = noise == 0.0 ? 60.0 : 10.0 * std::log10(signal / noise);
        sum += std::clamp(snr, -10.0, 60.0);
        ++counted;
    }
    // Returns 0 when no frame was loud enough, which looks the same as a true mean of 0 dB.
    return counted == 0 ? 0.0 : sum / static_cast<double>(counted);
}

namespace {

// Hann window times the DFT's twiddles, for the 129 bins of a 256-point spectrum.
struct SpectrumTables {
    static constexpr int kBins = 129;
    std::vector<double> re, im;
    // Bins 0 to 128 are enough, because a real signal's upper bins mirror them. Stopping at 160
    // samples in a 256-point transform amounts to padding with zeros.
    SpectrumTables() : re(kBins * kFrameSize), im(kBins * kFrameSize) {
        for (int k = 0; k < kBins; ++k) {
            for (int t = 0; t < kFrameSize; ++t) {
                const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * t / (kFrameSize - 1));
                re[k * kFrameSize + t] = w * std::cos(2.0 * M_PI * k * t / 256);
                im[k * kFrameSize + t] = -w * std::sin(2.0 * M_PI * k * t / 256);
            }
        }
    }
};

// Reads exactly kFrameSize values from x. The tables are built once, on the first call, and shared
// afterwards.
std::vector<double> PowerSpectrum(const float* x) {
    static const SpectrumTables tables;
    std::vector<double> power(SpectrumTables::kBins);
    for (int k = 0; k < SpectrumTables::kBins; ++k) {
        double a = 0, b = 0;
        const double* re = tables.re.data() + k * kFrameSize;
        const double* im = tables.im.data() + k * kFrameSize;
        for (int t = 0; t < kFrameSize; ++t) {
            a += re[t] * x[t];
            b += im[t] * x[t];
        }
        power[k] = a * a + b * b;
    }
    return power;
}

}  // namespace

double LogSpectralDistance(const std::vector<float>& reference, const std::vector<float>& test,
                           double floor) {
    const size_t frames = std::min(reference.size(), test.size()) / kFrameSize;
    double sum = 0.0;
    size_t counted = 0;
    for (size_t f = 0; f < frames; ++f) {
        double signal = 0.0;
        for (int t = 0; t < kFrameSize; ++t)
            signal += static_cast<double>(reference[f * kFrameSize + t]) * reference[f * kFrameSize + t];
        if (signal / kFrameSize < floor) continue;
        const std::vector<double> a = PowerSpectrum(reference.data() + f * kFrameSize);
        const std::vector<double> b = PowerSpectrum(test.data() + f * kFrameSize);
        // Bins far below the frame's peak carry no audible difference: floor both at -60 dB.
        const double peak = *std::max_element(a.begin(), a.end());
        double d2 = 0.0;
        for (size_t k = 0; k < a.size(); ++k) {
            // Both spectra use the reference's peak, so a bin below the limit in both adds
            // nothing, while a test bin with a tenth of the reference's power adds 10 dB squared.
            const double la = 10.0 * std::log10(std::max(a[k], peak * 1e-6));
            const double lb = 10.0 * std::log10(std::max(b[k], peak * 1e-6));
            d2 += (la - lb) * (la - lb);
        }
        sum += std::sqrt(d2 / static_cast<double>(a.size()));
        ++counted;
    }
    return counted == 0 ? 0.0 : sum / static_cast<double>(counted);
}

// Modes outside 0 to 4, such as a concealed packet's 14, add no bits but still count as frames:
// {4, 14} averages 7.2.
double AverageRate(const std::vector<int>& modes) {
    static constexpr double kRate[5] = {0.0, 1.8, 3.6, 7.2, 14.4};
    double sum = 0.0;
    for (int m : modes)
        sum += m >= 0 && m < 5 ? kRate[m] : 0.0;
    return modes.empty() ? 0.0 : sum / static_cast<double>(modes.size());
}

// Packets are hashed without separators, so the digest depends only on the joined bytes.
std::string PacketsMd5(const std::vector<Packet>& packets) {
    MD5 md5;
    for (const Packet& p : packets)
        md5.Update(p.data(), p.size());
    return md5.FinalHex();
}

// Compares bit patterns, not values: 0.0 and -0.0 give different digests. The shifts fix the byte
// order, so 1.0f is hashed as 00 00 80 3F on any host.
std::string FloatsMd5(const std::vector<float>& x) {
    MD5 md5;
    for (float v : x) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        const uint8_t b[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
        md5.Update(b, 4);
    }
    return md5.FinalHex();
}

}  // namespace pvtest
