/*
 * Gives H.264 header tests two readings of the same syntax elements and the means to compare them.
 * The text of ffmpeg's trace_headers filter is reduced to a compact form, parsed into units of
 * fields and translated into the library's names, while a recorder installed as the library's
 * trace sink collects what the library itself reads. The two lists are then matched element by
 * element, and accessor tables check that the library's records hold the values that were read.
 * Splitting a stream, stripping emulation prevention and building payloads bit by bit supply the
 * input.
 */
#include "tests/support/h264_stream.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "codecs/common/bitstream.h"
#include "tests/support/tool_run.h"

// VISTREL_TEST_DATA must be a string literal, as it is joined to the next literal at compile time.
// An empty name gives the directory itself, which H264FixtureNames relies on.
std::string H264FixturePath(const std::string& name) {
    return VISTREL_TEST_DATA "/codecs/h264/" + name;
}

// Gives the names without their extension, ready to be completed again by the caller; the list is
// empty when the directory cannot be opened.
std::vector<std::string> H264FixtureNames() {
    std::vector<std::string> names;
    if (DIR* d = opendir(H264FixturePath("").c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string file = e->d_name;
            // The size test comes first so that size() - 4 cannot wrap around, and it also leaves
            // out a file called just ".264".
            if (file.size() > 4 && file.compare(file.size() - 4, 4, ".264") == 0)
                names.push_back(file.substr(0, file.size() - 4));
        }
        closedir(d);
    }
    // readdir promises no order, so sorting keeps the list the same from one machine or run to the
    // next.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns each unit from its header byte on, without start code and with emulation prevention
// still in place. For 00 00 00 01 67 42 00 00 00 01 68 the units are 67 42 and 68. Two start codes
// with nothing but zeros between them yield an empty unit, so a caller must check the size before
// reading a header byte.
std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& s) {
    std::vector<std::vector<uint8_t>> units;
    size_t i = 0;
    // Only the three-byte code is looked for. The extra zero of a four-byte code then falls to the
    // bytes before it, where it is skipped or trimmed.
    auto startCodeAt = [&](size_t at) {
        return at + 3 <= s.size() && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 1;
    };
    // Bytes ahead of the first start code belong to no unit; a stream without any start code gives
    // an empty result.
    while (i < s.size() && !startCodeAt(i))
        ++i;
    while (i < s.size()) {
        i += 3;
        size_t j = i;
        while (j < s.size() && !startCodeAt(j))
            ++j;
        size_t end = j;
        // Zeros before the next start code are padding or the first byte of a four-byte code.
        // Trimming them loses no data, since a NAL unit never ends in a zero byte.
        while (end > i && s[end - 1] == 0)
            --end;
        units.emplace_back(s.begin() + static_cast<ptrdiff_t>(i), s.begin() + static_cast<ptrdiff_t>(end));
        i = j;
    }
    return units;
}

// Drops a 3 that follows two zero bytes, whatever comes after it: 00 00 03 01 becomes 00 00 01.
// Bit positions in the result are therefore those of the payload as a parser counts them, not
// those of the stream.
std::vector<uint8_t> RemoveEmulationPrevention(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    out.reserve(in.size());
    int zeros = 0;
    for (uint8_t b : in) {
        if (zeros >= 2 && b == 3) {
            // The count starts afresh after a dropped byte; otherwise 00 00 03 03 would lose its
            // second 3 too, which is data.
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

namespace {

// "name[1][2]" into "name" and {1, 2}.
void SplitIndices(const std::string& full, HeaderField* f) {
    // Without a bracket, open is npos: substr then takes the whole name and the loop below does
    // not run. atoi stops at the closing bracket, so no end has to be found.
    const size_t open = full.find('[');
    f->name = full.substr(0, open);
    for (size_t at = open; at != std::string::npos; at = full.find('[', at + 1))
        f->index.push_back(std::atoi(full.c_str() + at + 1));
}

// A line must equal one of these entirely to open a unit in the reduced trace.
const char* const kUnitNames[] = {
    "Sequence Parameter Set", "Picture Parameter Set", "Supplemental Enhancement Information",
    "Slice Header",           "Access Unit Delimiter", "Sequence Parameter Set Extension",
    "End of Sequence",        "End of Stream",         "Filler Data",
    "Auxiliary Slice Header"};

}  // namespace

// Reads the form ReduceTraceHeadersOutput writes: "@ name" opens a unit, "+ name" marks a message
// inside it, and other lines are "bit width name value", such as "8 8 profile_idc 100". Lines
// before the first unit are dropped.
std::vector<HeaderUnit> ParseHeaderTrace(const std::string& text) {
    std::vector<HeaderUnit> units;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line.rfind("@ ", 0) == 0) {
            units.push_back({line.substr(2), {}});
            continue;
        }
        if (units.empty()) continue;
        HeaderField f;
        // A message marker keeps its "+ " in the name, by which AsLibrarySyntax recognises and
        // drops it. It has no position of its own and takes the end of the field before it, or 0
        // at the start of a unit.
        if (line.rfind("+ ", 0) == 0) {
            f.name = line;
            if (!units.empty()) f.bit = units.back().fields.empty() ? 0 : units.back().fields.back().end();
            units.back().fields.push_back(f);
            continue;
        }
        std::istringstream fields(line);
        std::string name;
        long long bit = 0, value = 0;
        unsigned width = 0;
        fields >> bit >> width >> name >> value;
        f.bit = static_cast<uint64_t>(bit);
        f.width = width;
        f.value = value;
        SplitIndices(name, &f);
        units.back().fields.push_back(f);
    }
    return units;
}

// Turns a log line such as "[trace_headers @ 0x5581] 8 profile_idc 01100100 = 100" into "8 8
// profile_idc 100". The width is the number of binary digits printed. Lines that fit none of the
// patterns are dropped.
std::string ReduceTraceHeadersOutput(const std::string& raw) {
    static const std::regex prefix(R"(^\[trace_headers @ [^\]]*\] )");
    static const std::regex field(R"(^(\d+)\s+(\S+)\s+([01]+) = (-?\d+)$)");
    // Anchored only at the start, so indexed names such as user_data_payload_byte[3] are caught as
    // well.
    static const std::regex skipped(
        "^(uuid_iso_iec_11578|user_data_payload_byte|rbsp_alignment_zero_bit|cabac_alignment_one_bit)");
    static const std::regex message(R"(^[A-Z][A-Za-z ]+ [A-Za-z ]+$)");
    std::ostringstream out;
    std::istringstream in(raw);
    std::string line;
    bool started = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = std::regex_replace(line, prefix, "");
        if (line.rfind("Packet:", 0) == 0) {
            started = true;  // the demuxer's extradata repeats the first packet's sets
            continue;
        }
        if (!started) continue;
        std::smatch m;
        if (std::regex_match(line, m, field)) {
            if (std::regex_search(m[2].str(), skipped)) continue;
            out << m[1] << ' ' << m[3].length() << ' ' << m[2] << ' ' << m[4] << '\n';
        } else if (std::find(std::begin(kUnitNames), std::end(kUnitNames), line) != std::end(kUnitNames)) {
            // Checked before the message pattern, which "Slice Header" would also match; as a
            // message it would open no unit, and its fields would join the unit before.
            out << "@ " << line << '\n';
        } else if (std::regex_match(line, message)) {
            out << "+ " << line << '\n';
        }
    }
    return out.str();
}

// The filter writes to the log on stderr, hence the redirection, and stream copy passes the
// packets through it without decoding. When the output has no "Packet:" line, as when ffmpeg
// cannot start, the result is empty.
std::vector<HeaderUnit> TraceHeadersWithFfmpeg(const std::string& path) {
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -i " + ShellQuoted(path) +
                                   " -c copy -bsf:v trace_headers -f null - 2>&1");
    return ParseHeaderTrace(ReduceTraceHeadersOutput(run.out));
}

// The sink holds this object's address, so the recorder must stay where it is until it is
// destroyed.
SyntaxRecorder::SyntaxRecorder() {
    h264::SetSyntaxTraceSink(this);
}

// Clears the sink so that later parsing does not call into a dead object. A former sink is not
// restored, so the lifetimes of two recorders must not overlap.
SyntaxRecorder::~SyntaxRecorder() {
    h264::SetSyntaxTraceSink(nullptr);
}

// The library reports where an element ends, not where it starts: the end goes into bit and the
// width is left unset, which is why SameSyntax compares end(). A negative index means the element
// has none.
void SyntaxRecorder::Field(const char* name, int index1, int index2, uint64_t endBit, int64_t value) {
    HeaderField f;
    f.bit = endBit;
    f.name = name;
    if (index1 >= 0) f.index.push_back(index1);
    if (index2 >= 0) f.index.push_back(index2);
    f.value = value;
    fields.push_back(f);
}

// Makes a reference list comparable with a recorded one: drops message markers and the elements in
// kLeftOut, renames the rest where the two sides differ, and folds the SEI length bytes into one
// value.
std::vector<HeaderField> AsLibrarySyntax(const std::vector<HeaderField>& theirs) {
    // The reference's name on the left, the library's on the right. A name missing here passes
    // unchanged.
    static const std::map<std::string, std::string> kRenamed = {
        {"max_num_ref_frames", "num_ref_frames"},
        {"gaps_in_frame_num_allowed_flag", "gaps_in_frame_num_value_allowed_flag"},
        {"bottom_field_pic_order_in_frame_present_flag", "pic_order_present_flag"},
        {"num_ref_idx_l0_default_active_minus1", "num_ref_idx_l0_active_minus1"},
        {"num_ref_idx_l1_default_active_minus1", "num_ref_idx_l1_active_minus1"},
        {"max_num_reorder_frames", "num_reorder_frames"},
        {"ref_pic_list_modification_flag_l0", "ref_pic_list_reordering_flag_l0"},
        {"ref_pic_list_modification_flag_l1", "ref_pic_list_reordering_flag_l1"},
        {"modification_of_pic_nums_idc", "reordering_of_pic_nums_idc"},
        {"last_payload_type_byte", "payloadType"},
        {"last_payload_size_byte", "payloadSize"},
    };
    // Removed from the reference side only, so a recorded list that held one of these would
    // mismatch from there on.
    static const char* const kLeftOut[] = {"constraint_set4_flag", "constraint_set5_flag",
                                           "reserved_zero_2bits",  "rbsp_stop_one_bit",
                                           "bit_equal_to_one",     "bit_equal_to_zero"};
    std::vector<HeaderField> out;
    int64_t pendingFF = 0;
    for (const HeaderField& f : theirs) {
        if (f.name.rfind("+ ", 0) == 0) continue;
        if (std::find(std::begin(kLeftOut), std::end(kLeftOut), f.name) != std::end(kLeftOut)) continue;
        if (f.name == "ff_byte") {
            // SEI payload types and sizes are coded as a run of 255 bytes and a last byte. A size
            // of 300 comes as one ff_byte and a last byte of 45, and becomes a single payloadSize
            // of 255 + 45. The last byte's position is kept, so the end matches that of the whole
            // code.
            pendingFF += 255;
            continue;
        }
        HeaderField g = f;
        if (const auto r = kRenamed.find(f.name); r != kRenamed.end()) g.name = r->second;
        if (g.name == "payloadType" || g.name == "payloadSize") {
            g.value += pendingFF;
            // Without the reset, a long payload type would be added to the size that follows it.
            pendingFF = 0;
        }
        out.push_back(g);
    }
    return out;
}

::testing::AssertionResult SameSyntax(const std::vector<HeaderField>& ours,
                                      const std::vector<HeaderField>& ref) {
    // The common part is compared first, so the report names the earliest difference and not
    // merely unequal lengths.
    const size_t n = std::min(ours.size(), ref.size());
    for (size_t i = 0; i < n; ++i) {
        const HeaderField& a = ours[i];
        const HeaderField& b = ref[i];
        // Indices take no part in the comparison; name, value and end position decide.
        if (a.name != b.name || a.value != b.value || a.end() != b.end()) {
            return ::testing::AssertionFailure()
                   << "element " << i << ": read " << a.name << " = " << a.value << " ending at bit "
                   << a.end() << ", reference " << b.name << " = " << b.value << " ending at bit " << b.end();
        }
    }
    // Everything up to n agreed, so the longer list has an element at n and indexing it is valid.
    if (ours.size() != ref.size()) {
        return ::testing::AssertionFailure()
               << "read " << ours.size() << " elements, reference has " << ref.size()
               << (ours.size() > n ? ", next read: " + ours[n].name : ", next reference: " + ref[n].name);
    }
    return ::testing::AssertionSuccess();
}

// Appends the low bits of value, highest first, one array entry per bit: U(5, 4) adds 0, 1, 0, 1.
// bits may be 0 to 32; higher bits of value are ignored.
RbspBuilder& RbspBuilder::U(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i)
        data_.push_back((value >> i) & 1);
    bits_ += static_cast<uint64_t>(bits);
    return *this;
}

RbspBuilder& RbspBuilder::UE(uint32_t value) {
    // Through the common writer, so the codes come from an implementation of their own.
    uint8_t buffer[16] = {};
    BitWriter w(buffer, sizeof buffer);
    w.PutUE(value);
    // Counted before Finish, so only the code's own bits are copied below. The value 3, for
    // example, has the five-bit code 00100.
    const uint64_t n = w.BitCount();
    w.Finish();
    for (uint64_t i = 0; i < n; ++i)
        data_.push_back((buffer[i / 8] >> (7 - i % 8)) & 1);
    bits_ += n;
    return *this;
}

// Signed values alternate in the code order: 1 is written as 010, -1 as 011 and 2 as 00100.
RbspBuilder& RbspBuilder::SE(int32_t value) {
    uint8_t buffer[16] = {};
    BitWriter w(buffer, sizeof buffer);
    w.PutSE(value);
    const uint64_t n = w.BitCount();
    w.Finish();
    for (uint64_t i = 0; i < n; ++i)
        data_.push_back((buffer[i / 8] >> (7 - i % 8)) & 1);
    bits_ += n;
    return *this;
}

// Adds the stop bit and then zeros up to a byte boundary. 13 bits grow to 16, while a payload that
// is already aligned gains a whole byte, 0x80.
RbspBuilder& RbspBuilder::Trailing() {
    U(1, 1);
    while (bits_ % 8 != 0)
        U(0, 1);
    return *this;
}

// Packs the bits highest first; a last byte that is not full has zeros in its low bits. No start
// code, header byte or emulation prevention is added.
std::vector<uint8_t> RbspBuilder::bytes() const {
    std::vector<uint8_t> out((data_.size() + 7) / 8, 0);
    for (size_t i = 0; i < data_.size(); ++i) {
        if (data_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
    return out;
}

namespace {

using namespace h264;
using Indices = std::vector<int>;
// Maps an element's name to a function that reads it from a record, given the indices the trace
// carried.
template <typename Record>
using Accessors = std::map<std::string, std::function<int64_t(const Record&, const Indices&)>>;

// The member's name doubles as the key, so it must be spelled as the library's trace spells it.
// The generic lambda lets one macro serve every record type.
#define FIELD(f)                                                         \
    {                                                                    \
#f, [](const auto& r, const Indices&) -> int64_t { return r.f; } \
    }
// at(0) throws when the trace gave no index, instead of reading past an empty list.
#define ARRAY(f)                                                                    \
    {                                                                               \
#f, [](const auto& r, const Indices& i) -> int64_t { return r.f[i.at(0)]; } \
    }
#define VUI(f)                                                                      \
    {                                                                               \
#f, [](const SeqParamSet& r, const Indices&) -> int64_t { return r.vui.f; } \
    }
#define VUI_ARRAY(f)                                                                           \
    {                                                                                          \
#f, [](const SeqParamSet& r, const Indices& i) -> int64_t { return r.vui.f[i.at(0)]; } \
    }

// ExpectHolds passes over elements that have no entry in its table, so a new member is checked
// only once it is listed here.
const Accessors<SeqParamSet> kSpsFields = {
    FIELD(profile_idc),
    FIELD(constraint_set0_flag),
    FIELD(constraint_set1_flag),
    FIELD(constraint_set2_flag),
    FIELD(constraint_set3_flag),
    FIELD(level_idc),
    FIELD(seq_parameter_set_id),
    FIELD(chroma_format_idc),
    FIELD(bit_depth_luma_minus8),
    FIELD(bit_depth_chroma_minus8),
    FIELD(qpprime_y_zero_transform_bypass_flag),
    FIELD(seq_scaling_matrix_present_flag),
    ARRAY(seq_scaling_list_present_flag),
    FIELD(log2_max_frame_num_minus4),
    FIELD(pic_order_cnt_type),
    FIELD(log2_max_pic_order_cnt_lsb_minus4),
    FIELD(delta_pic_order_always_zero_flag),
    FIELD(offset_for_non_ref_pic),
    FIELD(offset_for_top_to_bottom_field),
    FIELD(num_ref_frames_in_pic_order_cnt_cycle),
    ARRAY(offset_for_ref_frame),
    FIELD(num_ref_frames),
    FIELD(gaps_in_frame_num_value_allowed_flag),
    FIELD(pic_width_in_mbs_minus1),
    FIELD(pic_height_in_map_units_minus1),
    FIELD(frame_mbs_only_flag),
    FIELD(mb_adaptive_frame_field_flag),
    FIELD(direct_8x8_inference_flag),
    FIELD(frame_cropping_flag),
    FIELD(frame_crop_left_offset),
    FIELD(frame_crop_right_offset),
    FIELD(frame_crop_top_offset),
    FIELD(frame_crop_bottom_offset),
    FIELD(vui_parameters_present_flag),
    VUI(aspect_ratio_info_present_flag),
    VUI(aspect_ratio_idc),
    VUI(sar_width),
    VUI(sar_height),
    VUI(overscan_info_present_flag),
    VUI(overscan_appropriate_flag),
    VUI(video_signal_type_present_flag),
    VUI(video_format),
    VUI(video_full_range_flag),
    VUI(colour_description_present_flag),
    VUI(colour_primaries),
    VUI(transfer_characteristics),
    VUI(matrix_coefficients),
    VUI(chroma_loc_info_present_flag),
    VUI(chroma_sample_loc_type_top_field),
    VUI(chroma_sample_loc_type_bottom_field),
    VUI(timing_info_present_flag),
    VUI(num_units_in_tick),
    VUI(time_scale),
    VUI(fixed_frame_rate_flag),
    VUI(nal_hrd_parameters_present_flag),
    VUI(vcl_hrd_parameters_present_flag),
    VUI(low_delay_hrd_flag),
    VUI(pic_struct_present_flag),
    VUI(bitstream_restriction_flag),
    VUI(motion_vectors_over_pic_boundaries_flag),
    VUI(max_bytes_per_pic_denom),
    VUI(max_bits_per_mb_denom),
    VUI(log2_max_mv_length_horizontal),
    VUI(log2_max_mv_length_vertical),
    VUI(num_reorder_frames),
    VUI(max_dec_frame_buffering),
    VUI(cpb_cnt_minus1),
    VUI(bit_rate_scale),
    VUI(cpb_size_scale),
    VUI_ARRAY(bit_rate_value_minus1),
    VUI_ARRAY(cpb_size_value_minus1),
    VUI_ARRAY(cbr_flag),
    VUI(initial_cpb_removal_delay_length_minus1),
    VUI(cpb_removal_delay_length_minus1),
    VUI(dpb_output_delay_length_minus1),
    VUI(time_offset_length),
};

const Accessors<PicParamSet> kPpsFields = {
    FIELD(pic_parameter_set_id),
    FIELD(seq_parameter_set_id),
    FIELD(entropy_coding_mode_flag),
    FIELD(pic_order_present_flag),
    FIELD(num_slice_groups_minus1),
    FIELD(num_ref_idx_l0_active_minus1),
    FIELD(num_ref_idx_l1_active_minus1),
    FIELD(weighted_pred_flag),
    FIELD(weighted_bipred_idc),
    FIELD(pic_init_qp_minus26),
    FIELD(pic_init_qs_minus26),
    FIELD(chroma_qp_index_offset),
    FIELD(deblocking_filter_control_present_flag),
    FIELD(constrained_intra_pred_flag),
    FIELD(redundant_pic_cnt_present_flag),
    FIELD(transform_8x8_mode_flag),
    FIELD(pic_scaling_matrix_present_flag),
    ARRAY(pic_scaling_list_present_flag),
    FIELD(second_chroma_qp_index_offset),
};

// A component of -1 takes it from the second index, moved up by one because entry 0 is luma:
// chroma_weight_l0[3][1] reads weights[0][3][2]. For luma the second index is never touched, as
// luma elements have only one.
#define WEIGHT(name, list, array, component)                                        \
    {                                                                               \
        name, [](const SliceHeader& r, const Indices& i) -> int64_t {               \
            return r.array[list][i.at(0)][component < 0 ? 1 + i.at(1) : component]; \
        }                                                                           \
    }
const Accessors<SliceHeader> kSliceFields = {
    FIELD(nal_ref_idc),
    FIELD(nal_unit_type),
    FIELD(first_mb_in_slice),
    FIELD(slice_type),
    FIELD(pic_parameter_set_id),
    FIELD(frame_num),
    FIELD(field_pic_flag),
    FIELD(bottom_field_flag),
    FIELD(idr_pic_id),
    FIELD(pic_order_cnt_lsb),
    FIELD(delta_pic_order_cnt_bottom),
    ARRAY(delta_pic_order_cnt),
    FIELD(redundant_pic_cnt),
    FIELD(direct_spatial_mv_pred_flag),
    FIELD(num_ref_idx_active_override_flag),
    FIELD(num_ref_idx_l0_active_minus1),
    FIELD(num_ref_idx_l1_active_minus1),
    FIELD(ref_pic_list_reordering_flag_l0),
    FIELD(ref_pic_list_reordering_flag_l1),
    FIELD(luma_log2_weight_denom),
    FIELD(chroma_log2_weight_denom),
    FIELD(adaptive_ref_pic_marking_mode_flag),
    FIELD(no_output_of_prior_pics_flag),
    FIELD(long_term_reference_flag),
    FIELD(cabac_init_idc),
    FIELD(slice_qp_delta),
    FIELD(disable_deblocking_filter_idc),
    FIELD(slice_alpha_c0_offset_div2),
    FIELD(slice_beta_offset_div2),
    WEIGHT("luma_weight_l0", 0, weights, 0),
    WEIGHT("luma_offset_l0", 0, offsets, 0),
    WEIGHT("chroma_weight_l0", 0, weights, -1),
    WEIGHT("chroma_offset_l0", 0, offsets, -1),
    WEIGHT("luma_weight_l1", 1, weights, 0),
    WEIGHT("luma_offset_l1", 1, offsets, 0),
    WEIGHT("chroma_weight_l1", 1, weights, -1),
    WEIGHT("chroma_offset_l1", 1, offsets, -1),
};

// SEI values are read from the parameter sets' state. Those of the buffering period sit in a
// nested record, so their entries are written out by hand.
const Accessors<ParameterSets> kSeiFields = {
    FIELD(recovery_frame_cnt),
    FIELD(exact_match_flag),
    FIELD(broken_link_flag),
    FIELD(changing_slice_group_idc),
    FIELD(cpb_removal_delay),
    FIELD(dpb_output_delay),
    FIELD(pic_struct),
    ARRAY(clock_timestamp_flag),
    FIELD(ct_type),
    FIELD(nuit_field_based_flag),
    FIELD(counting_type),
    FIELD(full_timestamp_flag),
    FIELD(discontinuity_flag),
    FIELD(cnt_dropped_flag),
    FIELD(n_frames),
    FIELD(seconds_value),
    FIELD(minutes_value),
    FIELD(hours_value),
    FIELD(time_offset),
    {"seq_parameter_set_id",
     [](const ParameterSets& r, const Indices&) -> int64_t {
         // The same element name as in a sequence parameter set, but here it is the set the
         // buffering period refers to.
         return r.bufferingPeriod.seq_parameter_set_id;
     }},
    {"initial_cpb_removal_delay",
     [](const ParameterSets& r, const Indices& i) -> int64_t {
         return r.bufferingPeriod.initial_cpb_removal_delay[i.at(0)];
     }},
    {"initial_cpb_removal_delay_offset",
     [](const ParameterSets& r, const Indices& i) -> int64_t {
         return r.bufferingPeriod.initial_cpb_removal_delay_offset[i.at(0)];
     }},
};

// Gathers the values first and compares afterwards, so that each name and index pair is checked
// once, against its final value.
template <typename Record>
void ExpectHolds(const Record& record, const Accessors<Record>& accessors,
                 const std::vector<HeaderField>& fields) {
    // An element read twice overwrites the record's member, as when NAL and VCL HRD parameters are
    // both present, so only the last value can still be held.
    std::map<std::pair<std::string, Indices>, int64_t> last;
    for (const HeaderField& f : fields) {
        if (accessors.count(f.name)) last[{f.name, f.index}] = f.value;
    }
    for (const auto& [key, value] : last) {
        // Cannot throw for the name, since only names found in the table were gathered.
        const int64_t held = accessors.at(key.first)(record, key.second);
        EXPECT_EQ(held, value) << key.first
                               << (key.second.empty() ? "" : "[" + std::to_string(key.second[0]) + "]");
    }
}

// Covers what ExpectHolds cannot: when a weight flag is 0 the stream carries no weights, and the
// record must hold the neutral ones instead, a weight of 1 << denominator (32 for a denominator of
// 5) and an offset of 0.
void ExpectDefaultWeights(const SliceHeader& sh, const std::vector<HeaderField>& fields) {
    for (const HeaderField& f : fields) {
        for (int list = 0; list < 2; ++list) {
            const std::string l = list == 0 ? "l0" : "l1";
            // With the flag at 1 the weights are elements of their own and are checked through
            // kSliceFields.
            if (f.value != 0) continue;
            const int r = f.index.empty() ? 0 : f.index[0];
            if (f.name == "luma_weight_" + l + "_flag") {
                EXPECT_EQ(sh.weights[list][r][0], 1 << sh.luma_log2_weight_denom) << f.name << r;
                EXPECT_EQ(sh.offsets[list][r][0], 0);
            }
            if (f.name == "chroma_weight_" + l + "_flag") {
                // One flag covers both chroma components, entries 1 and 2.
                for (int c = 1; c <= 2; ++c) {
                    EXPECT_EQ(sh.weights[list][r][c], 1 << sh.chroma_log2_weight_denom) << f.name << r;
                    EXPECT_EQ(sh.offsets[list][r][c], 0);
                }
            }
        }
    }
}

}  // namespace

// The fields must carry the library's names and belong to the unit the record was parsed from;
// values from a later set would replace the expected ones.
void ExpectRecordHolds(const h264::SeqParamSet& sps, const std::vector<HeaderField>& fields) {
    ExpectHolds(sps, kSpsFields, fields);
}
void ExpectRecordHolds(const h264::PicParamSet& pps, const std::vector<HeaderField>& fields) {
    ExpectHolds(pps, kPpsFields, fields);
}
void ExpectRecordHolds(const h264::SliceHeader& sh, const std::vector<HeaderField>& fields) {
    ExpectHolds(sh, kSliceFields, fields);
    ExpectDefaultWeights(sh, fields);
}
// The fields may span several SEI messages, as the state is compared with the last value read for
// each element.
void ExpectSeiStateHolds(const h264::ParameterSets& ps, const std::vector<HeaderField>& fields) {
    ExpectHolds(ps, kSeiFields, fields);
}
