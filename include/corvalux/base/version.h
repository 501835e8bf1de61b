#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Common {

/// A version of four parts, and the text that it was read from.
class Version {
public:
    Version() = default;
    /// Parts that the text does not reach are 0: "5.1" is 5.1.0.0.
    explicit Version(std::string text);
    Version(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t revision);

    const std::string& Text() const { return text_; }
    std::uint32_t Major() const { return parts_[0]; }
    std::uint32_t Minor() const { return parts_[1]; }
    std::uint32_t Build() const { return parts_[2]; }
    std::uint32_t Revision() const { return parts_[3]; }

    /// -1, 0 or 1, by the parts alone.
    int Compare(const Version& other) const;

private:
    std::string text_;
    std::array<std::uint32_t, 4> parts_{};
};

}  // namespace Common
