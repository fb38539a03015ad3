#include "app/FontRules.h"

#include <gtest/gtest.h>

namespace zotp {
namespace {

TEST(FontRulesTest, SettingsAndAdjustment) {
    const FontSpec base{400, -12, u"Segoe UI"};
    struct Case {
        const char* name;
        FontSettings settings;
        int adjustment;
        FontSpec expected;
    };
    const std::u16string longFace(40, u'F');
    const Case cases[] = {
        {"nothing stored: base with the adjustment", {}, 2, {400, -14, u"Segoe UI"}},
        {"nothing stored, no adjustment", {}, 0, {400, -12, u"Segoe UI"}},
        {"stored height stands unchanged",
         {std::nullopt, -20, std::nullopt},
         3,
         {400, -20, u"Segoe UI"}},
        {"stored weight and face", {700, std::nullopt, u"Noto Sans"}, 1, {700, -13, u"Noto Sans"}},
        {"face cut to 31 characters",
         {std::nullopt, std::nullopt, longFace},
         0,
         {400, -12, std::u16string(31, u'F')}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveDialogFont(base, c.settings, c.adjustment), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zotp
