#include "core/catalog/message_module.h"

#include <algorithm>

#include "base/little_endian.h"
#include "core/catalog/text_table.h"

namespace Corvalux::Resources {
namespace {

constexpr std::size_t CountUnits() {
    std::size_t units = 0;
    for (const TextRow& row : kTextTable) {
        units += row.english.size() + 1;
    }
    return units;
}

struct EnglishModule {
    std::uint32_t size = sizeof(EnglishModule);
    std::uint32_t count = MessageModule::kSlotCount;
    std::uint32_t slots[MessageModule::kSlotCount] = {};
    char16_t texts[CountUnits()] = {};
};

consteval EnglishModule MakeEnglishModule() {
    EnglishModule module;
    std::size_t used = 0;
    for (const TextRow& row : kTextTable) {
        if (module.slots[row.slot] != 0) {
            throw "two rows of texts.def have the same slot";
        }
        module.slots[row.slot] = static_cast<std::uint32_t>(
            (MessageModule::kSlotCount - row.slot) * sizeof(std::uint32_t) + used * sizeof(char16_t));
        std::copy(row.english.begin(), row.english.end(), module.texts + used);
        used += row.english.size() + 1;
    }
    return module;
}

constexpr EnglishModule kEnglish = MakeEnglishModule();

bool HoldsText(Common::ByteView module, TextId id) {
    const auto slot = static_cast<std::size_t>(id);
    if (slot + sizeof(std::uint32_t) > module.size()) {
        return false;
    }
    const std::size_t start = slot + Common::Load<std::uint32_t>(&module[slot]);
    if (start == slot || start % alignof(char16_t) != 0) {
        return false;
    }
    for (std::size_t at = start; at + sizeof(char16_t) <= module.size(); at += sizeof(char16_t)) {
        if (Common::Load<char16_t>(&module[at]) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

MessageModule MessageModule::BuiltIn() {
    return MessageModule(&kEnglish);
}

bool MessageModule::IsValid(Common::ByteView bytes) {
    return bytes.size() >= offsetof(EnglishModule, slots) &&
           Common::Load<std::uint32_t>(&bytes[offsetof(EnglishModule, size)]) == bytes.size() &&
           Common::Load<std::uint32_t>(&bytes[offsetof(EnglishModule, count)]) == kSlotCount &&
           std::all_of(std::begin(kTextTable), std::end(kTextTable),
                       [bytes](const TextRow& row) { return HoldsText(bytes, TextInSlot(row.slot)); });
}

const char16_t* MessageModule::Text(TextId id) const {
    const std::uint8_t* const slot = start_ + static_cast<std::size_t>(id);
    return reinterpret_cast<const char16_t*>(slot + Common::Load<std::uint32_t>(slot));
}

}  // namespace Corvalux::Resources
