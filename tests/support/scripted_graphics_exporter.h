// A graphics exporter for the tests, standing on the real base ('grex'/'base') as a format exporter does:
// which paths it offers (transcode with a don't-recompress setting, compressor with its own compressor
// step, stand-alone) and what each answers are set per case in ScriptedGraphicsExporter::current, and a
// selector it does not offer goes to the base (CanDo included). Each path writes its bytes through the
// base's output and records, while it runs, the profile the exporter reports and the input importer's
// flags.
#pragma once

#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/types.h"

inline constexpr OSType kScriptedGraphicsExporterSubType = 0x74536372;  // 'tScr'

struct ScriptedGraphicsExporter {
    // Transcode (0x2, 0x3) and the don't-recompress setting (0xf, 0x10).
    bool offersTranscode = false;
    bool offersDontRecompress = false;
    Boolean dontRecompress = true;
    Boolean canTranscode = false;
    // Compressor path: its own CanUseCompressor (0x4) and DoUseCompressor (0x5).
    bool offersCompressor = false;
    VYStatus canUseCompressorStatus = 0;
    Boolean canUseCompressor = true;
    // Stand-alone (0x6).
    bool offersStandalone = false;
    // Profile (0x21, 0x22): the exporter's own profile bytes, none when empty.
    bool offersProfile = false;
    std::string profile;
    VYStatus setProfileStatus = 0;
    // Default type and creator (0x7).
    OSType defaultType = 0x74546570;     // 'tTep'
    OSType defaultCreator = 0x74437270;  // 'tCrp'
    // What a path writes, and the status it returns afterwards.
    std::string writes = "written";
    VYStatus pathStatus = 0;

    // Heard.
    std::vector<std::string> calls;  // the paths run, in order: "transcode", "compressor", "standalone"
    std::string profileDuringPath;   // the exporter's profile as the path saw it
    SInt32 importerFlagsDuringPath = -1;

    static Component Register();
    static ScriptedGraphicsExporter* current;
};
