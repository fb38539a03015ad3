/*
 * Checks the 40-character device identifier: the 32 upper-case hex digits of a UUID, four eights
 * in front and one eight in place of each of the four hyphens. FormatDeviceId gets fixed bytes, so
 * the whole text is known. NewDeviceId gives random ones, so the fixed positions, the version and
 * variant digits and the absence of repeats are checked instead.
 */
#include <gtest/gtest.h>

#include <set>

#include "storage/DeviceId.h"

namespace zotp {
namespace {

// Empty text passes too, so the caller checks the length separately.
bool IsUpperHex(const std::string& text) {
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(FormatDeviceId, WritesEightsWhereHyphensWouldBe) {
    const unsigned char zero[16] = {};
    const std::string id = FormatDeviceId(zero);
    EXPECT_EQ(id, "8888000000008000080000800008000000000000");
    ASSERT_EQ(id.size(), 40u);
    // Positions counted from 1, as people read the identifier.
    for (std::size_t position = 1; position <= 40; ++position) {
        // The UUID groups have 8, 4, 4, 4 and 12 digits. After the four leading eights the first
        // separator is at 4 + 8 + 1 = 13, and the others follow five apart.
        const bool eight =
            position <= 4 || position == 13 || position == 18 || position == 23 || position == 28;
        EXPECT_EQ(id[position - 1], eight ? '8' : '0') << position;
    }
}

TEST(FormatDeviceId, KeepsTheByteOrderOfTheUuid) {
    // All sixteen bytes differ, so a swapped order would show: with a little-endian first field
    // the digits would start 78563412.
    const unsigned char bytes[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0x4d, 0xef,
                                     0xa0, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0xf1};
    // The same UUID as 12345678-9abc-4def-a01b-2c3d4e5f60f1.
    EXPECT_EQ(FormatDeviceId(bytes),
              "8888123456788"
              "9ABC8"
              "4DEF8"
              "A01B8"
              "2C3D4E5F60F1");
}

TEST(NewDeviceId, IsAFreshVersionFourUuid) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = NewDeviceId();
        ASSERT_EQ(id.size(), 40u);
        EXPECT_TRUE(IsUpperHex(id)) << id;
        EXPECT_EQ(id.substr(0, 4), "8888");
        EXPECT_EQ(id[12], '8');
        EXPECT_EQ(id[17], '8');
        EXPECT_EQ(id[22], '8');
        EXPECT_EQ(id[27], '8');
        // Index 18 is the first digit of the third group, just after the separator at index 17.
        EXPECT_EQ(id[18], '4') << "version digit: " << id;
        // The standard variant has the top two bits 10, which leaves the digits 8 to B.
        EXPECT_NE(std::string("89AB").find(id[23]), std::string::npos) << "variant: " << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace zotp
