#include "pages/InfoPageRules.h"

#include <gtest/gtest.h>

namespace zotp {
namespace {

TEST(InfoPageRulesTest, SyncStatusText) {
    const std::u16string ok = u"Clock synchronised";
    const std::u16string fail = u"sync failed";
    EXPECT_EQ(SyncStatusText(u"OK", ok, fail), ok);
    EXPECT_EQ(SyncStatusText(u"Network error", ok, fail), u"Network error,sync failed");
    // An empty failure text still gives the comma in front.
    EXPECT_EQ(SyncStatusText(u"", ok, fail), u",sync failed");
    // Only exactly "OK" is success.
    EXPECT_EQ(SyncStatusText(u"ok", ok, fail), u"ok,sync failed");
    EXPECT_EQ(SyncStatusText(u"OK ", ok, fail), u"OK ,sync failed");
    EXPECT_EQ(SyncStatusText(u"\u9519\u8bef", ok, u"\u5931\u8d25"), u"\u9519\u8bef,\u5931\u8d25");
}

}  // namespace
}  // namespace zotp
