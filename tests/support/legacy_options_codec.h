// A classic sound compressor ('scom') with an options dialog of its own, standing behind the standard
// audio component's output converter (StdAudioSetClassicCompressorProc) for the object's life. Its
// options dialog is a two-button dialog answered by the thread's responder or script (item 1 OK, 2
// Cancel); on OK it leaves a new cookie in the output converter, as a codec whose settings changed.
// From inside the dialog it calls the audio component's SCAudioInvokeLegacyCodecOptionsDialog again and
// keeps what that answered.
#pragma once

#include <vector>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/sound/audio_converter.h"

namespace test_support {

class LegacyOptionsCodec {
  public:
    LegacyOptionsCodec();
    ~LegacyOptionsCodec();
    LegacyOptionsCodec(const LegacyOptionsCodec&) = delete;
    LegacyOptionsCodec& operator=(const LegacyOptionsCodec&) = delete;

    // What the codec does.
    bool hasDialog = true;               // its 'optd' answer
    VYStatus dialogStatus = kErrNone;    // what running the dialog returns
    std::vector<uint8_t> cookieOnOK;     // the converter's cookie after OK (empty: left as it is)
    ComponentInstance reenter = nullptr; // the audio instance called again from inside the dialog
    // What happened.
    int shown = 0;                       // dialogs run
    SInt16 answer = 0;                   // the last dialog's item hit
    std::vector<VYStatus> reentered;     // the inner calls' answers
    int lookups = 0;                     // the audio component asked for the compressor

  private:
    static VYStatus Entry(ComponentParameters* p, void* storage);
    static VYStatus Find(SonorelConverterRef converter, ComponentInstance* compressor);
    VYStatus RunDialog();

    Component component_ = nullptr;
    ComponentInstance instance_ = nullptr;
    SonorelConverterRef converter_ = nullptr;
};

}  // namespace test_support
