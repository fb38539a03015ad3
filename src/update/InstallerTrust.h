// The trust check of a downloaded installer: the detached CMS signature must verify over
// payload || statement, its one signer must chain to the build's code-signing anchor and
// be allowed to sign code, and the signed version must be the announced one and newer
// than the running program. Anything else is not trusted and never runs.
#pragma once

#include <string>
#include <string_view>

#include "update/InstallerLayout.h"

namespace zotp {

enum class InstallerTrust {
    kTrusted,
    kMalformed,        // no trailer, truncated, lengths that do not add up, bad statement
    kNoAnchor,         // the build trusts no code-signing root
    kBadSignature,     // not a detached SignedData with one signer, or it does not verify
    kUntrustedSigner,  // the signer does not chain to the anchor (or has expired)
    kNoCodeSigning,    // the signer's certificate does not allow code signing
    kNotNewer,         // the signed version is not newer than the running program
    kNotAnnounced,     // the signed version is not the version the server announced
};

// The parts of a signed installer, as views into one buffer or several.
struct InstallerParts {
    std::string_view payload;
    std::string_view statement;
    std::string_view signature;
};

// Splits a whole signed file by its trailer; false when ReadInstallerLayout refuses it.
bool SplitSignedInstaller(std::string_view file, InstallerParts& parts);

// Checks the signature, signer and statement; version gets the signed version when the
// result is kTrusted.
InstallerTrust CheckInstallerSignature(const InstallerParts& parts, const std::string& anchorPem,
                                       std::string& version);

// CheckInstallerSignature, then the version rules (newer than ownVersion, equal to
// announcedVersion as a dotted number).
InstallerTrust CheckInstaller(const InstallerParts& parts, const std::string& anchorPem,
                              const std::string& ownVersion, const std::string& announcedVersion,
                              std::string& version);

const char* InstallerTrustName(InstallerTrust trust);

}  // namespace zotp
