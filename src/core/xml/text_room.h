#pragma once

#include <cstddef>
#include <string>

namespace Xml {

/// Room for text, of which what lies before `end` counts. Whoever fills it moves `end`, and grows the room as needed.
struct TextRoom {
    std::u16string& room;
    std::size_t& end;
};

}  // namespace Xml
