/*
 * Maps policy text and stored records to key kinds, then decides which kinds to try.
 * SealingChoices gives a policy's candidates in order of preference, and MigrationChoices filters
 * that list by Strength, keeping its order.
 */
#include "seal/KeyPolicy.h"

#include "seal/HardenedSeal.h"
#include "seal/TpmSeal.h"

namespace zotp {
namespace {

// The numbers matter only relative to each other; Unknown must stay highest so that no candidate
// exceeds it.
int Strength(KeyKind kind) {
    switch (kind) {
        case KeyKind::Compatible:
            return 0;
        case KeyKind::Hardened:
            return 1;
        case KeyKind::Tpm:
            return 2;
        case KeyKind::Unknown:
            break;
    }
    return 3;  // never sealed again: this build cannot tell what it would lose
}

}  // namespace

// The match is exact and case-sensitive, so "TPM" gives nothing.
std::optional<KeyProtectionPolicy> ParseKeyProtection(std::string_view text) {
    if (text == "compatible") {
        return KeyProtectionPolicy::Compatible;
    }
    if (text == "hardened") {
        return KeyProtectionPolicy::Hardened;
    }
    if (text == "tpm") {
        return KeyProtectionPolicy::Tpm;
    }
    if (text == "best") {
        return KeyProtectionPolicy::Best;
    }
    return std::nullopt;
}

// A record without a protected slot counts as Compatible, while an unrecognised kind text becomes
// Unknown and is thus left alone by migration.
KeyKind KindOfRecord(const CParamEx& record) {
    if (!record.protectedSlot) {
        return KeyKind::Compatible;
    }
    if (record.protectedSlot->kind == kKindHardened) {
        return KeyKind::Hardened;
    }
    if (record.protectedSlot->kind == kKindTpm) {
        return KeyKind::Tpm;
    }
    return KeyKind::Unknown;
}

std::vector<KeyKind> SealingChoices(KeyProtectionPolicy policy) {
    switch (policy) {
        case KeyProtectionPolicy::Compatible:
            return {KeyKind::Compatible};
        case KeyProtectionPolicy::Hardened:
            return {KeyKind::Hardened};
        case KeyProtectionPolicy::Tpm:
            return {KeyKind::Tpm};
        case KeyProtectionPolicy::Best:
            return {KeyKind::Tpm, KeyKind::Hardened};
    }
    return {KeyKind::Compatible};
}

std::vector<KeyKind> MigrationChoices(KeyKind fileKind, bool weakDerivation,
                                      KeyProtectionPolicy policy) {
    std::vector<KeyKind> choices;
    for (const KeyKind kind : SealingChoices(policy)) {
        // Under Best, a compatible file yields Tpm then Hardened, a hardened file with weak
        // derivation yields the same two, and a tpm file yields none, even with weakDerivation
        // set.
        const bool stronger = Strength(kind) > Strength(fileKind) ||
                              (kind == fileKind && kind == KeyKind::Hardened && weakDerivation);
        if (stronger) {
            choices.push_back(kind);
        }
    }
    return choices;
}

}  // namespace zotp
