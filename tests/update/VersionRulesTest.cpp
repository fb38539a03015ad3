#include <gtest/gtest.h>

#include "update/VersionRules.h"

namespace zotp {
namespace {

struct VersionCase {
    const char* server;
    const char* own;
    bool newer;
};

TEST(VersionRulesTest, ServerVersionIsNewerOnlyAsDottedNumbers) {
    const VersionCase cases[] = {
        {"2.0.10", "2.0.2", true},          // a byte comparison would say older
        {"2.0.2", "2.0.10", false},         // and would offer this rollback
        {"2.0.10", "2.0.9", true},          //
        {"2.0.9", "2.0.10", false},         //
        {"2.0.2", "2.0.2", false},          // equal
        {"2.0.2.1", "2.0.2", true},         // a fourth part counts
        {"2.0.2", "2.0.2.1", false},        //
        {"2.0.2.0", "2.0.2", false},        // missing parts are 0
        {"2.0", "2.0.0", false},            //
        {"3", "2.99.99", true},             //
        {"10.0.0", "9.0.0", true},          //
        {"2.0.3", "", true},                // unknown own version: any real version is newer
        {"", "", false},                    // but an empty one is not a version
        {"", "2.0.2", false},               //
        {"abc", "2.0.2", false},            // garbage
        {"2.0.x", "2.0.2", false},          //
        {"2..3", "2.0.2", false},           //
        {"2.0.3.", "2.0.2", false},         //
        {".2.0.3", "2.0.2", false},         //
        {" 2.0.3", "2.0.2", false},         //
        {"2.0.3 ", "2.0.2", false},         //
        {"+3.0.0", "2.0.2", false},         //
        {"-3.0.0", "2.0.2", false},         //
        {"2.0.3", "garbage", false},        // own version unreadable: nothing is offered
        {"9999999999", "2.0.2", false},     // a part beyond nine digits
        {"999999999", "2.0.2", true},       //
        {"1.1.1.1.1.1.1.1.1", "1", false},  // more than eight parts
        {"1.1.1.1.1.1.1.2", "1.1.1.1.1.1.1.1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNewerVersion(c.server, c.own), c.newer)
            << "server '" << c.server << "' own '" << c.own << "'";
    }
}

TEST(VersionRulesTest, ComparisonIsAnOrder) {
    EXPECT_EQ(CompareDottedVersions("2.0.9", "2.0.10"), -1);
    EXPECT_EQ(CompareDottedVersions("2.0.10", "2.0.9"), 1);
    EXPECT_EQ(CompareDottedVersions("2.0.2", "2.0.2.0.0"), 0);
    EXPECT_EQ(CompareDottedVersions("02.0.2", "2.0.2"), 0);
    EXPECT_FALSE(CompareDottedVersions("2.0.2", "").has_value());
    EXPECT_FALSE(CompareDottedVersions("x", "2").has_value());
}

}  // namespace
}  // namespace zotp
