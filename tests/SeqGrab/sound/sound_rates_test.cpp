// The sound channel's rate choice over virtual drivers: the five-rate list cut to three, the driver's own
// choice for 0, nearest entries, ranges, the 2 % rule, and handles that hold less than they count.
#include "SeqGrab/sound/sg_sound_rates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/sound/sound_input.h"

namespace {

constexpr UInt32 Hz(double rate) { return static_cast<UInt32>(rate * 65536.0 + 0.5); }

SInt32 OpenLast() {
    Str255 name;
    SInt32 ref = 0;
    EXPECT_EQ(SPBGetIndexedDevice(VYSoundInputCount(), name, nullptr), kErrNone);
    EXPECT_EQ(SPBOpenDevice(name, kVYSIReadPermission, &ref), kErrNone);
    return ref;
}

TEST(SoundRates, ChoosesFromWhatTheDriverOffers) {
    struct Case {
        const char* spec;
        UInt32 requested;
        bool convertsRates;
        UInt32 input, output;
        bool convert;
    } const cases[] = {
        // Rate 0 without 'dfrt' takes 'srat', here 22254.5454 of the five: of the three kept, 32000.
        {"classic:tone:440@22254.5454/1,rates=5,dfrt=0", 0, true, Hz(32000), Hz(32000), false},
        // 11127.27 is cut from the five: 11025 gets 32000, the nearest of the three, converted.
        {"classic:tone:440@48000/1,rates=5", Hz(11025), true, Hz(32000), Hz(11025), true},
        // Without the cut (a list of other rates) the nearest is kept.
        {"classic:tone:440@48000/1,rates=48000|11025", Hz(11000), true, Hz(11025), Hz(11025), false},
        // 44100 on a 48000-only driver records at 48000 and stores 44100.
        {"classic:tone:440@48000/1", Hz(44100), true, Hz(48000), Hz(44100), true},
        // ... and without a converter stores what it records.
        {"classic:tone:440@48000/1", Hz(44100), false, Hz(48000), Hz(48000), false},
        // 22050 on a 22254.5454 driver is within 2 %: stored as 22254.5454.
        {"classic:tone:440@22254.5454/1,rates=22254.5454|11127.2727", Hz(22050), true, Hz(22254.5454), Hz(22254.5454), false},
        // Rate 0 takes 'dfrt'.
        {"classic:tone:440@32000/1,rates=48000|32000,dfrt=48000", 0, true, Hz(48000), Hz(48000), false},
        // Ranges keep what is inside and move what is outside to the nearer end.
        {"classic:tone:440@32000/1,rates=8000-48000", Hz(32000), true, Hz(32000), Hz(32000), false},
        {"classic:tone:440@32000/1,rates=8000-48000", Hz(50000), true, Hz(48000), Hz(50000), true},
        {"classic:tone:440@32000/1,rates=8000-48000", Hz(4000), true, Hz(8000), Hz(4000), true},
        // Ties go to the first entry.
        {"classic:tone:440@8000/1,rates=8000|12000", Hz(10000), false, Hz(8000), Hz(8000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " " + std::to_string(c.requested >> 16));
        ASSERT_EQ(VYAddVirtualSoundInput(c.spec), kErrNone);
        VYSGSoundRateChoice choice;
        ASSERT_EQ(VYSGChooseSoundInputRate(OpenLast(), c.requested, c.convertsRates, &choice), kErrNone);
        EXPECT_EQ(choice.inputRate, c.input);
        EXPECT_EQ(choice.outputRate, c.output);
        EXPECT_EQ(choice.convertFormat, c.convert);
        VYRemoveVirtualSoundInputs();
    }
    EXPECT_EQ(VYSGChooseSoundInputRate(0x7FFF, 0, true, nullptr), kErrParam);
    VYSGSoundRateChoice choice;
    EXPECT_EQ(VYSGChooseSoundInputRate(0x7FFF, 0, true, &choice), kErrSIBadDevice);
}

}  // namespace
