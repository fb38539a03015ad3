// The development server's decisions on what a client may send and hold.
#include <gtest/gtest.h>

#include "RequestLimits.h"

namespace zotp::devserver {
namespace {

// A content coding is refused with 415 whatever the length says, even an acceptable 10. Otherwise
// a malformed length gives 400 and one above the cap gives 413, while 0 means no refusal.
TEST(BodyRefusalStatusTest, RefusesCodingsAndLengthsAboveTheCap) {
    struct Case {
        bool encoding;
        // Kept apart from the text because a missing length is accepted, while one that is present
        // but empty gets 400.
        bool hasLength;
        const char* length;
        int status;
    };
    // The cap is inclusive: 65536 passes and 65537 does not. 18446744073709551616 is 2^64, which
    // would wrap to 0 in a 64-bit parse and be accepted, so overflow has to count as too large.
    const Case cases[] = {
        {false, false, "", 0},
        {false, true, "0", 0},
        {false, true, "65536", 0},
        {false, true, "65537", 413},
        {false, true, "18446744073709551616", 413},
        {false, true, "99999999999999999999999999", 413},
        {false, true, "", 400},
        {false, true, "-1", 400},
        {false, true, "12ab", 400},
        {false, true, "1, 1", 400},
        {true, false, "", 415},
        {true, true, "10", 415},
    };
    for (const Case& c : cases) {
        // The quotes in the failure message keep an empty length visible.
        EXPECT_EQ(BodyRefusalStatus(c.encoding, c.hasLength, c.length, 65536), c.status)
            << c.encoding << " " << c.hasLength << " '" << c.length << "'";
    }
}

TEST(KeepsConnectionTest, OnlyAfterABodyReadWholeOrNone) {
    struct Case {
        const char* method;
        bool transferEncoding;
        bool contentEncoding;
        bool hasLength;
        const char* length;
        bool keeps;
    };
    // A missing length keeps a GET's connection but ends a POST's. Transfer encoding ends both,
    // even beside a valid length of 12.
    const Case cases[] = {
        {"GET", false, false, false, "", true},
        {"GET", false, false, true, "0", true},
        // The server library never reads a GET's body: what follows would be misread.
        {"GET", false, false, true, "12", false},
        {"GET", true, false, false, "", false},
        {"POST", false, false, true, "12", true},
        {"POST", false, false, true, "65536", true},
        {"POST", false, false, true, "65537", false},
        {"POST", false, false, true, "x", false},
        // Read up to the end of the connection.
        {"POST", false, false, false, "", false},
        {"POST", true, false, false, "", false},
        {"POST", true, false, true, "12", false},
        {"POST", false, true, true, "12", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepsConnection(c.method, c.transferEncoding, c.contentEncoding, c.hasLength,
                                  c.length, 65536),
                  c.keeps)
            << c.method << " te " << c.transferEncoding << " ce " << c.contentEncoding << " '"
            << c.length << "'";
    }
}

TEST(DecideAdmissionTest, DisplacesTheOldestSenderAndRefusesBeyondTheOpenLimit) {
    ConnectionLimits limits;
    limits.connectionsPerClient = 4;
    limits.sendingPerClient = 2;
    struct Case {
        // Both counts are taken before the newcomer is added, so 3 open with 1 sending still fits
        // limits of 4 and 2.
        std::size_t open;
        std::size_t sending;
        Admission admission;
    };
    // With 4 open and 1 sending, the sending limit has room but the open limit does not, so a
    // sender is still displaced. The row with 9 open requires refusal above the limit too, not
    // just at it.
    const Case cases[] = {
        {0, 0, Admission::Admit},
        {1, 1, Admission::Admit},
        {2, 2, Admission::AdmitDisplacingOldestSender},
        {3, 1, Admission::Admit},
        // A full client gives up a connection still sending for the new one...
        {4, 2, Admission::AdmitDisplacingOldestSender},
        {4, 1, Admission::AdmitDisplacingOldestSender},
        // ...and keeps the ones being answered.
        {4, 0, Admission::Refuse},
        {9, 0, Admission::Refuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideAdmission(c.open, c.sending, limits), c.admission)
            << c.open << " open, " << c.sending << " sending";
    }
}

}  // namespace
}  // namespace zotp::devserver
