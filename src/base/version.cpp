#include <cstdio>
#include <utility>

#include <corvalux/base/version.h>

namespace Common {

Version::Version(std::string text) : text_(std::move(text)) {
    auto& [major, minor, build, revision] = parts_;
    static_cast<void>(std::sscanf(text_.c_str(), "%u.%u.%u.%u", &major, &minor, &build, &revision));
}

Version::Version(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t revision)
    : parts_{major, minor, build, revision} {
    for (const std::uint32_t part : parts_) {
        text_.append(text_.empty() ? "" : ".").append(std::to_string(part));
    }
}

int Version::Compare(const Version& other) const {
    return static_cast<int>(parts_ > other.parts_) - static_cast<int>(parts_ < other.parts_);
}

}  // namespace Common
