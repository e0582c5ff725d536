// A command's options written once, as a table: getopt_long reads the arguments from it (so
// "--name VALUE" and "--name=VALUE" both work everywhere), and the command's help is printed from
// it. Values are checked where the command takes them, and a value out of its range says the range
// ("quality is 0-1024, not 2000").
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct ToolOption {
    const char* name;      // without the dashes: "quality"
    const char* value;     // the value's name in the help ("Q"); nullptr for a switch
    const char* help;      // what it does, wrapped to the terminal's 80 columns
    bool repeats = false;  // may be given more than once (each value kept)
};

struct ToolSyntax {
    const char* command;              // "decode"
    std::vector<const char*> usage;   // forms after "vistrel COMMAND ", one a line
    const char* summary;              // one line for the command list
    std::vector<ToolOption> options;  // --help is every command's own and is not listed here
    const char* notes = nullptr;      // paragraphs printed after the options (blank lines apart)
};

// The arguments of one run: the operands in order and each option's values.
class ToolArgs {
  public:
    explicit ToolArgs(const ToolSyntax& syntax) : syntax_(&syntax) {}

    const ToolSyntax& Syntax() const { return *syntax_; }
    const std::vector<std::string>& Operands() const { return operands_; }
    bool Has(const char* name) const;
    // The value given (the last one of an option that repeats); `fallback` when it is not given.
    std::string Value(const char* name, const std::string& fallback = {}) const;
    std::vector<std::string> Values(const char* name) const;

    // The value as a whole number in [lo, hi] (`fallback` when not given). False, with the
    // error recorded, when it is not one or lies outside.
    bool Integer(const char* name, long long lo, long long hi, long long fallback, long long* out);
    bool Real(const char* name, double lo, double hi, double fallback, double* out);
    // One of the words listed (`fallback` when not given).
    bool Choice(const char* name, const std::vector<const char*>& words, const char* fallback,
                std::string* out);
    // Records a usage error (the first one is kept).
    bool Fail(const std::string& message);
    const std::string& Error() const { return error_; }

    void AddOperand(std::string s) { operands_.push_back(std::move(s)); }
    void AddValue(const char* name, std::string value) { values_.emplace_back(name, std::move(value)); }

  private:
    const ToolSyntax* syntax_;
    std::vector<std::string> operands_;
    std::vector<std::pair<std::string, std::string>> values_;  // in the order given
    std::string error_;
};

// Reads args (those after the command's name) against the syntax. Answers -1 when the command
// is to run; otherwise the exit status, having printed the help (0) or the error (2).
int ParseToolArgs(const ToolSyntax& syntax, const std::vector<std::string>& args, ToolArgs* out);

// The command's usage, what it does and every option explained.
void PrintToolHelp(const ToolSyntax& syntax, std::FILE* out);
// "vistrel COMMAND: MESSAGE (usage: vistrel help COMMAND)" on one line; answers 2.
int ToolUsageError(const ToolSyntax& syntax, const std::string& message);

// Text wrapped to `width` columns, every line after the first indented by `indent` spaces (the
// first line starts at column `first`). Ends without a newline.
std::string WrapText(const std::string& text, size_t indent, size_t first, size_t width = 80);
