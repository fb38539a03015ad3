#include "storage/Wipe.h"

#include <gtest/gtest.h>

#include <string>

namespace zotp {
namespace {

// A secret shortened in place still holds its tail behind the end: the wipe clears the
// whole buffer, which stays the string's own (clear never frees it).
TEST(WipeString, ClearsTheWholeBufferOfAShortenedSecret) {
    std::string secret(40, 'S');
    const char* buffer = secret.data();
    const std::size_t capacity = secret.capacity();
    secret.resize(4);
    WipeString(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), buffer);
    for (std::size_t i = 0; i < capacity; ++i) {
        EXPECT_EQ(buffer[i], '\0') << i;
    }

    std::u16string wide(40, u'S');
    const char16_t* wideBuffer = wide.data();
    const std::size_t wideCapacity = wide.capacity();
    wide.pop_back();
    wide.resize(1);
    WipeString(wide);
    ASSERT_EQ(wide.data(), wideBuffer);
    for (std::size_t i = 0; i < wideCapacity; ++i) {
        EXPECT_EQ(wideBuffer[i], u'\0') << i;
    }
}

}  // namespace
}  // namespace zotp
