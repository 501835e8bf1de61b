#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class i_file;

namespace Xml {

/// Reads the items that both versions of the binary form are made of. Every length and id comes from outside and is
/// treated so. Once a call has failed, the caller must make no further one.
class BinaryInput {
public:
    explicit BinaryInput(i_file& file) : file_(file) {}

    bool ReadByte(std::uint8_t& byte);
    bool ReadInteger(std::uint32_t& value);
    bool ReadBytes(std::uint32_t size, std::string& bytes);
    bool ReadText(std::uint32_t size, std::u16string& text);

    /// The name that `id` stands for, which is read from the file at the id's first use. Null on failure; otherwise
    /// valid as long as this object, and the same object for every use of the id.
    const std::string* ResolveName(std::uint32_t id);

private:
    bool Read(void* bytes, std::size_t size);

    i_file& file_;
    std::map<std::uint32_t, std::string> names_;
};

}  // namespace Xml
