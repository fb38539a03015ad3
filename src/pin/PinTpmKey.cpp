/*
 * Opens a tpm slot by passing OpenTpmSlot the TPM device from the current key protection settings.
 */
#include "pin/PinSlots.h"
#include "seal/KeyPolicy.h"
#include "seal/TpmSeal.h"

namespace zotp {

SealResult OpenTpmKey(const ProtectedSlot& slot, std::string_view deviceId, const std::string& pin,
                      SecretBytes& keyText) {
    return OpenTpmSlot(slot, deviceId, pin, CurrentKeyProtection().tpmDevice, keyText);
}

}  // namespace zotp
