/*
 * Turns the text of a lock setting into a LockPolicy. ParseLockPolicy cuts the text at commas,
 * trims and lower-cases each piece, and AddWord merges it into the policy built so far, so the
 * words add up and their order does not matter. IdleMinutes signals an unusable time with 0, which
 * AddWord turns into an unread word.
 */
#include "deploy/LockPolicy.h"

#include <algorithm>
#include <cctype>

namespace zotp {

namespace {

std::string Trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Whole minutes from 1 to a day; 0 for anything else.
int IdleMinutes(const std::string& digits) {
    // Four digits are enough for the largest accepted value, 1440, and keep the sum far from
    // overflow: 9999 is computed, then refused by the range test at the end.
    if (digits.empty() || digits.size() > 4) {
        return 0;
    }
    int minutes = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        minutes = minutes * 10 + (c - '0');
    }
    return minutes <= kMaxIdleMinutes ? minutes : 0;
}

// Adds one word to the policy; false when it cannot be read.
bool AddWord(const std::string& word, LockPolicy& policy) {
    static const std::string kIdle = "idle:";
    if (word == "never") {
        return true;
    }
    if (word == "screen-lock") {
        policy.screenLock = true;
        return true;
    }
    if (word == "suspend") {
        policy.suspend = true;
        return true;
    }
    if (word.compare(0, kIdle.size(), kIdle) == 0) {
        const int minutes = IdleMinutes(Trimmed(word.substr(kIdle.size())));
        if (minutes == 0) {
            return false;
        }
        // Two idle times: the shorter one locks first.
        policy.idleMinutes =
            policy.idleMinutes == 0 ? minutes : std::min(policy.idleMinutes, minutes);
        return true;
    }
    return false;
}

}  // namespace

LockPolicy ParseLockPolicy(const std::string& text, std::vector<std::string>* unread) {
    LockPolicy policy;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        const std::string word = Lower(Trimmed(text.substr(start, comma - start)));
        // AddWord has to run before unread is tested, or a caller that passes no list would get an
        // empty policy. An empty piece, as in `suspend,,idle:5`, is passed over without a report.
        if (!word.empty() && !AddWord(word, policy) && unread != nullptr) {
            unread->push_back(word);
        }
        // After the last piece this is size + 1, which ends the loop.
        start = comma + 1;
    }
    return policy;
}

}  // namespace zotp
