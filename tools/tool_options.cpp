/*
 * Turns a command's option table into parsed arguments, error lines and help text. ParseToolArgs
 * builds getopt_long's table from the syntax, collects operands and values in a ToolArgs and
 * answers with an exit status, or -1 when the command is to run. The command then asks ToolArgs
 * for its typed values, and each such call sets the fallback before it looks at what was given.
 * Failures go through Fail, which keeps the first message, so the message reported is that of the
 * earliest mistake found.
 */
#include "tools/tool_options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kHelpColumn = 26;  // where an option's explanation starts

// The pointer answered points into s.options, so it holds only while the syntax lives and its
// table is unchanged.
const ToolOption* Find(const ToolSyntax& s, const std::string& name) {
    for (const ToolOption& o : s.options)
        if (name == o.name) return &o;
    return nullptr;
}

std::string Flag(const char* name) {
    return std::string("--") + name;
}

// A number's text as it is shown in a range: no trailing zeros.
std::string Shown(double v) {
    // %g keeps six significant digits: 0.5 shows as 0.5 and 2 as 2, but 1234567 as 1.23457e+06.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

// Fills lines greedily, counting bytes as columns. Runs of spaces collapse: they are skipped, and
// one space is put back before a word that is not the first on its line.
std::string WrapText(const std::string& text, size_t indent, size_t first, size_t width) {
    std::string out;
    size_t column = first;
    size_t at = 0;
    bool lineEmpty = true;
    while (at < text.size()) {
        // Two breaks in a row leave a blank line between paragraphs, which holds the indent's
        // spaces when there is an indent.
        if (text[at] == '\n') {  // a line break the text asks for
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineEmpty = true;
            ++at;
            continue;
        }
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n')
            ++end;
        const size_t word = end - at;
        // The 1 is the space before the word. At column 75 of 80 a word of four letters still fits
        // (75 + 1 + 4 = 80) and one of five moves down. A word wider than the line is never split:
        // on an empty line it is put down whole.
        if (!lineEmpty && column + 1 + word > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out.append(text, at, word);
        column += word;
        lineEmpty = false;
        at = end;
    }
    return out;
}

bool ToolArgs::Has(const char* name) const {
    for (const auto& [n, v] : values_)
        if (n == name) return true;
    return false;
}

// A switch is stored with an empty value, so Value answers "" for a given switch and not the
// fallback; Has is the way to ask for one.
std::string ToolArgs::Value(const char* name, const std::string& fallback) const {
    const std::string* last = nullptr;
    for (const auto& [n, v] : values_)
        if (n == name) last = &v;
    return last ? *last : fallback;
}

std::vector<std::string> ToolArgs::Values(const char* name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : values_)
        if (n == name) out.push_back(v);
    return out;
}

// The answer is always false, so a check can record its message and return in one statement.
bool ToolArgs::Fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
}

bool ToolArgs::Integer(const char* name, long long lo, long long hi, long long fallback, long long* out) {
    *out = fallback;
    if (!Has(name)) return true;
    const std::string v = Value(name);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would make a good number fail.
    errno = 0;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    // An empty value needs its own test: strtoll stops at once on the terminating zero and answers
    // 0, which looks like a complete number. Text such as "12x" is caught because the end is not
    // reached.
    const bool number = !v.empty() && *end == '\0' && errno == 0;
    // With a range of 0 to 1024, 2000 gives "0-1024, not '2000'". A negative lower bound is joined
    // with " to ", since a dash would read as a second minus sign.
    if (!number || n < lo || n > hi) {
        std::string range = std::to_string(lo) + (lo < 0 ? " to " : "-") + std::to_string(hi);
        // "or more" only where the number is below the range: a number past the top is told the top.
        if (hi == 0x7FFFFFFF && (!number || n < lo)) range = std::to_string(lo) + " or more";
        return Fail(std::string(name) + " is " + (number ? "" : "a whole number, ") + range + ", not '" + v +
                    "'");
    }
    *out = n;
    return true;
}

bool ToolArgs::Real(const char* name, double lo, double hi, double fallback, double* out) {
    *out = fallback;
    if (!Has(name)) return true;
    const std::string v = Value(name);
    char* end = nullptr;
    const double n = std::strtod(v.c_str(), &end);
    // strtod accepts "inf" and "nan" and answers an infinity on overflow. NaN would pass both
    // range comparisons below, so it has to be refused here.
    const bool number = !v.empty() && *end == '\0' && std::isfinite(n);
    if (!number || n < lo || n > hi)
        return Fail(std::string(name) + " is " + (number ? "" : "a number, ") + Shown(lo) +
                    (lo < 0 ? " to " : "-") + Shown(hi) + ", not '" + v + "'");
    *out = n;
    return true;
}

bool ToolArgs::Choice(const char* name, const std::vector<const char*>& words, const char* fallback,
                      std::string* out) {
    *out = fallback ? fallback : "";
    if (!Has(name)) return true;
    const std::string v = Value(name);
    for (const char* w : words)
        if (v == w) {
            *out = v;
            return true;
        }
    std::string list;
    // Three words come out as "a, b or c"; a single word takes the first case and gets no joint.
    for (size_t i = 0; i < words.size(); ++i)
        list += std::string(i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return Fail(std::string(name) + " is " + list + ", not '" + v + "'");
}

void PrintToolHelp(const ToolSyntax& s, std::FILE* out) {
    const std::string lead = std::string("vistrel ") + s.command + " ";
    for (size_t i = 0; i < s.usage.size(); ++i) {
        // The seven spaces are as wide as "usage: ", so the forms line up. Wrapped lines go two
        // columns deeper than the start of a form.
        const std::string head = (i == 0 ? "usage: " : "       ") + lead;
        std::fprintf(out, "%s%s\n", head.c_str(), WrapText(s.usage[i], head.size() + 2, head.size()).c_str());
    }
    std::fprintf(out, "\n%s\n", WrapText(s.summary, 0, 0).c_str());
    std::fprintf(out, "\noptions:\n");
    auto row = [&](const std::string& left, const char* help) {
        std::string line = "  " + left;
        // At least two spaces stay between an option and its help: a left side of 24 columns is
        // padded to 26, while one of 25 or more has its help start on the next line.
        if (line.size() + 1 >= kHelpColumn) {
            line += '\n';
            line.append(kHelpColumn, ' ');
        } else {
            line.append(kHelpColumn - line.size(), ' ');
        }
        std::fprintf(out, "%s%s\n", line.c_str(), WrapText(help, kHelpColumn, kHelpColumn).c_str());
    };
    for (const ToolOption& o : s.options) {
        std::string left = Flag(o.name);
        if (o.value) left += std::string(" ") + o.value;
        std::string help = o.help;
        if (o.repeats) help += " (may be repeated)";
        row(left, help.c_str());
    }
    row("--help", "print this help");
    if (s.notes) std::fprintf(out, "\n%s\n", WrapText(s.notes, 0, 0).c_str());
}

int ToolUsageError(const ToolSyntax& s, const std::string& message) {
    // One line, as every error the tool prints.
    std::fprintf(stderr, "vistrel %s: %s (usage: vistrel help %s)\n", s.command, message.c_str(), s.command);
    return 2;
}

int ParseToolArgs(const ToolSyntax& s, const std::vector<std::string>& args, ToolArgs* out) {
    // getopt_long's own table: the options, then --help; each option's index is its row.
    std::vector<option> table;
    for (const ToolOption& o : s.options)
        table.push_back({o.name, o.value ? required_argument : no_argument, nullptr, 0});
    // Rows below this index match s.options one to one. Since every row has a null flag and a
    // value of 0, getopt_long answers 0 for each long option, and only the index tells them apart.
    const int helpIndex = static_cast<int>(table.size());
    table.push_back({"help", no_argument, nullptr, 0});
    table.push_back({nullptr, 0, nullptr, 0});

    // getopt_long takes writable strings, so the arguments are copied. optarg points into these
    // copies, which must outlive the loop.
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> argv;
    storage.push_back(std::make_unique<char[]>(std::strlen(s.command) + 1));
    std::strcpy(storage.back().get(), s.command);
    argv.push_back(storage.back().get());
    for (const std::string& a : args) {
        storage.push_back(std::make_unique<char[]>(a.size() + 1));
        std::memcpy(storage.back().get(), a.c_str(), a.size() + 1);
        argv.push_back(storage.back().get());
    }
    argv.push_back(nullptr);
    // The closing null pointer is not counted.
    const int argc = static_cast<int>(argv.size()) - 1;

    // "-": operands are handed back in their place; ":": a missing value is told apart; "h": -h.
    optind = 0;
    // getopt_long stays silent, as the errors are worded below.
    opterr = 0;
    bool help = false;
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv.data(), "-:h", table.data(), &index);
        if (c == -1) break;
        if (c == 1) {
            out->AddOperand(optarg);
        } else if (c == 'h' || (c == 0 && index == helpIndex)) {
            // Only noted here: the remaining arguments are still read.
            help = true;
        } else if (c == 0) {
            const ToolOption& o = s.options[static_cast<size_t>(index)];
            // A second value is an error and is not stored, so the first one stays.
            if (!o.repeats && out->Has(o.name)) {
                out->Fail(Flag(o.name) + " is given twice");
            } else {
                out->AddValue(o.name, o.value ? optarg : "");
            }
        } else if (c == ':') {
            // A value can be missing only when the option is the last argument, which getopt_long
            // has already stepped past.
            out->Fail(std::string(argv[optind - 1]) + " needs a value");
        } else {
            const char* given = argv[optind - 1];
            std::string name = given;
            if (optopt != 0 && std::strncmp(given, "--", 2) != 0)
                name = std::string("-") + static_cast<char>(optopt);
            // For "--mute=1" eq is 6, and the four characters from position 2 give "mute". Without
            // a '=' eq is npos, and the message shows the whole name.
            const size_t eq = name.find('=');
            // A switch given a value, or an option the command does not have.
            if (eq != std::string::npos && Find(s, name.substr(2, eq - 2)) != nullptr)
                out->Fail(name.substr(0, eq) + " takes no value");
            else
                out->Fail("unknown option '" + name.substr(0, eq) + "'");
        }
    }
    // What follows a bare "--" is left unread by the loop and is taken as operands, even where it
    // starts with a dash.
    for (int i = optind; i < argc; ++i)
        out->AddOperand(argv[i]);
    // Help is tested before the error, so asking for it works beside arguments that are wrong.
    if (help) {
        PrintToolHelp(s, stdout);
        return 0;
    }
    if (!out->Error().empty()) return ToolUsageError(s, out->Error());
    return -1;
}
