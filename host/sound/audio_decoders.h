// The audio decoders the host provides: 'adec' components whose subtype is the format
// they decode. G.711 ('ulaw', 'alaw') and IMA 4:1 ('ima4') are decoded here; AAC
// ('aac ', 'aach', 'aacp'), the lossless format ('alac'), AC-3 ('ac-3') and FLAC ('flac') are
// decoded by the system's codec library behind a thin adapter (lavc_decoder.cpp), so
// nothing above the audio converter knows which library decodes. Every one may decode
// on any thread (kSonorelCodecComponentThreadSafe).
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/core/audio_format.h"

VYStatus G711DecoderEntry(ComponentParameters* params, void* storage);
VYStatus IMA4DecoderEntry(ComponentParameters* params, void* storage);
VYStatus LibraryDecoderEntry(ComponentParameters* params, void* storage);
// The encoders ('aenc', subtype the format they make): G.711 and IMA 4:1 here, AAC (low
// complexity), the lossless format and FLAC by the system's codec library (lavc_encoder.cpp),
// AMR narrowband ('samr') by libopencore-amrnb (amrnb_encoder.cpp), PureVoice ('Qclp') by the
// format's sound compressor (scom_encoder.cpp).
VYStatus G711EncoderEntry(ComponentParameters* params, void* storage);
VYStatus IMA4EncoderEntry(ComponentParameters* params, void* storage);
VYStatus LibraryEncoderEntry(ComponentParameters* params, void* storage);
VYStatus AmrnbEncoderEntry(ComponentParameters* params, void* storage);
VYStatus SoundCompressorEncoderEntry(ComponentParameters* params, void* storage);
// AMR narrowband's bit rates, one for each of its modes from the lowest.
inline constexpr UInt32 kAMRBitRates[8] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
// The G.711 encoder's code of every 16-bit sample (indexed by its bits as unsigned), 65536
// bytes, for a converter that feeds it 16-bit samples straight; null for other formats.
const uint8_t* G711CodesOf16BitSamples(SonorelFormatID format);

// Registers the decoders and encoders once per process; later calls return the first result.
// The bundle's start-up calls it (through VYHostInitialize), and so does the first
// audio converter that is made.
VYStatus VYRegisterHostAudioDecoders();
