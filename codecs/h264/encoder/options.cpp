// The option parser: the scan over the tokens, the scenario blocks, the scenario preset and the
// final settings and checks.
#include "codecs/h264/encoder/options.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace h264 {
namespace {

constexpr int kErrParam = -50;
constexpr int64_t kCifArea = 101376;
constexpr int kMaxHierarchyLevels = 4;  // 2^3 - 1 = 7 B pictures between references

// Decimal text to integer: leading digits, 0 without any, clamped to the 32-bit range.
int64_t Integer(const char* text) {
    errno = 0;
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return v;
}

// Text to double, kept within the range of a float wherever it is stored as one.
double Number(const char* text) { return std::strtod(text, nullptr); }
float ToFloat(double v) {
    if (std::isnan(v)) return 0.0f;
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}
// A truncated count of pictures, within 0..limit.
int64_t Truncated(double v, int64_t limit) {
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(limit)) return limit;
    return static_cast<int64_t>(v);
}

template <typename T>
T As(int64_t v) {
    return static_cast<T>(v);
}

struct Parser {
    const char* const* argv;
    int argc;
    int next;  // the token after the one being handled
    JVTLibCompParams* p;
    JVTLibCompFlags flags;
    int lookAheadSeconds = 0;  // "-65"
    double lookAheadSecondsOf88 = 0;
    double historySeconds = 0;
    std::string why;  // what stopped the parse

    // Stops the parse, saying why.
    bool Refuse(std::string text) {
        if (why.empty()) why = std::move(text);
        return false;
    }
    // A value within lo..hi, or a stop naming the option and its range.
    bool InRange(const char* key, const char* what, int64_t v, int64_t lo, int64_t hi) {
        if (v >= lo && v <= hi) return true;
        return Refuse(std::string(key) + ": " + what + " " + std::to_string(v) + " is out of its range " +
                      std::to_string(lo) + " to " + std::to_string(hi));
    }

    bool Has(int index) const { return index < argc && argv[index] != nullptr; }
    // The next value, or null when the list ends.
    const char* Take() {
        if (!Has(next)) return nullptr;
        return argv[next++];
    }
    bool Given(JVTLibCompFlagIndex i) const { return flags.given[i] != 0; }
    void Mark(JVTLibCompFlagIndex i) { flags.given[i] = 1; }
    template <typename T, typename V>
    void Unless(JVTLibCompFlagIndex i, T& field, V value) {
        if (!Given(i)) field = static_cast<T>(value);
    }
    int64_t Area() const { return int64_t{p->width} * p->height; }
};

using Values = const char* const*;
using Apply = bool (*)(Parser&, Values);

struct Option {
    const char* key;
    int flag;         // -1: not marked
    uint8_t values;   // taken before the handler runs; handlers of varying counts take the rest
    Apply apply;      // false stops parsing
};

#define INT_OPTION(key, flag, field) \
    {key, flag, 1, [](Parser& s, Values v) { s.p->field = As<std::remove_cvref_t<decltype(s.p->field)>>(Integer(v[0])); return true; }}
#define SET_OPTION(key, flag, field, value) \
    {key, flag, 0, [](Parser& s, Values) { s.p->field = value; return true; }}
#define FLOAT_OPTION(key, flag, field) \
    {key, flag, 1, [](Parser& s, Values v) { s.p->field = ToFloat(Number(v[0])); return true; }}

// The keys in their comparison order; the first match wins.
const Option kOptions[] = {
    INT_OPTION("-20", kFlag20, bitRate),
    FLOAT_OPTION("-21", kFlag21, frameRate),
    {"-34", kFlag34, 1,
     [](Parser& s, Values v) {
         s.p->sliceCount = As<uint32_t>(Integer(v[0]));
         s.p->unevenSlices = 0;
         return true;
     }},
    INT_OPTION("-35", kFlag35, threadCount),
    INT_OPTION("-36", kFlag36, option36),
    INT_OPTION("-70", kFlag70, frameLimit),
    INT_OPTION("-01", kFlag01, option01),
    INT_OPTION("-11", kFlag11, cpbParam),
    {"-69", kFlag69, 4,
     [](Parser& s, Values v) {
         // Offsets in crop units; the final checks hold them within the picture.
         static const char* const kSides[4] = {"the left crop", "the right crop", "the top crop",
                                               "the bottom crop"};
         for (int k = 0; k < 4; ++k)
             if (!s.InRange("-69", kSides[k], Integer(v[k]), 0, 4096)) return false;
         s.p->cropEnable = 1;
         s.p->cropLeft = As<int16_t>(Integer(v[0]));
         s.p->cropRight = As<int16_t>(Integer(v[1]));
         s.p->cropTop = As<int16_t>(Integer(v[2]));
         s.p->cropBottom = As<int16_t>(Integer(v[3]));
         return true;
     }},
    INT_OPTION("-118", kFlag118, numHierarchyLevels),
    INT_OPTION("-119", kFlag119, qpPerHierarchyCount),
    INT_OPTION("-06", kFlag06, numBFrames),
    INT_OPTION("-111", kFlag06, numBFrames),
    {"-24", kFlag24, 1,
     [](Parser& s, Values v) {
         // 0 filtered, 1 unfiltered, 2 unfiltered across slice edges, 3 filtered with the two
         // offsets (slice_alpha_c0_offset_div2 and slice_beta_offset_div2, -6 to 6).
         if (!s.InRange("-24", "the deblocking mode", Integer(v[0]), 0, 3)) return false;
         s.p->deblockMode = As<uint8_t>(Integer(v[0]));
         if (s.p->deblockMode != 3) return true;
         const char* alpha = s.Take();
         const char* beta = alpha ? s.Take() : nullptr;
         if (!beta) return s.Refuse("-24: mode 3 needs its alpha and beta offsets");
         if (!s.InRange("-24", "the alpha offset", Integer(alpha), -6, 6) ||
             !s.InRange("-24", "the beta offset", Integer(beta), -6, 6))
             return false;
         s.p->deblockAlphaOffset = As<int8_t>(Integer(alpha));
         s.p->deblockBetaOffset = As<int8_t>(Integer(beta));
         return true;
     }},
    INT_OPTION("-113", kFlag113, deblockQpThreshold),
    INT_OPTION("-135", kFlag135, tagByteA),
    INT_OPTION("-134", kFlag134, tagByteB),
    SET_OPTION("-43", kFlag43, skipDeblockNonRef, 1),
    INT_OPTION("-37", kFlag37, cabac),
    {"-38", kFlag38, 1,
     [](Parser& s, Values v) {
         s.p->lowDelayIntraMode = Integer(v[0]) > 0 ? 1 : 0;
         return true;
     }},
    INT_OPTION("-110", kFlag110, spatialQuality),
    INT_OPTION("-08", kFlag08, pictureQp[0]),
    INT_OPTION("-27", kFlag27, pictureQp[1]),
    INT_OPTION("-28", kFlag28, pictureQp[2]),
    INT_OPTION("-29", kFlag29, pictureQp[3]),
    INT_OPTION("-63", kFlag63, chromaQpIndexOffset),
    INT_OPTION("-22", kFlag22, idrFramePeriod),
    INT_OPTION("-23", kFlag23, iFramePeriod),
    FLOAT_OPTION("-75", kFlag75, idrFramePeriodSeconds),
    FLOAT_OPTION("-76", kFlag76, iFramePeriodSeconds),
    {"-30", kFlag30, 1,
     [](Parser& s, Values v) {
         // A flags word of one byte (2 the single-pass controller, 32 version 2, bit 0 version 1).
         if (!s.InRange("-30", "the rate-control mode", Integer(v[0]), 0, 255)) return false;
         s.p->rateControlMode = As<uint8_t>(Integer(v[0]));
         return true;
     }},
    SET_OPTION("-31", kFlag31, fixedPeriods, 1),
    INT_OPTION("-106", kFlag106, adaptiveRateControl),
    INT_OPTION("-108", kFlag108, rqRegression),
    INT_OPTION("-109", kFlag109, limitQpJumps),
    INT_OPTION("-103", kFlag103, frameBudgetFactor),
    INT_OPTION("-25", kFlag25, precompSearchRange),
    INT_OPTION("-26", kFlag26, meWindowParam),
    INT_OPTION("-105", kFlag105, maxVerticalMv),
    INT_OPTION("-32", kFlag32, activeRefCount),
    INT_OPTION("-14", kFlag14, intraDecisionMethod),
    INT_OPTION("-16", kFlag16, intraSkipHeuristic),
    INT_OPTION("-15", kFlag15, motionSearchMethod),
    INT_OPTION("-17", kFlag17, sub8x8Strategy),
    SET_OPTION("-92", kFlag92, hrdEnable, 1),
    INT_OPTION("-18", kFlag18, earlySkipMode),
    INT_OPTION("-19", kFlag19, dropLargeSkip),
    SET_OPTION("-41", kFlag41, intra16x16Only, 1),
    SET_OPTION("-42", kFlag42, intra4x4Only, 1),
    SET_OPTION("-93", kFlag93, intra8x8Only, 1),
    SET_OPTION("-95", kFlag95, transform8x8Only, 1),
    SET_OPTION("-48", kFlag48, intraOnlyDefault, 1),
    SET_OPTION("-49", kFlag49, pInterOnly, 1),
    SET_OPTION("-50", kFlag50, bInterOnly, 1),
    SET_OPTION("-51", kFlag51, pSkipAllowed, 0),
    SET_OPTION("-52", kFlag52, bSkipAllowed, 0),
    SET_OPTION("-53", kFlag53, bDirectAllowed, 0),
    SET_OPTION("-54", kFlag54, b8x8Enable, 0),
    SET_OPTION("-55", kFlag55, pNoSub8x8, 1),
    SET_OPTION("-56", kFlag56, bNoSub8x8, 1),
    SET_OPTION("-57", kFlag57, p16x16Only, 1),
    SET_OPTION("-58", kFlag58, b16x16Only, 1),
    SET_OPTION("-59", kFlag59, bExcludedPredMode, 2),
    SET_OPTION("-96", kFlag96, fasterOption, 1),
    SET_OPTION("-91", kFlag91, skipNxNWhenFlat, 1),
    INT_OPTION("-60", kFlag60, rdCandidateCount),
    INT_OPTION("-44", kFlag44, directSpatial),
    SET_OPTION("-47", kFlag47, direct8x8Inference, 1),
    {"-131", kFlag131, 1,
     [](Parser& s, Values v) {
         const int64_t cap = Integer(v[0]);
         s.p->lambdaCap = cap > 65535 ? 65535 : As<uint16_t>(cap);
         return true;
     }},
    INT_OPTION("-132", kFlag132, stillBias),
    INT_OPTION("-40", kFlag40, intraRefreshMode),
    INT_OPTION("-102", kFlag102, multipassFrameTypeDecision),
    SET_OPTION("-45", kFlag45, noEncode, 1),
    INT_OPTION("-46", kFlag46, lookAheadFrames),
    {"-65", kFlag65, 1,
     [](Parser& s, Values v) {
         s.lookAheadSeconds = As<int>(Integer(v[0]));
         return true;
     }},
    {"-88", kFlag88, 1,
     [](Parser& s, Values v) {
         s.lookAheadSecondsOf88 = Number(v[0]);
         return true;
     }},
    {"-77", kFlag77, 1,
     [](Parser& s, Values v) {
         s.historySeconds = Number(v[0]);
         return true;
     }},
    INT_OPTION("-123", kFlag123, option123),
    INT_OPTION("-66", kFlag66, motionSceneDetection),
    INT_OPTION("-71", kFlag71, temporalMasking),
    {"-73", kFlag73, 2,
     [](Parser& s, Values v) {
         s.p->variableFramePattern = As<uint8_t>(Integer(v[0]));
         s.p->sceneCutIdrInsertion = As<int16_t>(Integer(v[1]));
         return true;
     }},
    INT_OPTION("-120", kFlag120, nonRefPictureKind),
    INT_OPTION("-171", kFlag171, option171),
    INT_OPTION("-172", kFlag172, option172),
    INT_OPTION("-173", kFlag173, option173),
    INT_OPTION("-174", kFlag174, option174),
    INT_OPTION("-124", kFlag124, diffusionMode),
    {"-127", kFlag127, 2,
     [](Parser& s, Values v) {
         s.p->diffusionIterations = As<uint8_t>(Integer(v[0]));
         s.p->diffusionKappa = As<uint16_t>(Integer(v[1]));
         return true;
     }},
    INT_OPTION("-125", kFlag125, passByte),
    INT_OPTION("-126", kFlag126, precompPipeDepth),
    {"-09", -1, 1,
     [](Parser& s, Values v) {
         s.p->multipassExclusive = v[0];
         return true;
     }},
    {"-72", kFlag72, 5,
     [](Parser& s, Values v) {
         s.p->bufferDuration = Number(v[0]);
         s.p->maxBitRate = As<uint32_t>(Integer(v[1]));
         if (std::strcmp(v[2], "0") != 0 && std::strcmp(v[2], "1") != 0) return false;
         s.p->partialInitialFill = As<uint32_t>(Integer(v[2]));
         s.p->keepEndMargin = As<uint32_t>(Integer(v[3]));
         s.p->iGroupLimitCheck = As<uint32_t>(Integer(v[4]));
         return true;
     }},
    INT_OPTION("-90", kFlag90, cpbFlag),
    INT_OPTION("-137", kFlag137, strictBufferControl),
    INT_OPTION("-181", kFlag181, dataRateLimitReencode),
    {"-180", kFlag180, 1,
     [](Parser& s, Values v) {
         int64_t n = Integer(v[0]);
         if (n < 0) n = 0;
         if (n > 8) n = 8;
         s.p->numDataRateLimits = As<uint8_t>(n);
         for (int64_t k = 0; k < n; ++k) {
             const char* bits = s.Take();
             const char* period = bits ? s.Take() : nullptr;
             if (!period) return false;
             s.p->dataRateLimitBits[k] = As<uint32_t>(Integer(bits));
             s.p->dataRateLimitPeriods[k] = As<uint32_t>(Integer(period));
         }
         return true;
     }},
    {"-186", -1, 1,
     [](Parser& s, Values v) {
         s.p->aspectRatioIdc = As<uint32_t>(Integer(v[0]));
         if (s.p->aspectRatioIdc != 255) return true;
         const char* w = s.Take();
         const char* h = w ? s.Take() : nullptr;
         if (!h) return false;
         s.p->sarWidth = As<uint32_t>(Integer(w));
         s.p->sarHeight = As<uint32_t>(Integer(h));
         return true;
     }},
    INT_OPTION("-62", kFlag62, frameMaskingStrength),
    INT_OPTION("-64", kFlag64, mbQpAdjust),
    INT_OPTION("-150", kFlag150, fieldCoding),
    {"-151", kFlag151, 1,
     [](Parser& s, Values v) {
         if (!s.InRange("-151", "monochrome", Integer(v[0]), 0, 1)) return false;
         s.p->monochrome = As<uint8_t>(Integer(v[0]));
         return true;
     }},
    INT_OPTION("-152", kFlag152, transform8x8),
    INT_OPTION("-156", kFlag156, scalingMatrix),
    {"-153", kFlag153, 1,
     [](Parser& s, Values v) {
         const int64_t profile = Integer(v[0]);
         if (profile != 66 && profile != 77 && profile != 88 && profile != 100)
             return s.Refuse("-153: profile " + std::to_string(profile) +
                             " is none of 66 (Baseline), 77 (Main), 88 (Extended) and 100 (High)");
         s.p->profileRequest = As<uint8_t>(profile);
         return true;
     }},
    INT_OPTION("-104", kFlag104, useSkippedSegments),
    SET_OPTION("-89", kFlag89, fastPasses, 1),
    {"-130", -1, 0, [](Parser&, Values) { return true; }},
    INT_OPTION("-112", kFlag112, referenceBitsTargeting),
    {"-13", kFlag13, 0,
     [](Parser& s, Values) {
         s.p->statistics = 0;
         s.p->option13 = 1;
         return true;
     }},
    {"-33", kFlag33, 0,
     [](Parser& s, Values) {
         s.p->intraDecisionMethod = s.p->motionSearchMethod = s.p->intraSkipHeuristic = s.p->sub8x8Strategy = 1;
         return true;
     }},
    SET_OPTION("-39", kFlag39, disableVectorUnit, 1),
    INT_OPTION("-61", kFlag61, statistics),
    {"-114", -1, 1,
     [](Parser& s, Values v) {
         s.p->option114 = v[0];
         return true;
     }},
    SET_OPTION("-115", kFlag115, reencode, 1),
    INT_OPTION("-138", kFlag138, lastPassIntraToInter),
    INT_OPTION("-121", kFlag121, maskingOption),
    INT_OPTION("-122", kFlag122, decodeComplexityTarget),
    INT_OPTION("-133", kFlag133, tagEnable),
    {"-136", kFlag136, 2,
     [](Parser& s, Values v) {
         s.p->intraCostWeight = As<uint8_t>(Integer(v[0]));
         s.p->interCostWeight = As<uint8_t>(Integer(v[1]));
         return true;
     }},
    // The scenario keys only mark themselves; their blocks run after the scan.
    {"-67", kFlag67, 0, [](Parser&, Values) { return true; }},
    {"-68", kFlag68, 0, [](Parser&, Values) { return true; }},
    {"-74", kFlag74, 0, [](Parser&, Values) { return true; }},
    {"-116", kFlag116, 0, [](Parser&, Values) { return true; }},
    {"-129", kFlag129, 0, [](Parser&, Values) { return true; }},
    {"-117", kFlag117, 0, [](Parser&, Values) { return true; }},
    {"-128", kFlag128, 0, [](Parser&, Values) { return true; }},
    {"-139", kFlag139, 0, [](Parser&, Values) { return true; }},
    {"-140", kFlag140, 0, [](Parser&, Values) { return true; }},
    {"-141", kFlag141, 0, [](Parser&, Values) { return true; }},
    {"-142", kFlag142, 0, [](Parser&, Values) { return true; }},
    {"-101", kFlag101, 1,
     [](Parser& s, Values v) {
         switch (v[0][0]) {
             case 'b':
                 s.p->usageScenario = 2;
                 break;
             case 'c':
                 s.p->usageScenario = 3;
                 break;
             case 'm':
                 s.p->usageScenario = 5;
                 break;
             case 's':
                 s.p->usageScenario = 4;
                 break;
             case kConferencingScenarioLetter:
                 s.p->usageScenario = 1;
                 break;
             default:
                 s.p->usageScenario = 0;
                 break;
         }
         return true;
     }},
    SET_OPTION("-160", -1, flatnessAnalysis, 0),
    {"-190", kFlag190, 1,
     [](Parser& s, Values v) {
         const int64_t value = Integer(v[0]);
         s.p->option190 = As<uint32_t>(value);
         return value <= 1;
     }},
    INT_OPTION("-170", -1, option170),
    INT_OPTION("-191", -1, option191),
    INT_OPTION("-192", -1, option192),
    INT_OPTION("-193", -1, option193),
    INT_OPTION("-10", kFlag10, multipassPasses),
    // Later entries of keys already matched above: never reached.
    INT_OPTION("-102", kFlag102Second, multipassFrameTypeDecision),
    INT_OPTION("-134", kFlag134, tagByteB),
    INT_OPTION("-135", kFlag135, tagByteA),
};

#undef INT_OPTION
#undef SET_OPTION
#undef FLOAT_OPTION

const Option* FindOption(const char* token) {
    for (const Option& o : kOptions)
        if (std::strcmp(o.key, token) == 0) return &o;
    return nullptr;
}

// Takes width and height from two tokens.
void ReadSize(Parser& s, const char* w, const char* h) {
    s.p->width = As<int16_t>(Integer(w));
    s.p->height = As<int16_t>(Integer(h));
}

// The scan; false when it stopped.
bool Scan(Parser& s, int first) {
    s.next = first;
    while (s.Has(s.next)) {
        const char* token = s.argv[s.next++];
        if (std::strcmp(token, "-00") == 0) return s.Refuse("-00 stops the options");
        if (const Option* o = FindOption(token)) {
            const char* values[5] = {};
            for (int k = 0; k < o->values; ++k)
                if (!(values[k] = s.Take()))
                    return s.Refuse(std::string(token) + " needs " + std::to_string(o->values) +
                                    (o->values == 1 ? " value" : " values"));
            if (o->flag >= 0) s.Mark(static_cast<JVTLibCompFlagIndex>(o->flag));
            if (!o->apply(s, values)) return s.Refuse(std::string(token) + ": its values are refused");
            continue;
        }
        // A positional token.
        if (!s.Given(kFlagFileNames)) {
            const char* output = s.Take();
            const char* w = output ? s.Take() : nullptr;
            const char* h = w ? s.Take() : nullptr;
            if (!h) return s.Refuse(std::string("'") + token + "' is no option");
            s.p->inputName = token;
            s.p->outputName = output;
            ReadSize(s, w, h);
            s.Mark(kFlagFileNames);
            s.Mark(kFlagPictureSize);
            s.p->frameLimit = 0;
            if (s.Has(s.next) && s.argv[s.next][0] != '-') s.p->frameLimit = As<uint32_t>(Integer(s.Take()));
        } else {
            if (s.Given(kFlagPictureSize)) return s.Refuse(std::string("'") + token + "' is no option");
            const char* h = s.Take();
            if (!h) return s.Refuse(std::string("'") + token + "' is no option");
            ReadSize(s, token, h);
            s.Mark(kFlagPictureSize);
        }
    }
    return true;
}

// The frame rate, bit rate and GOP length of block B's first step, shared by blocks C and G.
void BlockBRates(Parser& s) {
    JVTLibCompParams* p = s.p;
    s.Unless(kFlag21, p->frameRate, 24.0f);
    s.Unless(kFlag20, p->bitRate, s.Area() <= kCifArea ? 500000 : 6000000);
    if (s.Given(kFlag30) && p->rateControlMode != 0) p->rcGopLength = 31;
}

uint8_t DiffusionModeOfArea(int64_t area) {
    if (area >= 276480) return 4;
    if (area > 174080) return As<uint8_t>((area * 4 - 645120) / 102400);
    return 0;
}

void BlockA(Parser& s) {
    JVTLibCompParams* p = s.p;
    const bool a139 = s.Given(kFlag139), a140 = s.Given(kFlag140);
    const bool a141 = s.Given(kFlag141), a142 = s.Given(kFlag142);
    const int64_t area = s.Area();
    s.Unless(kFlag131, p->lambdaCap, 500);
    s.Unless(kFlag132, p->stillBias, 1);
    s.Unless(kFlag21, p->frameRate, 24.0f);
    if (!s.Given(kFlag20)) {
        p->bitRate = (a139 || a140) ? 6000000 : area > kCifArea ? 1000000 : 500000;
        s.Mark(kFlag20);
    }
    p->keepIntraInLastBufferPass = 1;
    s.Unless(kFlag137, p->strictBufferControl, 1);
    if (!s.Given(kFlag72)) {
        auto limit = [&](uint32_t bits) {
            s.Unless(kFlag181, p->dataRateLimitReencode, 1);
            if (!s.Given(kFlag180)) {
                p->numDataRateLimits = 1;
                p->dataRateLimitBits[0] = bits;
                p->dataRateLimitPeriods[0] = 1000;
            }
        };
        if (a141 || a142) {
            p->maxBitRate = 4000000;
            p->bufferDuration = 1.0;
        } else if (a139) {
            p->bufferDuration = area > 345600 ? 0.1 : 0.4;
            p->maxBitRate = area > 345600 ? 12000000 : 10000000;
        } else if (area > 345600) {
            p->maxBitRate = 12727272;
            p->bufferDuration = 0.1;
            limit(14000000);
        } else {
            p->maxBitRate = 9090909;
            p->bufferDuration = 0.1;
            limit(10000000);
        }
    }
    if (a139 || a141) {
        if (!s.Given(kFlag30)) {
            p->rateControlMode = 32;
            s.Mark(kFlag30);
        }
        s.Unless(kFlag106, p->adaptiveRateControl, 1);
        s.Unless(kFlag138, p->lastPassIntraToInter, 1);
        s.Unless(kFlag115, p->reencode, 1);
    } else if (!s.Given(kFlag30)) {
        p->rateControlMode = 2;
        s.Mark(kFlag30);
    }
    s.Unless(kFlag134, p->tagByteB, 1);
    s.Unless(kFlag135, p->tagByteA, 0);
    if (a139 || a140) {
        if (!s.Given(kFlag06)) p->numBFrames = p->numBPictures = 1;
        s.Unless(kFlag120, p->nonRefPictureKind, 0);
        s.Unless(kFlag119, p->qpPerHierarchyCount, 0);
        s.Unless(kFlag105, p->maxVerticalMv, 511);
    } else {
        s.Unless(kFlag105, p->maxVerticalMv, 255);
    }
    p->scenarioMark = 1;
    if (area > 696320) {
        s.Unless(kFlag153, p->profileRequest, 100);
        s.Unless(kFlag152, p->transform8x8, 1);
        s.Unless(kFlag156, p->scalingMatrix, 1);
    }
    if (!s.Given(kFlag46)) {
        p->lookAheadFrames = 12;
        s.Mark(kFlag46);
    }
    s.Mark(kFlag101);
    s.Mark(kFlag74);
    if (a139) {
        p->usageScenario = 4;
    } else if (a140) {
        p->usageScenario = 5;
    } else {
        p->usageScenario = a141 ? 4 : 5;
        p->profileRequest = 66;
    }
    if ((a139 || a140) && !s.Given(kFlag102)) {
        p->multipassFrameTypeDecision = p->usageScenario != 4 ? 1 : 0;
        s.Mark(kFlag102);
    }
}

void BlockB(Parser& s) {
    JVTLibCompParams* p = s.p;
    const int64_t area = s.Area();
    BlockBRates(s);
    s.Unless(kFlag60, p->rdCandidateCount, 4);
    s.Unless(kFlag14, p->intraDecisionMethod, 2);
    s.Unless(kFlag17, p->sub8x8Strategy, 4);
    s.Unless(kFlag18, p->earlySkipMode, 2);
    s.Unless(kFlag19, p->dropLargeSkip, 1);
    s.Unless(kFlag43, p->skipDeblockNonRef, 1);
    s.Unless(kFlag16, p->intraSkipHeuristic, 2);
    s.Unless(kFlag25, p->precompSearchRange, 128);
    s.Unless(kFlag54, p->b8x8Enable, 0);
    s.Unless(kFlag34, p->sliceCount, 2);
    s.Unless(kFlag15, p->motionSearchMethod, 5);
    s.Unless(kFlag26, p->meWindowParam, 2);
    if (!s.Given(kFlag06)) p->numBFrames = p->numBPictures = 0;
    s.Unless(kFlag55, p->pNoSub8x8, 1);
    s.Unless(kFlag138, p->lastPassIntraToInter, 1);
    s.Unless(kFlag115, p->reencode, 1);
    if (!s.Given(kFlag72)) {
        p->maxBitRate = 768000;
        p->bufferDuration = 2.6;
    }
    if (s.Given(kFlag129)) {
        s.Unless(kFlag131, p->lambdaCap, 500);
        s.Unless(kFlag132, p->stillBias, 1);
        s.Unless(kFlag72, p->bufferDuration, area < 76801 ? 2.6 : 1.0);
        s.Unless(kFlag134, p->tagByteB, 1);
        if (area <= 76800) {
            s.Unless(kFlag72, p->maxBitRate, 768000);
            s.Unless(kFlag20, p->bitRate, 700000);
        } else if (area <= 153600) {
            s.Unless(kFlag72, p->maxBitRate, 4000000);
            s.Unless(kFlag20, p->bitRate, 1500000);
            if (area > 133120) {
                s.Unless(kFlag24, p->deblockMode, 1);
                s.Unless(kFlag135, p->tagByteA, 1);
            }
        } else if (area <= 307200) {
            s.Unless(kFlag120, p->nonRefPictureKind, 1);
            s.Unless(kFlag119, p->qpPerHierarchyCount, 0);
            s.Unless(kFlag135, p->tagByteA, 1);
            s.Unless(kFlag20, p->bitRate, 1500000);
            s.Unless(kFlag72, p->maxBitRate, 4000000);
            s.Unless(kFlag121, p->maskingOption, 1);
            if (p->flatnessAnalysis) s.Unless(kFlag57, p->p16x16Only, 1);
            s.Unless(kFlag24, p->deblockMode, 1);
            s.Unless(kFlag124, p->diffusionMode, DiffusionModeOfArea(area));
            s.Unless(kFlag125, p->passByte, 1);
            s.Unless(kFlag122, p->decodeComplexityTarget, 36000);
            s.Unless(kFlag105, p->maxVerticalMv, 26);
            s.Unless(kFlag41, p->intra16x16Only, 1);
            s.Unless(kFlag16, p->intraSkipHeuristic, 3);
            if (area > 225280) s.Unless(kFlag118, p->numHierarchyLevels, 2);
        }
        p->scenarioMark = 1;
        s.Mark(kFlag72);
        p->profileRequest = 66;
    } else {
        s.Unless(kFlag20, p->bitRate, 700000);
    }
    s.Mark(kFlag101);
    p->usageScenario = 6;
    if (!s.Given(kFlag30)) {
        p->rateControlMode = 32;
        s.Mark(kFlag30);
    }
}

// Block C's settings up to the slice count, which block D shares.
void BlockCCommon(Parser& s) {
    JVTLibCompParams* p = s.p;
    BlockBRates(s);
    s.Unless(kFlag60, p->rdCandidateCount, 4);
    s.Unless(kFlag14, p->intraDecisionMethod, 2);
    s.Unless(kFlag17, p->sub8x8Strategy, 4);
    s.Unless(kFlag18, p->earlySkipMode, 2);
    s.Unless(kFlag19, p->dropLargeSkip, 1);
    s.Unless(kFlag43, p->skipDeblockNonRef, 1);
    s.Unless(kFlag15, p->motionSearchMethod, 3);
    s.Unless(kFlag16, p->intraSkipHeuristic, 2);
    s.Unless(kFlag25, p->precompSearchRange, 128);
    s.Unless(kFlag26, p->meWindowParam, 4);
    s.Unless(kFlag54, p->b8x8Enable, 0);
    s.Unless(kFlag34, p->sliceCount, 2);
}

void BlockC(Parser& s) {
    JVTLibCompParams* p = s.p;
    if (p->flatnessAnalysis && p->maskingOption) p->p16x16Only = 1;
    BlockCCommon(s);
    if (!s.Given(kFlag06)) p->numBFrames = p->numBPictures = 0;
    s.Unless(kFlag20, p->bitRate, 600000);
    if (!s.Given(kFlag72)) {
        p->maxBitRate = 768000;
        p->bufferDuration = 2.6;
    }
    s.Unless(kFlag115, p->reencode, 1);
    p->profileRequest = 66;
    p->usageScenario = 5;
    JVTLibCompSetParametersForMultiPass(p, &s.flags, &s.lookAheadSeconds);
}

void BlockD(Parser& s) {
    JVTLibCompParams* p = s.p;
    const int64_t area = s.Area();
    BlockCCommon(s);
    s.Unless(kFlag115, p->reencode, 1);
    if (!s.Given(kFlag06)) p->numBFrames = p->numBPictures = 0;
    s.Unless(kFlag120, p->nonRefPictureKind, 1);
    s.Unless(kFlag119, p->qpPerHierarchyCount, 1);
    s.Unless(kFlag134, p->tagByteB, 1);
    s.Unless(kFlag131, p->lambdaCap, 500);
    s.Unless(kFlag132, p->stillBias, 1);
    s.Unless(kFlag72, p->bufferDuration, area < 76801 ? 2.6 : 1.0);
    if (area <= 76800) {
        s.Unless(kFlag72, p->maxBitRate, 768000);
        s.Unless(kFlag20, p->bitRate, 600000);
    } else if (area <= 153600) {
        s.Unless(kFlag72, p->maxBitRate, 4000000);
        s.Unless(kFlag20, p->bitRate, 1500000);
        if (area > 133120) {
            s.Unless(kFlag24, p->deblockMode, 1);
            s.Unless(kFlag135, p->tagByteA, 1);
        }
    } else {
        s.Unless(kFlag72, p->maxBitRate, 4000000);
        if (area > 174080) {
            s.Unless(kFlag20, p->bitRate, 1500000);
            s.Unless(kFlag121, p->maskingOption, 1);
            if (p->flatnessAnalysis && p->maskingOption) s.Unless(kFlag57, p->p16x16Only, 1);
            p->keepIntraInLastBufferPass = 1;
            s.Unless(kFlag24, p->deblockMode, 1);
            s.Unless(kFlag135, p->tagByteA, 1);
            s.Unless(kFlag124, p->diffusionMode, DiffusionModeOfArea(area));
            if (!s.Given(kFlag127)) p->diffusionIterations = 0, p->diffusionKappa = 0;
            s.Unless(kFlag125, p->passByte, 1);
            s.Unless(kFlag122, p->decodeComplexityTarget, 36000);
            s.Unless(kFlag105, p->maxVerticalMv, 26);
            s.Unless(kFlag41, p->intra16x16Only, 1);
            s.Unless(kFlag16, p->intraSkipHeuristic, 3);
        } else {
            s.Unless(kFlag20, p->bitRate, 1500000);
            s.Unless(kFlag105, p->maxVerticalMv, 26);
            s.Unless(kFlag24, p->deblockMode, 1);
            s.Unless(kFlag135, p->tagByteA, 1);
        }
        s.Unless(kFlag118, p->numHierarchyLevels, 2);
    }
    p->scenarioMark = 1;
    p->profileRequest = 66;
    p->usageScenario = 5;
    s.Mark(kFlag72);
    JVTLibCompSetParametersForMultiPass(p, &s.flags, &s.lookAheadSeconds);
}

void BlockE(Parser& s) {
    JVTLibCompParams* p = s.p;
    s.Unless(kFlag60, p->rdCandidateCount, 5);
    if (!s.Given(kFlag34)) {
        p->sliceCount = 3;
        p->unevenSlices = 1;
    }
    s.Unless(kFlag54, p->b8x8Enable, 0);
    s.Unless(kFlag14, p->intraDecisionMethod, 2);
    s.Unless(kFlag16, p->intraSkipHeuristic, 2);
    s.Unless(kFlag15, p->motionSearchMethod, 2);
    s.Unless(kFlag17, p->sub8x8Strategy, 4);
    s.Unless(kFlag18, p->earlySkipMode, 2);
    s.Unless(kFlag25, p->precompSearchRange, 128);
    s.Unless(kFlag26, p->meWindowParam, 2);
}

void BlockF(Parser& s) {
    JVTLibCompParams* p = s.p;
    s.Unless(kFlag21, p->frameRate, 30.0f);
    s.Unless(kFlag20, p->bitRate, s.Area() <= kCifArea ? 800000 : 1500000);
    if (!s.Given(kFlag06)) {
        p->numBFrames = 1;
        p->numBPictures = p->fieldCoding ? 2 : 1;
    }
    if (s.Given(kFlag30) && p->rateControlMode != 0) p->rcGopLength = 31;
    s.Unless(kFlag14, p->intraDecisionMethod, 2);
    s.Unless(kFlag16, p->intraSkipHeuristic, 2);
    s.Unless(kFlag18, p->earlySkipMode, 2);
    s.Unless(kFlag15, p->motionSearchMethod, 2);
    s.Unless(kFlag17, p->sub8x8Strategy, 4);
    s.Unless(kFlag25, p->precompSearchRange, 128);
    s.Unless(kFlag26, p->meWindowParam, 2);
    if (!s.Given(kFlag24)) {
        p->deblockMode = 3;
        p->deblockAlphaOffset = 0;
        p->deblockBetaOffset = 6;
    }
    s.Unless(kFlag43, p->skipDeblockNonRef, 1);
    p->unevenSlices = 0;
    s.Unless(kFlag38, p->lowDelayIntraMode, 1);
    s.Unless(kFlag61, p->statistics, 0);
}

void BlockG(Parser& s) {
    JVTLibCompParams* p = s.p;
    const int64_t area = s.Area();
    s.Unless(kFlag131, p->lambdaCap, 500);
    s.Unless(kFlag132, p->stillBias, 1);
    BlockBRates(s);
    s.Unless(kFlag60, p->rdCandidateCount, 4);
    s.Unless(kFlag14, p->intraDecisionMethod, 2);
    s.Unless(kFlag17, p->sub8x8Strategy, 4);
    s.Unless(kFlag18, p->earlySkipMode, 2);
    s.Unless(kFlag19, p->dropLargeSkip, 1);
    s.Unless(kFlag43, p->skipDeblockNonRef, 1);
    if (area <= 135168) {
        s.Unless(kFlag15, p->motionSearchMethod, 3);
        s.Unless(kFlag16, p->intraSkipHeuristic, 2);
        s.Unless(kFlag25, p->precompSearchRange, area <= 25344 ? 64 : 128);
        s.Unless(kFlag26, p->meWindowParam, 4);
        s.Unless(kFlag54, p->b8x8Enable, 0);
        s.Unless(kFlag34, p->sliceCount, 2);
    } else {
        s.Unless(kFlag15, p->motionSearchMethod, 4);
        s.Unless(kFlag16, p->intraSkipHeuristic, 3);
        s.Unless(kFlag25, p->precompSearchRange, 256);
        s.Unless(kFlag26, p->meWindowParam, 16);
        s.Unless(kFlag56, p->bNoSub8x8, 1);
        s.Unless(kFlag55, p->pNoSub8x8, 1);
        if (!s.Given(kFlag34)) {
            p->sliceCount = area > 460800 ? 8 : 5;
            p->unevenSlices = area > 460800 ? 0 : 1;
        }
        if (!s.Given(kFlag24)) {
            p->deblockMode = 3;
            p->deblockAlphaOffset = p->deblockBetaOffset = 0;
        }
        s.Unless(kFlag113, p->deblockQpThreshold, 20);
    }
}

void ScenarioPreset(Parser& s) {
    JVTLibCompParams* p = s.p;
    switch (p->usageScenario) {
        case 1: JVTLibCompSetParametersForTolvix(p, &s.flags); break;
        case 2: JVTLibCompSetParametersForBroadcasting(p, &s.flags); break;
        case 3:
            JVTLibCompSetParametersForBroadcasting(p, &s.flags);
            JVTLibCompSetParametersForCapture(p, &s.flags);
            break;
        case 4:
        case 6:
        case 7: JVTLibCompSetParametersForSinglePass(p, &s.flags, &s.lookAheadSeconds); break;
        case 5: JVTLibCompSetParametersForMultiPass(p, &s.flags, &s.lookAheadSeconds); break;
        default: break;
    }
}

// The final settings and checks; false at the first that fails.
bool FinalChecks(Parser& s) {
    JVTLibCompParams* p = s.p;
    if (s.Given(kFlag21)) p->peakFrameRate = p->frameRate;
    p->profileLevel.minLevelIdc = 0;
    p->profileLevel.minLevelConstraintSet3 = 0;

    if (p->height % 2 != 0 || p->width % 2 != 0)
        return s.Refuse("the picture size " + std::to_string(p->width) + "x" + std::to_string(p->height) +
                        " is not even");

    if (p->fieldCoding) {
        if (p->height % 4 != 0) return s.Refuse("field coding needs a height that is a multiple of 4");
        p->codedHeight = static_cast<uint16_t>(p->height / 2);
        p->numBPictures = static_cast<uint8_t>(2 * p->numBFrames);
        if (p->activeRefCount < 4) p->activeRefCount = 4;
        uint32_t& period = p->idrFramePeriod;
        if (period == 0 || period == kAutomaticPeriod)
            period = 63;
        else if (period != 1 && period < kAutomaticPeriod && period % 4 != 2) {
            const uint32_t lowered = period - (period - 2) % 4;
            period = lowered > 6 ? lowered : 6;
        }
        if (p->iFramePeriod < kAutomaticPeriod) p->iFramePeriod = kAutomaticPeriod;
    } else {
        p->codedHeight = static_cast<uint16_t>(p->height);
        p->numBPictures = p->numBFrames;
    }

    if ((p->directSpatial && p->bNoSub8x8) || (!p->directSpatial && p->pNoSub8x8 && p->bNoSub8x8))
        p->direct8x8Inference = 1;

    // Monochrome pictures (chroma_format_idc 0) are High profile's: a profile asked for below it is
    // refused, and without one the profile is raised.
    if (p->monochrome) {
        if (s.Given(kFlag153) && p->profileRequest != 100)
            return s.Refuse("-151 1: monochrome coding needs High profile (-153 100), not profile " +
                            std::to_string(p->profileRequest));
        p->profileRequest = 100;
    }
    // Intra 8x8 alone needs the 8x8 transform, which only High profile has.
    if (p->intra8x8Only && (p->profileRequest != 100 || !p->transform8x8))
        return s.Refuse("-93: intra 8x8 alone needs High profile and the 8x8 transform (-153 100 -152 1)");
    // The frame crop (in units of two samples across and two lines down, four with fields, one and
    // one or two for monochrome pictures) leaves at least one column and one row.
    if (p->cropEnable) {
        const int64_t unitX = p->monochrome ? 1 : 2;
        const int64_t unitY = (p->monochrome ? 1 : 2) * (p->fieldCoding ? 2 : 1);
        const int64_t across = (int64_t{p->cropLeft} + p->cropRight) * unitX;
        const int64_t down = (int64_t{p->cropTop} + p->cropBottom) * unitY;
        if (across >= p->width || down >= p->height)
            return s.Refuse("-69: the crop offsets (left + right below " +
                            std::to_string((p->width + unitX - 1) / unitX) + ", top + bottom below " +
                            std::to_string((p->height + unitY - 1) / unitY) + " at " +
                            std::to_string(p->width) + "x" + std::to_string(p->height) +
                            ") would leave no picture");
    }

    if (p->useSkippedSegments && p->multipassPasses > 1 && p->maxBitRate == 0) p->option171 = 0;

    // A hierarchy deeper than 4 levels needs more B pictures than the picture-type patterns
    // place, and above 9 levels more than the byte counts hold.
    if (p->numHierarchyLevels > kMaxHierarchyLevels)
        return s.Refuse("-118: at most " + std::to_string(kMaxHierarchyLevels) + " hierarchy levels");
    if (p->numHierarchyLevels != 0) {
        p->numBFrames = p->numBPictures = static_cast<uint8_t>((1u << (p->numHierarchyLevels - 1)) - 1);
    }

    if (p->intraDecisionMethod == 1 || p->intraSkipHeuristic == 1 || p->motionSearchMethod == 1 ||
        p->sub8x8Strategy == 1)
        return s.Refuse("method 1 of -14, -16, -15 or -17 is not taken");
    if (!s.Given(kFlagFileNames) || !s.Given(kFlagPictureSize)) return s.Refuse("no picture size");

    if (!s.Given(kFlag27)) p->pictureQp[1] = p->pictureQp[0];
    if (!s.Given(kFlag28)) p->pictureQp[2] = p->pictureQp[0];
    if (!s.Given(kFlag29)) p->pictureQp[3] = p->pictureQp[0];
    if (s.Given(kFlag110) && (s.Given(kFlag08) || s.Given(kFlag27) || s.Given(kFlag28) || s.Given(kFlag29)))
        return s.Refuse("-110 (a spatial quality) and a picture QP are not given together");

    if (p->rateControlMode != 0 && (p->bitRate == 0 || !(p->frameRate > 0)))
        return s.Refuse("-30: a rate controller needs a bit rate and a frame rate");
    // A controller chosen by "-30" alone budgets its pictures over a group as the default
    // single-pass settings do (a group of none would budget every picture as an intra one).
    if (p->rateControlMode != 0 && p->rcGopLength == 0) {
        if (p->idrFramePeriod == 1 || p->iFramePeriod == 1)
            p->rcGopLength = 1;
        else if (p->iFramePeriod > 1 && p->iFramePeriod < kAutomaticPeriod &&
                 p->idrFramePeriod > p->iFramePeriod)
            p->rcGopLength = p->iFramePeriod;
        else if (p->idrFramePeriod > 1 && p->idrFramePeriod < kAutomaticPeriod)
            p->rcGopLength = p->idrFramePeriod;
        else
            p->rcGopLength = 31;
    }
    // Version 2 with a buffer of its own checks each picture against it as the single-pass
    // controller does (a picture the buffer cannot take is coded again a QP higher): without the
    // check its stream underflowed the buffer it was given (60 of 125 pictures of 720p at 0.3
    // Mbit/s in a 0.5 s buffer).
    if (p->rateControlMode == 32 && p->bufferDuration > 0 && p->multipassPasses == 0 && !s.Given(kFlag138))
        p->lastPassIntraToInter = 1;
    if (p->rateControlMode == 2) {
        if (p->bufferDuration > 0 && p->multipassPasses == 0) p->lastPassIntraToInter = 1;
        if (s.Given(kFlag68)) {
            p->rateControlMode = 0;
        } else if (p->motionSceneDetection == 0) {
            p->motionSceneDetection = 1;
            if (p->lookAheadFrames == 0) p->lookAheadFrames = 1;
        }
    }

    if (s.Given(kFlag88)) p->lookAheadFrames = static_cast<uint8_t>(Truncated(s.lookAheadSecondsOf88 * p->frameRate, 255));
    if (s.Given(kFlag77)) {
        const int64_t history = Truncated(s.historySeconds * p->frameRate, 1 << 20) - p->numBPictures;
        p->historyFrames = static_cast<uint8_t>(history > 0 ? (history > 255 ? 255 : history) : 0);
    }

    if (p->temporalMasking && (!p->motionSceneDetection || !p->lookAheadFrames)) return false;
    if (p->motionSceneDetection && !p->lookAheadFrames) return false;
    if (p->sceneCutIdrInsertion < 0) return false;
    if (p->sceneCutIdrInsertion > 0 && (!p->motionSceneDetection || !p->lookAheadFrames)) return false;
    if (p->variableFramePattern) {
        if (!p->motionSceneDetection) return false;
        if (p->lookAheadFrames < 2) p->lookAheadFrames = 2;
        if (p->rateControlMode != 0 && p->multipassPasses == 0) return false;
    }

    if (p->frameLimit == 2 || p->idrFramePeriodSeconds == 0 || p->iFramePeriod == 1 ||
        (p->frameRate != 0 && p->iFramePeriodSeconds == 1.0f / p->frameRate)) {
        p->numBFrames = p->numBPictures = 0;
        p->variableFramePattern = 0;
    }
    if (p->variableFramePattern == 1 && p->frameLimit < 6) p->variableFramePattern = 0;

    if (p->usageScenario == 1 && (p->numBFrames != 0 || s.Given(kFlag110))) return false;
    if (p->bNoSub8x8 && !s.Given(kFlag54)) p->b8x8Enable = 1;
    return true;
}

}  // namespace

int JVTLibCompParseArgs(int standalone, int haveFiles, int skipFirst, int argc, const char* const* argv,
                        JVTLibCompParams* params, JVTLibCompFlags* flagsOut) {
    return JVTLibCompParseArgsWithReason(standalone, haveFiles, skipFirst, argc, argv, params, flagsOut,
                                         nullptr);
}

int JVTLibCompParseArgsWithReason(int /*standalone*/, int haveFiles, int skipFirst, int argc,
                                  const char* const* argv, JVTLibCompParams* params,
                                  JVTLibCompFlags* flagsOut, std::string* why) {
    if (why) why->clear();
    if (!params || argc < 0 || (argc > 0 && !argv)) return kErrParam;
    Parser s{argv, argc, 0, params, {}, 0, 0, 0, {}};
    int first = 0;
    if (!haveFiles) {
        params->inputName = params->outputName = nullptr;
        s.Mark(kFlagFileNames);
    } else if (skipFirst) {
        first = 1;
    } else {
        s.Mark(kFlagPictureSize);
    }

    bool ok = Scan(s, first);
    if (ok) {
        if (s.Given(kFlag139) || s.Given(kFlag140) || s.Given(kFlag141) || s.Given(kFlag142)) BlockA(s);
        if (s.Given(kFlag116) || s.Given(kFlag129)) BlockB(s);
        if (s.Given(kFlag117)) BlockC(s);
        if (s.Given(kFlag128)) BlockD(s);
        if (s.Given(kFlag67)) BlockE(s);
        if (s.Given(kFlag68)) BlockF(s);
        if (s.Given(kFlag74)) BlockG(s);
        if (s.Given(kFlag101)) ScenarioPreset(s);
        ok = FinalChecks(s);
    }
    if (!ok && why) *why = s.why.empty() ? "the options' final checks refused them" : s.why;
    if (flagsOut) *flagsOut = s.flags;
    return ok ? 0 : kErrParam;
}

const char* JVTLibCompFlagOption(int index) {
    if (index == kFlagFileNames) return "files";
    if (index == kFlagPictureSize) return "size";
    for (const Option& o : kOptions)
        if (o.flag == index) return o.key;
    return nullptr;
}

void JVTLibCompPrintParams(const JVTLibCompParams*) {}
void JVTLibCompPrintUsageInStandalone(const JVTLibCompParams*, int) {}

}  // namespace h264
