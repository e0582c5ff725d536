#include "codecs/h264/bitstream/hrd_tests.h"

#include <algorithm>

namespace h264 {

// Rows must stay in order of rising limits, since the search returns the first that passes. Row 1
// is level 1b, which shares level_idc 11 with row 2, and the code refers to it by that number.
const HrdLevelRow kHrdLevels[kHrdLevelRows] = {
    {10, 175, 64},      {11, 350, 128},     {11, 500, 192},       {12, 1000, 384},
    {13, 2000, 768},    {20, 2000, 2000},   {21, 4000, 4000},     {22, 4000, 4000},
    {30, 10000, 10000}, {31, 14000, 14000}, {32, 20000, 20000},   {40, 25000, 20000},
    {41, 62500, 50000}, {42, 62500, 50000}, {50, 135000, 135000}, {51, 240000, 240000},
};

namespace {

// Types that can open a new access unit ahead of its first slice. Filler data, type 12, is left
// out because it is counted separately.
bool IsNonVcl(uint32_t type) {
    return (type >= 6 && type <= 9) || (type >= 13 && type <= 18);
}

// Slices that agree in all these header fields count as one picture.
bool SamePicture(const SliceHeader& a, const SliceHeader& b) {
    return a.nal_ref_idc == b.nal_ref_idc && a.nal_unit_type == b.nal_unit_type &&
           a.frame_num == b.frame_num && a.field_pic_flag == b.field_pic_flag &&
           a.bottom_field_flag == b.bottom_field_flag && a.idr_pic_id == b.idr_pic_id &&
           a.pic_order_cnt_lsb == b.pic_order_cnt_lsb &&
           a.delta_pic_order_cnt_bottom == b.delta_pic_order_cnt_bottom &&
           a.delta_pic_order_cnt[0] == b.delta_pic_order_cnt[0] &&
           a.delta_pic_order_cnt[1] == b.delta_pic_order_cnt[1] && a.redundant_pic_cnt == b.redundant_pic_cnt;
}

// The negated test also catches NaN. The default is stored back, so both tests use the same rate.
double FrameRate(NALUInfo* info) {
    if (!(info->frameRate > 0)) info->frameRate = 30.0;
    return info->frameRate;
}

// Without an SPS the row is -1, below all table rows, so whatever row a pass finds counts as above
// the declared one.
int DeclaredRow(const NALUInfo* info) {
    if (info->paramSets.spsCount < 1) return -1;
    const SeqParamSet& sps = info->paramSets.spsList[0];
    return HrdDeclaredRow(sps.level_idc, sps.constraint_set3_flag);
}

// The Type I byte count of each picture: its slices and the filler data that follows its
// first slice until the next access unit starts; filler after the start of an access unit
// belongs to the picture that begins it.
std::vector<uint64_t> TypeIPictureBytes(const NALUInfo* info) {
    // Filler is added to the current picture at once and also noted in leading if a new access
    // unit has begun. Slice 1000, filler 50, SEI, filler 20, then a new picture's slice of 800:
    // the first picture closes at 1070 - 20 = 1050 and the second starts at 820.
    std::vector<uint64_t> pictures;
    uint64_t current = 0, leading = 0;
    bool havePicture = false, auStarted = false;
    SliceHeader first{};
    for (uint32_t i = 1; i < info->entryCount; ++i) {
        const NALUInfoEntry& e = info->entries[i];
        const uint32_t type = e.nal_unit_type;
        if (IsNonVcl(type)) {
            auStarted = true;
            continue;
        }
        if (type == 12) {
            current += e.totalLength;
            if (auStarted) leading += e.totalLength;
            continue;
        }
        if (type < 1 || type > 5) continue;
        if (havePicture && SamePicture(first, e.sliceHeader)) {
            current += e.totalLength;
            auStarted = false;
            leading = 0;
            continue;
        }
        if (havePicture) pictures.push_back(current - leading);
        current = leading + e.totalLength;
        leading = 0;
        auStarted = false;
        first = e.sliceHeader;
        havePicture = true;
    }
    if (havePicture) pictures.push_back(current);
    return pictures;
}

// The results of one test into (level, flag1b) by the two passes.
void RunPasses(const std::vector<uint64_t>& bytes, double frameRate, int declared, uint8_t report,
               bool typeII, uint32_t* level, uint32_t* flag1b) {
    // A row above the declared one is reported; a sufficient declared level clears the result only
    // if report is set, and otherwise leaves it as it was.
    const int r1 = HrdFirstPassingRow(bytes, frameRate, 1);
    if (r1 > declared && (!typeII || kHrdLevels[r1].level_idc > *level)) {
        *level = kHrdLevels[r1].level_idc;
        *flag1b = r1 == 1 ? 1 : 0;
    } else if (r1 <= declared && report) {
        *level = *flag1b = 0;
    }
    // The second pass can only lower the result. If the first gave level 1.1 and this one gives
    // row 1, both have level_idc 11, so just the 1b flag changes.
    const int r2 = HrdFirstPassingRow(bytes, frameRate, 2);
    if (r2 > declared) {
        if (kHrdLevels[r2].level_idc < *level) {
            *level = kHrdLevels[r2].level_idc;
            *flag1b = r2 == 1 ? 1 : 0;
        } else if (r2 == 1 && *level == 11 && *flag1b == 0) {
            *flag1b = 1;
        }
    } else if (report) {
        *level = *flag1b = 0;
    }
}

}  // namespace

int HrdDeclaredRow(uint32_t level_idc, uint32_t constraint_set3_flag) {
    if (level_idc == 11 && constraint_set3_flag) return 1;
    int row = -1;
    // The last match wins, so level_idc 11 without the constraint flag gives row 2 and not the 1b
    // row. An unknown level gives -1.
    for (int r = 0; r < kHrdLevelRows; ++r)
        if (kHrdLevels[r].level_idc == level_idc) row = r;
    return row;
}

// Returns the first row whose buffer is large enough, or the last row if none is, so that result
// does not prove a fit. An empty list passes at row 0.
int HrdFirstPassingRow(const std::vector<uint64_t>& pictureBytes, double frameRate, int pass) {
    if (!(frameRate > 0)) frameRate = 30.0;
    double total = 0;
    for (uint64_t b : pictureBytes)
        total += static_cast<double>(b);
    const double average = pictureBytes.empty() ? 0 : total / static_cast<double>(pictureBytes.size());
    for (int r = 0; r < kHrdLevelRows; ++r) {
        // The limits are in units of 1000 bits, or 125 bytes. Level 3 at 30 frames per second gets
        // 1250000 / 30, about 41667 bytes per frame, and a buffer of 1250000 bytes.
        const double frameBytes = kHrdLevels[r].maxBR * 125.0 / frameRate;
        const double bufferBytes = kHrdLevels[r].maxCPB * 125.0;
        const double arrival = pass == 1 ? frameBytes : std::min(average, frameBytes);
        double fill = 0, lowest = 0, highest = 0;
        bool over = false;
        for (size_t i = 0; i < pictureBytes.size() && !over; ++i) {
            fill -= static_cast<double>(pictureBytes[i]);
            lowest = std::min(lowest, fill);
            // Pass 1 starts full and drops any surplus arrival, so the need is the deepest drain.
            // Pass 2 feeds at the average rate, capped by the level, and needs the whole swing.
            // Sizes 30 and 150 at an arrival of 90 go to -30, 60 and -90, a swing of 150.
            const double deficit = pass == 1 ? -lowest : highest - lowest;
            if (deficit > bufferBytes) over = true;
            if (i + 1 == pictureBytes.size()) break;  // the last picture is removed, nothing follows
            fill += arrival;
            if (pass == 1) fill = std::min(fill, 0.0);
            highest = std::max(highest, fill);
        }
        const double deficit = pass == 1 ? -lowest : highest - lowest;
        if (!over && deficit <= bufferBytes) return r;
    }
    return kHrdLevelRows - 1;
}

void TestTypeI_HRD(NALUInfo* info) {
    const double rate = FrameRate(info);
    const int declared = DeclaredRow(info);
    RunPasses(TypeIPictureBytes(info), rate, declared, info->hrdReport, false, &info->requiredLevel,
              &info->requiredLevel1b);
}

void TestTypeII_HRD(NALUInfo* info) {
    const double rate = FrameRate(info);
    const int declared = DeclaredRow(info);
    std::vector<uint64_t> bytes;
    bytes.reserve(info->entryCount);
    for (uint32_t i = 0; i < info->entryCount; ++i)
        bytes.push_back(info->entries[i].totalLength);
    RunPasses(bytes, rate, declared, info->hrdReport, true, &info->requiredLevelTypeII,
              &info->requiredLevel1bTypeII);
    if (info->requiredLevelTypeII > info->requiredLevel ||
        (info->requiredLevelTypeII == info->requiredLevel && info->requiredLevel1b == 0)) {
        info->requiredLevel = info->requiredLevelTypeII;
        info->requiredLevel1b = info->requiredLevel1bTypeII;
    }
}

}  // namespace h264
