// What PIN changes share with the unlock (pin/PinUnlock.cpp): the unlock has a source of
// its own so that a program that only unlocks (the companion's code front) links no
// config.json writer and no JSON library.
#pragma once

#include <string>

#include "storage/ParamEx.h"
#include "storage/Wipe.h"

namespace zotp {

// Holds a secret string and wipes it when leaving scope.
class WipedString {
public:
    explicit WipedString(std::string text) : m_text(std::move(text)) {}
    ~WipedString() { WipeString(m_text); }
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;
    const std::string& get() const { return m_text; }
    std::string& get() { return m_text; }

private:
    std::string m_text;
};

// The first slot whose check value equals the sealing key's, or nullptr.
const KeySlot* FindSlot(const CParamEx& record, const std::string& sealingKey);

// Puts the open key and the record's identity into CurrentCredential.
void FillCredential(const CParamEx& record, const std::string& keyText);

}  // namespace zotp
