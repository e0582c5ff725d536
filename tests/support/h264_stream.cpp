#include "tests/support/h264_stream.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "codecs/common/bitstream.h"
#include "tests/support/tool_run.h"

std::vector<uint8_t> ReadBinaryFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string H264FixturePath(const std::string& name) {
    return std::string(VISTREL_TEST_DATA) + "/codecs/h264/" + name;
}

std::vector<std::string> H264FixtureNames() {
    std::vector<std::string> names;
    if (DIR* d = opendir(H264FixturePath("").c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string file = e->d_name;
            if (file.size() > 4 && file.compare(file.size() - 4, 4, ".264") == 0)
                names.push_back(file.substr(0, file.size() - 4));
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& s) {
    std::vector<std::vector<uint8_t>> units;
    size_t i = 0;
    auto startCodeAt = [&](size_t at) {
        return at + 3 <= s.size() && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 1;
    };
    while (i < s.size() && !startCodeAt(i))
        ++i;
    while (i < s.size()) {
        i += 3;
        size_t j = i;
        while (j < s.size() && !startCodeAt(j))
            ++j;
        size_t end = j;
        while (end > i && s[end - 1] == 0)
            --end;
        units.emplace_back(s.begin() + static_cast<ptrdiff_t>(i), s.begin() + static_cast<ptrdiff_t>(end));
        i = j;
    }
    return units;
}

std::vector<uint8_t> RemoveEmulationPrevention(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    out.reserve(in.size());
    int zeros = 0;
    for (uint8_t b : in) {
        if (zeros >= 2 && b == 3) {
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
    const size_t open = full.find('[');
    f->name = full.substr(0, open);
    for (size_t at = open; at != std::string::npos; at = full.find('[', at + 1))
        f->index.push_back(std::atoi(full.c_str() + at + 1));
}

const char* const kUnitNames[] = {
    "Sequence Parameter Set", "Picture Parameter Set", "Supplemental Enhancement Information",
    "Slice Header",           "Access Unit Delimiter", "Sequence Parameter Set Extension",
    "End of Sequence",        "End of Stream",         "Filler Data",
    "Auxiliary Slice Header"};

}  // namespace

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

std::string ReduceTraceHeadersOutput(const std::string& raw) {
    static const std::regex prefix(R"(^\[trace_headers @ [^\]]*\] )");
    static const std::regex field(R"(^(\d+)\s+(\S+)\s+([01]+) = (-?\d+)$)");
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
            out << "@ " << line << '\n';
        } else if (std::regex_match(line, message)) {
            out << "+ " << line << '\n';
        }
    }
    return out.str();
}

std::vector<HeaderUnit> TraceHeadersWithFfmpeg(const std::string& path) {
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -i " + ShellQuoted(path) +
                                   " -c copy -bsf:v trace_headers -f null - 2>&1");
    return ParseHeaderTrace(ReduceTraceHeadersOutput(run.out));
}

SyntaxRecorder::SyntaxRecorder() {
    h264::SetSyntaxTraceSink(this);
}

SyntaxRecorder::~SyntaxRecorder() {
    h264::SetSyntaxTraceSink(nullptr);
}

void SyntaxRecorder::Field(const char* name, int index1, int index2, uint64_t endBit, int64_t value) {
    HeaderField f;
    f.bit = endBit;
    f.name = name;
    if (index1 >= 0) f.index.push_back(index1);
    if (index2 >= 0) f.index.push_back(index2);
    f.value = value;
    fields.push_back(f);
}

std::vector<HeaderField> AsLibrarySyntax(const std::vector<HeaderField>& theirs) {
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
    static const char* const kLeftOut[] = {"constraint_set4_flag", "constraint_set5_flag",
                                           "reserved_zero_2bits",  "rbsp_stop_one_bit",
                                           "bit_equal_to_one",     "bit_equal_to_zero"};
    std::vector<HeaderField> out;
    int64_t pendingFF = 0;
    for (const HeaderField& f : theirs) {
        if (f.name.rfind("+ ", 0) == 0) continue;
        if (std::find(std::begin(kLeftOut), std::end(kLeftOut), f.name) != std::end(kLeftOut)) continue;
        if (f.name == "ff_byte") {
            pendingFF += 255;
            continue;
        }
        HeaderField g = f;
        if (const auto r = kRenamed.find(f.name); r != kRenamed.end()) g.name = r->second;
        if (g.name == "payloadType" || g.name == "payloadSize") {
            g.value += pendingFF;
            pendingFF = 0;
        }
        out.push_back(g);
    }
    return out;
}

::testing::AssertionResult SameSyntax(const std::vector<HeaderField>& ours,
                                      const std::vector<HeaderField>& ref) {
    const size_t n = std::min(ours.size(), ref.size());
    for (size_t i = 0; i < n; ++i) {
        const HeaderField& a = ours[i];
        const HeaderField& b = ref[i];
        if (a.name != b.name || a.value != b.value || a.end() != b.end()) {
            return ::testing::AssertionFailure()
                   << "element " << i << ": read " << a.name << " = " << a.value << " ending at bit "
                   << a.end() << ", reference " << b.name << " = " << b.value << " ending at bit " << b.end();
        }
    }
    if (ours.size() != ref.size()) {
        return ::testing::AssertionFailure()
               << "read " << ours.size() << " elements, reference has " << ref.size()
               << (ours.size() > n ? ", next read: " + ours[n].name : ", next reference: " + ref[n].name);
    }
    return ::testing::AssertionSuccess();
}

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
    const uint64_t n = w.BitCount();
    w.Finish();
    for (uint64_t i = 0; i < n; ++i)
        data_.push_back((buffer[i / 8] >> (7 - i % 8)) & 1);
    bits_ += n;
    return *this;
}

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

RbspBuilder& RbspBuilder::Trailing() {
    U(1, 1);
    while (bits_ % 8 != 0)
        U(0, 1);
    return *this;
}

std::vector<uint8_t> RbspBuilder::bytes() const {
    std::vector<uint8_t> out((data_.size() + 7) / 8, 0);
    for (size_t i = 0; i < data_.size(); ++i) {
        if (data_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
    return out;
}
