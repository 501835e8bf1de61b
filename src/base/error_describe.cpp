#include <algorithm>
#include <cstdio>

#include <corvalux/base/error.h>
#include <corvalux/base/text.h>

namespace Common {
namespace {

struct AsUtf8 {
    std::string operator()(std::uint64_t number) const { return std::to_string(number); }
    std::string operator()(std::string_view text) const { return std::string(text); }
    std::string operator()(std::u16string_view text) const { return Utf16ToUtf8(text); }
};

std::string DescribeNode(const ErrorInfo& node) {
    char code[sizeof "0x00000000"];
    std::snprintf(code, sizeof code, "0x%08X", node.Code());

    std::string line = node.GetText().empty() ? "Error" : Utf16ToUtf8(node.GetText());
    line.append(" (").append(code);
    for (const ErrorField& field : node.Fields()) {
        if (!field.name.starts_with('$')) {
            line.append(", ").append(field.name).append(": ").append(std::visit(AsUtf8(), field.value));
        }
    }
    line += ')';

    // The text may be a peer's: it must not forge further lines of a log, or steer a terminal.
    std::replace_if(
        line.begin(), line.end(), [](unsigned char c) { return c < ' ' || c == '\x7F'; }, ' ');
    return line;
}

}  // namespace

std::string Describe(const Error& error) {
    if (!error) {
        return "Success";
    }
    std::string lines = DescribeNode(*error.Head());
    for (const ErrorInfo* cause = error.Head()->Inner(); cause != nullptr; cause = cause->Inner()) {
        lines.append("\n  caused by: ").append(DescribeNode(*cause));
    }
    return lines;
}

}  // namespace Common
