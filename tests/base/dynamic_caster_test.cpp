#include <gtest/gtest.h>

#include <corvalux/base/dynamic_caster.h>

namespace Common {
namespace {

struct Offered {
    int value = 0;
};

struct Withheld {
    int value = 0;
};

struct Object : DynamicCasterImpl, Withheld, Offered {
    Object() { RegisterInterface<Offered>(this); }
};

TEST(DynamicCaster, GivesOnlyWhatWasRegisteredAtItsOwnAddress) {
    Object object;
    DynamicCaster& caster = object;
    EXPECT_EQ(caster.As<Offered>(), static_cast<Offered*>(&object));
    EXPECT_EQ(caster.As<Withheld>(), nullptr);
    EXPECT_EQ(caster.Cast(nullptr), nullptr);
}

}  // namespace
}  // namespace Common
