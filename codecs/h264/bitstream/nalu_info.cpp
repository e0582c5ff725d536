/*
 * Walks an H.264 stream, with start codes or 4-byte lengths, and turns it into a table of its
 * coded pictures. MarkHeaderAndSliceNALUs reads unit after unit through ReadUnit, decodes
 * parameter sets and slice headers, and appends one entry for each nonempty unit. ParseNALUs runs
 * that walk first, then folds the unit entries into picture entries in the same table, with the
 * optional HRD tests before and after the folding. The dump prints the first parameter sets,
 * parsed again from their kept bytes, and whatever entries the table then holds. All state lives
 * in the NALUInfo, which NewNALUInfo must create.
 */
#include "codecs/h264/bitstream/nalu_info.h"

#include <cstring>
#include <new>
#include <vector>

#include "codecs/h264/bitstream/hrd_tests.h"
#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/decode/header_wrappers.h"
#include "codecs/h264/decode/memory.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// The table starts at this size and doubles, 1024, 2048, 4096 and so on, with the last step cut to
// entryCapacity.
constexpr uint32_t kFirstEntries = 1024;

// In H.264 these are the slices of non-IDR, IDR and auxiliary pictures; the data partitions 2 to 4
// are not treated as slices here.
bool IsSliceType(uint32_t type) {
    return type == 1 || type == 5 || type == 19;
}

// Grows the entry table to hold one more entry; false when full or out of memory.
bool Reserve(NALUInfo* info) {
    if (info->entryCount < info->entriesAllocated) return true;
    if (info->entriesAllocated >= info->entryCapacity) return false;
    uint32_t grown = info->entriesAllocated == 0 ? kFirstEntries : info->entriesAllocated * 2;
    if (grown > info->entryCapacity) grown = info->entryCapacity;
    auto* entries =
        static_cast<NALUInfoEntry*>(jvtNewNALUPtr(grown * static_cast<UInt32>(sizeof(NALUInfoEntry))));
    // The old table is released only after the copy, so a failed allocation leaves the entries and
    // their counts as they were.
    if (entries == nullptr) return false;
    if (info->entryCount > 0) std::memcpy(entries, info->entries, info->entryCount * sizeof(NALUInfoEntry));
    jvtDisposeNALUPTR(info->entries);
    info->entries = entries;
    info->entriesAllocated = grown;
    return true;
}

// Reads the next unit with its prefix into unit; false at the end of the stream.
// *status is set when the walk has to stop for another reason.
bool ReadUnit(NALUStream* s, int lengthPrefixed, std::vector<uint8_t>* unit, uint32_t* prefix, int* status) {
    // The caller reuses one vector for the whole walk, so the previous unit has to be cleared
    // here.
    unit->clear();
    if (lengthPrefixed) {
        uint8_t b[4];
        // Fewer than four bytes left counts as the ordinary end: *status stays kErrNone and the
        // walk ends in success.
        if (s->atEnd(s) || s->read(s, b, 1, 4) != 4) return false;
        const uint32_t length = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                                static_cast<uint32_t>(b[2]) << 8 | b[3];
        // A longer unit is cut rather than refused, which bounds the memory that a length field
        // can ask for.
        const uint32_t kept = length > kNALUInfoMaxUnit ? kNALUInfoMaxUnit : length;
        unit->resize(kept);
        if (kept > 0 && s->read(s, unit->data(), 1, kept) != kept) {
            *status = kErrH264Invalid;  // the stream ends inside the unit
            return false;
        }
        // What is cut off is passed over, so the next length is read where it stands.
        if (length > kept && s->skip(s, static_cast<int64_t>(length) - kept, 1) != 0) {
            *status = kErrH264Invalid;
            return false;
        }
        *prefix = 4;
        return true;
    }
    uint8_t b[4];
    if (s->atEnd(s) || s->read(s, b, 1, 3) != 3) return false;
    uint32_t consumed = 3;
    if (!(b[0] == 0 && b[1] == 0 && b[2] == 1)) {
        int c = s->readByte(s);
        if (c < 0) return false;
        b[3] = static_cast<uint8_t>(c);
        ++consumed;
        if (!(b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1)) {
            // Anything before a start code counts as prefix.
            uint32_t window = static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
            // The window slides a byte at a time over the last three bytes; the mask drops the
            // older byte that the shift leaves on top. For FF 00 00 01 it matches at once, with
            // consumed at 4 and the FF part of the prefix.
            while ((window & 0xFFFFFF) != 0x000001) {
                if ((c = s->readByte(s)) < 0) return false;
                window = window << 8 | static_cast<uint32_t>(c);
                ++consumed;
            }
        }
    }
    *prefix = consumed;
    uint32_t zeros = 0;
    for (;;) {
        const int c = s->readByte(s);
        if (c < 0) return true;  // the unit runs to the end of the stream
        // The zeros of the start code are already in the unit when its 01 arrives, while the 01 is
        // not. After 65 88 00 00 00 and then 01, back is 4: three zeros are taken off, leaving 65
        // 88, and the stream steps back four bytes so that the next call reads the start code as
        // its own prefix. Of a longer run of zeros, those before the last three stay in the unit.
        if (c == 1 && zeros >= 2) {
            // The next start code: 00 00 01, or 00 00 00 01 when a third zero precedes it.
            const uint32_t back = zeros >= 3 ? 4 : 3;
            unit->resize(unit->size() - (back - 1));
            s->skip(s, -static_cast<int64_t>(back), 1);
            return true;
        }
        unit->push_back(static_cast<uint8_t>(c));
        zeros = c == 0 ? zeros + 1 : 0;
        // Without a length there is nothing to skip by, so a unit that reaches the limit before a
        // start code is found ends the walk with an error, unlike the cut made for length-prefixed
        // units.
        if (unit->size() >= kNALUInfoMaxUnit) {
            *status = kErrH264Invalid;
            return false;
        }
    }
}

}  // namespace

int NewNALUInfo(NALUInfo** result) {
    *result = nullptr;
    void* p = jvtNewPtrClear(sizeof(NALUInfo));
    if (p == nullptr) return kErrMemFull;
    NALUInfo* info = static_cast<NALUInfo*>(p);
    info->entryCapacity = kNALUInfoEntryCapacity;
    // The table grows as units arrive: a full one would take about half a gigabyte.
    if (!Reserve(info)) {
        jvtDisposePTR(info);
        return kErrMemFull;
    }
    *result = info;
    return kErrNone;
}

// The entry table is a separate allocation and must go before the record that points to it.
void DisposeNALUInfo(NALUInfo* info) {
    if (info == nullptr) return;
    jvtDisposeNALUPTR(info->entries);
    jvtDisposePTR(info);
}

// Returns kErrNone at the end of the stream, or the first error; entries gathered up to then stay
// in the table. Units that need a sequence parameter set but come before the first one are
// recorded with type 0, so later steps pass over them while their positions and sizes are kept.
int MarkHeaderAndSliceNALUs(NALUStream* stream, int lengthPrefixed, NALUInfo* info, int alphaMode) {
    std::vector<uint8_t> unit;
    unit.reserve(kNALUInfoMaxUnit);
    bool haveSps = false;
    for (;;) {
        // Taken before the prefix is read, so an entry's position is that of its start code or
        // length field and totalLength counts the prefix too.
        const int64_t position = stream->position(stream);
        uint32_t prefix = 0;
        int status = kErrNone;
        if (!ReadUnit(stream, lengthPrefixed, &unit, &prefix, &status)) return status;
        // Two start codes in a row or a length of zero give an empty unit, which has no header
        // byte to read and gets no entry.
        if (unit.empty()) continue;
        uint32_t length = static_cast<uint32_t>(unit.size());
        const uint32_t total = prefix + length;
        const uint32_t refIdc = (unit[0] >> 5) & 3;
        uint32_t type = unit[0] & 0x1F;
        // The limit covers the prefix as well, so a set that passes it fits whole into raw below.
        if ((type == 7 || type == 8) && total > kNALUInfoMaxParameterSet) return kErrCodecBadData;
        // Only the part to be decoded is shortened; total was computed before and still holds the
        // size in the stream.
        if (type == 6 && length > kNALUInfoMaxSEI - 1) length = kNALUInfoMaxSEI;
        const uint32_t asRead = length;
        uint8_t raw[kNALUInfoMaxParameterSet];
        // The copy must come before the stripping, which works in place: firstSPS and firstPPS
        // keep the escaped bytes as they stood in the stream.
        if (type == 7 || type == 8 || type == 13)
            std::memcpy(raw, unit.data(), length < sizeof raw ? length : sizeof raw);
        // The header byte stays outside the stripping, hence the 1 on both sides. From here length
        // is the unescaped size and asRead the escaped one.
        length = 1 + StripPreventionEmulationBytes(unit.data() + 1, length - 1);

        if (!haveSps && (IsSliceType(type) || type == 6)) {
            type = 0;
        } else if (type == 6) {
            // An SEI that cannot be decoded is only demoted to type 0, whereas a bad parameter set
            // ends the walk.
            if (DecodeSEI_NALU(unit.data(), length, &info->paramSets, nullptr) != kErrNone) type = 0;
        } else if (type == 7) {
            if (length > kNALUInfoMaxDecodedSet) return kErrCodecBadData;
            if (const int err = DecodeSeqParamSet(unit.data(), length, &info->paramSets, nullptr)) return err;
            // Later sequence parameter sets still go to paramSets, but the kept bytes and the
            // picture size come from the first one alone.
            if (!haveSps) {
                std::memcpy(info->firstSPS, raw, asRead);
                info->firstSPSLength = asRead;
                info->firstSPSRecordSize = asRead + 21;
                SeqParamSet* sps = nullptr;
                BitStream bs;
                InitBitStreamDeco(unit.data(), length, &bs);
                SeqParamSet parsed;
                if (PullParamSetSPS(&bs, &parsed) == kErrNone) {
                    sps = &parsed;
                    // The size is in whole macroblocks, with no cropping applied. A
                    // pic_width_in_mbs_minus1 of 119 gives 120 * 16 = 1920. Height counts map
                    // units, which span two macroblock rows when frame_mbs_only_flag is 0: a
                    // minus1 value of 33 then gives 2 * 34 * 16 = 1088, the same as 67 with the
                    // flag set.
                    info->width = (sps->pic_width_in_mbs_minus1 + 1) * 16;
                    info->height =
                        (2 - sps->frame_mbs_only_flag) * (sps->pic_height_in_map_units_minus1 + 1) * 16;
                }
                haveSps = true;
            }
        } else if (type == 8) {
            if (length > kNALUInfoMaxDecodedSet) return kErrCodecBadData;
            if (!haveSps) {
                type = 0;
            } else {
                if (const int err = DecodePicParamSet(unit.data(), length, &info->paramSets, nullptr))
                    return err;
                // A length of zero means that no picture parameter set has been kept yet.
                if (info->firstPPSLength == 0) {
                    std::memcpy(info->firstPPS, raw, asRead);
                    info->firstPPSLength = asRead;
                    info->firstPPSPosition = position;
                }
            }
        } else if (type == 13) {
            if (const int err = DecodeSeqParamSetExtension(unit.data(), length, &info->paramSets)) return err;
            // The first extension is put straight behind the kept SPS bytes, and firstSPSLength
            // then covers both. The size test makes sure raw holds the whole unit, since the copy
            // above cuts a type 13 unit that is too long.
            if (haveSps && !info->firstSPSExtensionAppended && asRead <= kNALUInfoMaxParameterSet) {
                std::memcpy(info->firstSPS + info->firstSPSLength, raw, asRead);
                info->firstSPSLength += asRead;
                info->firstSPSExtensionAppended = 1;
            }
        }

        if (!Reserve(info)) return kErrH264Invalid;
        // The reference is taken after Reserve, which may move the table.
        NALUInfoEntry& e = info->entries[info->entryCount];
        std::memset(&e, 0, sizeof e);
        e.position = position;
        e.totalLength = total;
        e.nal_unit_type = type;
        e.nal_ref_idc = refIdc;
        // The entry counts before its slice header is decoded, so after a header error the table
        // ends with the unit that caused it.
        ++info->entryCount;
        if (IsSliceType(type)) {
            if (const int err = DecodeSliceHeader(unit.data(), length, &info->paramSets, &e.sliceHeader,
                                                  alphaMode, false))
                return err;
        }
    }
}

namespace {

// A difference in any of these fields starts a new picture. The two fields of a frame differ in
// bottom_field_flag and so become two pictures, and a slice of type 19 never joins one of type 1
// or 5.
bool SamePicture(const SliceHeader& a, const SliceHeader& b) {
    return a.nal_ref_idc == b.nal_ref_idc && a.nal_unit_type == b.nal_unit_type &&
           a.frame_num == b.frame_num && a.field_pic_flag == b.field_pic_flag &&
           a.bottom_field_flag == b.bottom_field_flag && a.idr_pic_id == b.idr_pic_id &&
           a.pic_order_cnt_lsb == b.pic_order_cnt_lsb &&
           a.delta_pic_order_cnt_bottom == b.delta_pic_order_cnt_bottom &&
           a.delta_pic_order_cnt[0] == b.delta_pic_order_cnt[0] &&
           a.delta_pic_order_cnt[1] == b.delta_pic_order_cnt[1] && a.redundant_pic_cnt == b.redundant_pic_cnt;
}

// The units that may open the next picture: SEI, parameter sets, access unit delimiter and the
// types 13 to 18. End of sequence, end of stream and filler data (10 to 12) are left out and so
// never mark a start.
bool IsNonVcl(uint32_t type) {
    return (type >= 6 && type <= 9) || (type >= 13 && type <= 18);
}

// Slice types 5 to 9 repeat 0 to 4, so the remainder finds I (2, 7) and SI (4, 9) in both ranges.
bool IsIntraSlice(uint32_t sliceType) {
    return sliceType % 5 == 2 || sliceType % 5 == 4;
}

}  // namespace

// Folds the table in place. This works because a picture uses up at least one unit entry, so the
// write index never passes the read index, and because entries are copied out before their slots
// are overwritten. On return entryCount is the number of pictures, and the unit entries are gone.
int ParseNALUs(void*, int lengthPrefixed, NALUStream* stream, NALUInfo* info, int alphaMode) {
    if (const int err = MarkHeaderAndSliceNALUs(stream, lengthPrefixed, info, alphaMode)) return err;
    // This test has to run while the table still holds one entry per unit; the type II test at the
    // end gets the pictures.
    if (info->hrdTests) TestTypeI_HRD(info);
    if (info->entryCount == 0) return kErrNone;
    // Copied now, since folding may overwrite the last unit's slot before streamEnd is needed.
    const NALUInfoEntry last = info->entries[info->entryCount - 1];
    const int64_t streamEnd = last.position + last.totalLength;
    uint32_t pictures = 0;
    // Index of the first non-VCL unit since the last slice, or -1. It is where the next picture
    // starts, if the next slice turns out to open one.
    int64_t pending = -1;
    bool allIntra = true;
    SliceHeader current{};
    // Closes the latest picture once the start of the next is known. Its length is the distance
    // between the two starts, so units passed over in between are included: starts at 40 and 1000
    // give 960. The intra flag has to wait until here because it depends on all slices of the
    // picture.
    auto finish = [&](int64_t nextPosition) {
        NALUInfoEntry& p = info->entries[pictures - 1];
        p.totalLength = static_cast<uint32_t>(nextPosition - p.position);
        p.isNonIDRIntraReference =
            p.sliceHeader.nal_unit_type == 1 && p.sliceHeader.nal_ref_idc != 0 && allIntra;
    };
    for (uint32_t i = 0; i < info->entryCount; ++i) {
        const uint32_t type = info->entries[i].nal_unit_type;
        // The headers of type 19 units were decoded in the walk in any case; here they count as
        // slices only for alphaMode 1 and 3.
        const bool slice = type == 1 || type == 5 || (type == 19 && (alphaMode == 1 || alphaMode == 3));
        if (IsNonVcl(type)) {
            if (pending < 0) pending = i;
            continue;
        }
        if (!slice) continue;
        const SliceHeader sh = info->entries[i].sliceHeader;
        if (pictures > 0 && SamePicture(current, sh)) {
            allIntra = allIntra && IsIntraSlice(sh.slice_type);
            // The units before this slice lie inside the current picture, so they must not become
            // the start of the next one.
            pending = -1;
            continue;
        }
        // With units 9, 7, 8, 5 in a row, pending is the index of the 9, and the picture takes its
        // position from there and its slice header from the 5.
        const NALUInfoEntry source = info->entries[pending >= 0 ? pending : i];
        if (pictures > 0) finish(source.position);
        NALUInfoEntry& p = info->entries[pictures++];
        // nal_unit_type and nal_ref_idc of the entry stay those of the unit the picture starts
        // with, so the slice's own values must be read from sliceHeader.
        p = source;
        p.sliceHeader = sh;
        p.isIDR = sh.nal_unit_type == 5;
        p.isNonReference = sh.nal_ref_idc == 0;
        // Slice types 1 and 6 are B. Only the first slice of the picture is looked at.
        p.isNotB = sh.slice_type != 1 && sh.slice_type != 6;
        p.isNonIDRIntraReference = 0;
        current = sh;
        allIntra = IsIntraSlice(sh.slice_type);
        pending = -1;
    }
    // The last picture runs to the end of the last unit, trailing non-VCL units included.
    if (pictures > 0) finish(streamEnd);
    info->entryCount = pictures;
    if (info->hrdTests) TestTypeII_HRD(info);
    return kErrNone;
}

// ---- The dump ----------------------------------------------------------------------------

namespace {

// A tab, the name, tabs to the column of the value, "= " and the value.
void Field(FILE* out, const char* name, int64_t value) {
    // The leading tab puts the name at column 8 and the value goes to column 48. For level_idc the
    // name ends at column 17, and (48 - 17 + 7) / 8 gives 4 tabs: 24, 32, 40, 48. A name that
    // reaches past the column still gets one tab.
    const int column = 8 + static_cast<int>(std::strlen(name));
    int tabs = (48 - column + 7) / 8;
    if (tabs < 1) tabs = 1;
    std::fprintf(out, "\t%s", name);
    for (int t = 0; t < tabs; ++t)
        std::fputc('\t', out);
    std::fprintf(out, "= %lld\n", static_cast<long long>(value));
}

void SliceField(FILE* out, const char* name, int64_t value) {
    std::fprintf(out, "\t\t\t\t%-40s= %lld\n", name, static_cast<long long>(value));
}

}  // namespace

void DumpNALUsInfo(NALUInfo* info) {
    DumpNALUsInfoTo(info, stdout);
}

// Works on the table as it stands, so the entries listed are units after the walk alone and
// pictures after ParseNALUs.
void DumpNALUsInfoTo(NALUInfo* info, FILE* out) {
    std::vector<uint8_t> sps(info->firstSPS, info->firstSPS + info->firstSPSLength);
    SeqParamSet s{};
    if (!sps.empty()) {
        // The kept bytes are still escaped, so a copy is stripped here and the NALUInfo stays
        // unchanged. With nothing kept, s stays zeroed and its fields print as 0.
        sps.resize(1 + StripPreventionEmulationBytes(sps.data() + 1, static_cast<uint32_t>(sps.size() - 1)));
        BitStream bs;
        InitBitStreamDeco(sps.data(), static_cast<unsigned>(sps.size()), &bs);
        PullParamSetSPS(&bs, &s);
    }
    const uint32_t frameHeightInMbs = (2 - s.frame_mbs_only_flag) * (s.pic_height_in_map_units_minus1 + 1);
    std::fprintf(out, "\nSPS0:\n");
    Field(out, "profile_idc", s.profile_idc);
    Field(out, "level_idc", s.level_idc);
    Field(out, "seq_parameter_set_id", s.seq_parameter_set_id);
    Field(out, "constraint_set0_flag", s.constraint_set0_flag);
    Field(out, "constraint_set1_flag", s.constraint_set1_flag);
    Field(out, "constraint_set2_flag", s.constraint_set2_flag);
    Field(out, "constraint_set3_flag", s.constraint_set3_flag);
    Field(out, "chroma_format_idc", s.chroma_format_idc);
    Field(out, "log2_max_frame_num_minus4", s.log2_max_frame_num_minus4);
    Field(out, "pic_order_cnt_type", s.pic_order_cnt_type);
    Field(out, "log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb_minus4);
    Field(out, "delta_pic_order_always_zero_flag", s.delta_pic_order_always_zero_flag);
    Field(out, "offset_for_non_ref_pic", s.offset_for_non_ref_pic);
    Field(out, "offset_for_top_to_bottom_field", s.offset_for_top_to_bottom_field);
    Field(out, "num_ref_frames_in_pic_order_cnt_cycle", s.num_ref_frames_in_pic_order_cnt_cycle);
    Field(out, "num_ref_frames", s.num_ref_frames);
    Field(out, "gaps_in_frame_num_value_allowed_flag", s.gaps_in_frame_num_value_allowed_flag);
    Field(out, "frame_width_in_mbs_minus1", s.pic_width_in_mbs_minus1);
    // The value counts map units, which are pairs of macroblock rows when frame_mbs_only_flag is
    // 0.
    Field(out, "pic_height_in_mbs_minus1", s.pic_height_in_map_units_minus1);
    Field(out, "frame_mbs_only_flag", s.frame_mbs_only_flag);
    Field(out, "mb_adaptive_frame_field_flag", s.mb_adaptive_frame_field_flag);
    Field(out, "direct_8x8_inference_flag", s.direct_8x8_inference_flag);
    Field(out, "frame_cropping_flag", s.frame_cropping_flag);
    Field(out, "frame_crop_left_offset", s.frame_crop_left_offset);
    Field(out, "frame_crop_right_offset", s.frame_crop_right_offset);
    Field(out, "frame_crop_top_offset", s.frame_crop_top_offset);
    Field(out, "frame_crop_bottom_offset", s.frame_crop_bottom_offset);
    Field(out, "vui_parameters_present_flag", s.vui_parameters_present_flag);
    Field(out, "MaxFrameNum", s.MaxFrameNum);
    Field(out, "MaxPicOrderCntLsb", s.MaxPicOrderCntLsb);
    // The address of the last macroblock of a frame: 120 by 68 macroblocks give 8159. Without the
    // test for an empty set, the zeroed fields would give 1 * 2 - 1 = 1.
    Field(out, "MaxMBAddress",
          sps.empty() ? 0 : static_cast<int64_t>(s.pic_width_in_mbs_minus1 + 1) * frameHeightInMbs - 1);

    std::vector<uint8_t> ppsBytes(info->firstPPS, info->firstPPS + info->firstPPSLength);
    PicParamSet p{};
    if (!ppsBytes.empty()) {
        ppsBytes.resize(1 + StripPreventionEmulationBytes(ppsBytes.data() + 1,
                                                          static_cast<uint32_t>(ppsBytes.size() - 1)));
        BitStream bs;
        InitBitStreamDeco(ppsBytes.data(), static_cast<unsigned>(ppsBytes.size()), &bs);
        // The stored sets are passed along because parts of the PPS syntax, such as the number of
        // scaling lists, depend on the SPS it refers to.
        PullParamSetPPS(&bs, &info->paramSets, &p);
    }
    std::fprintf(out, "\nPPS0:\n");
    Field(out, "pic_parameter_set_id", p.pic_parameter_set_id);
    Field(out, "seq_parameter_set_id", p.seq_parameter_set_id);
    Field(out, "entropy_coding_mode_flag", p.entropy_coding_mode_flag);
    Field(out, "pic_order_present_flag", p.pic_order_present_flag);
    Field(out, "num_slice_groups_minus1", p.num_slice_groups_minus1);
    Field(out, "slice_group_map_type", p.slice_group_map_type);
    Field(out, "num_ref_idx_l0_active_minus1", p.num_ref_idx_l0_active_minus1);
    Field(out, "num_ref_idx_l1_active_minus1", p.num_ref_idx_l1_active_minus1);
    Field(out, "weighted_pred_flag", p.weighted_pred_flag);
    Field(out, "weighted_bipred_idc", p.weighted_bipred_idc);
    Field(out, "pic_init_qp_minus26", p.pic_init_qp_minus26);
    Field(out, "pic_init_qs_minus26", p.pic_init_qs_minus26);
    Field(out, "chroma_qp_index_offset", p.chroma_qp_index_offset);
    Field(out, "deblocking_filter_control_present_flag", p.deblocking_filter_control_present_flag);
    Field(out, "constrained_intra_pred_flag", p.constrained_intra_pred_flag);
    Field(out, "redundant_pic_cnt_present_flag", p.redundant_pic_cnt_present_flag);
    Field(out, "transform_8x8_mode_flag", p.transform_8x8_mode_flag);
    Field(out, "pic_scaling_matrix_present_flag", p.pic_scaling_matrix_present_flag);
    std::fprintf(out, "\n");

    for (uint32_t i = 0; i < info->entryCount; ++i) {
        const NALUInfoEntry& e = info->entries[i];
        std::fprintf(out, "###%8d,  offset: %8d, size: %8d, naluType: %8d, nal_reference_idc: %8d\n",
                     static_cast<int>(i), static_cast<int>(e.position), static_cast<int>(e.totalLength),
                     static_cast<int>(e.nal_unit_type), static_cast<int>(e.nal_ref_idc));
        // Only entries whose own type is a slice type get the header block; the others end with
        // the line above.
        if (!IsSliceType(e.nal_unit_type)) continue;
        const SliceHeader& h = e.sliceHeader;
        std::fprintf(out, "\n            SliceHeader:\n");
        SliceField(out, "nal_ref_idc", h.nal_ref_idc);
        SliceField(out, "nal_unit_type", h.nal_unit_type);
        SliceField(out, "first_mb_in_slice", h.first_mb_in_slice);
        SliceField(out, "slice_type", h.slice_type);
        SliceField(out, "pic_parameter_set_id", h.pic_parameter_set_id);
        SliceField(out, "frame_num", h.frame_num);
        SliceField(out, "field_pic_flag", h.field_pic_flag);
        SliceField(out, "bottom_field_flag", h.bottom_field_flag);
        SliceField(out, "idr_pic_id", h.idr_pic_id);
        SliceField(out, "pic_order_cnt_lsb", h.pic_order_cnt_lsb);
        SliceField(out, "delta_pic_order_cnt_bottom", h.delta_pic_order_cnt_bottom);
        SliceField(out, "delta_pic_order_cnt[0]", h.delta_pic_order_cnt[0]);
        SliceField(out, "delta_pic_order_cnt[1]", h.delta_pic_order_cnt[1]);
        SliceField(out, "redundant_pic_cnt", h.redundant_pic_cnt);
        SliceField(out, "direct_spatial_mv_pred_flag", h.direct_spatial_mv_pred_flag);
        SliceField(out, "num_ref_idx_active_override_flag", h.num_ref_idx_active_override_flag);
        SliceField(out, "num_ref_idx_l0_active_minus1", h.num_ref_idx_l0_active_minus1);
        SliceField(out, "num_ref_idx_l1_active_minus1", h.num_ref_idx_l1_active_minus1);
        std::fprintf(out, "\n");
    }
}

}  // namespace h264
