// The TPM Software Stack's functions the tray program calls, opened on first use: only a
// tpm key's unlock or sealing needs them, on the unlock's worker. The stack's ESAPI library
// brings OpenSSL with it, which the program otherwise keeps out of its start too.
#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_tctildr.h>

#include "app/LazyLibrary.h"
#include "app/LazyTpm.h"

using zotp::kTpmEsysLibrary;
using zotp::kTpmLoaderLibrary;
using zotp::kTpmMarshalLibrary;

// The TCTI loader: opens the TPM named by the tpm-device setting.
ZOTP_LAZY_FUNCTION(kTpmLoaderLibrary, TSS2_RC, Tss2_TctiLdr_Initialize,
                   (const char* nameConf, TSS2_TCTI_CONTEXT** context), (nameConf, context))
ZOTP_LAZY_FUNCTION(kTpmLoaderLibrary, void, Tss2_TctiLdr_Finalize, (TSS2_TCTI_CONTEXT * *context),
                   (context))

// ESAPI: the storage key, the sealed object, sessions and the lock-out counters.
ZOTP_LAZY_FUNCTION(kTpmEsysLibrary, TSS2_RC, Esys_Initialize,
                   (ESYS_CONTEXT * *context, TSS2_TCTI_CONTEXT* tcti, TSS2_ABI_VERSION* abi),
                   (context, tcti, abi))
ZOTP_LAZY_FUNCTION(kTpmEsysLibrary, void, Esys_Finalize, (ESYS_CONTEXT * *context), (context))
ZOTP_LAZY_FUNCTION(kTpmEsysLibrary, void, Esys_Free, (void* pointer), (pointer))
ZOTP_LAZY_FUNCTION(kTpmEsysLibrary, TSS2_RC, Esys_FlushContext,
                   (ESYS_CONTEXT * context, ESYS_TR handle), (context, handle))
ZOTP_LAZY_FUNCTION(kTpmEsysLibrary, TSS2_RC, Esys_CreatePrimary,
                   (ESYS_CONTEXT * context, ESYS_TR primaryHandle, ESYS_TR s1, ESYS_TR s2,
                    ESYS_TR s3, const TPM2B_SENSITIVE_CREATE* inSensitive,
                    const TPM2B_PUBLIC* inPublic, const TPM2B_DATA* outsideInfo,
                    const TPML_PCR_SELECTION* creationPcr, ESYS_TR* objectHandle,
                    TPM2B_PUBLIC** outPublic, TPM2B_CREATION_DATA** creationData,
                    TPM2B_DIGEST** creationHash, TPMT_TK_CREATION** creationTicket),
                   (context, primaryHandle, s1, s2, s3, inSensitive, inPublic, outsideInfo,
                    creationPcr, objectHandle, outPublic, creationData, creationHash,
                    creationTicket))
ZOTP_LAZY_FUNCTION(kTpmEsysLibrary, TSS2_RC, Esys_Create,
                   (ESYS_CONTEXT * context, ESYS_TR parentHandle, ESYS_TR s1, ESYS_TR s2,
                    ESYS_TR s3, const TPM2B_SENSITIVE_CREATE* inSensitive,
                    const TPM2B_PUBLIC* inPublic, const TPM2B_DATA* outsideInfo,
                    const TPML_PCR_SELECTION* creationPcr, TPM2B_PRIVATE** outPrivate,
                    TPM2B_PUBLIC** outPublic, TPM2B_CREATION_DATA** creationData,
                    TPM2B_DIGEST** creationHash, TPMT_TK_CREATION** creationTicket),
                   (context, parentHandle, s1, s2, s3, inSensitive, inPublic, outsideInfo,
                    creationPcr, outPrivate, outPublic, creationData, creationHash, creationTicket))
ZOTP_LAZY_FUNCTION(kTpmEsysLibrary, TSS2_RC, Esys_Load,
                   (ESYS_CONTEXT * context, ESYS_TR parentHandle, ESYS_TR s1, ESYS_TR s2,
                    ESYS_TR s3, const TPM2B_PRIVATE* inPrivate, const TPM2B_PUBLIC* inPublic,
                    ESYS_TR* objectHandle),
                   (context, parentHandle, s1, s2, s3, inPrivate, inPublic, objectHandle))
ZOTP_LAZY_FUNCTION(kTpmEsysLibrary, TSS2_RC, Esys_Unseal,
                   (ESYS_CONTEXT * context, ESYS_TR itemHandle, ESYS_TR s1, ESYS_TR s2, ESYS_TR s3,
                    TPM2B_SENSITIVE_DATA** outData),
                   (context, itemHandle, s1, s2, s3, outData))
ZOTP_LAZY_FUNCTION(kTpmEsysLibrary, TSS2_RC, Esys_StartAuthSession,
                   (ESYS_CONTEXT * context, ESYS_TR tpmKey, ESYS_TR bind, ESYS_TR s1, ESYS_TR s2,
                    ESYS_TR s3, const TPM2B_NONCE* nonceCaller, TPM2_SE sessionType,
                    const TPMT_SYM_DEF* symmetric, TPMI_ALG_HASH authHash, ESYS_TR* sessionHandle),
                   (context, tpmKey, bind, s1, s2, s3, nonceCaller, sessionType, symmetric,
                    authHash, sessionHandle))
ZOTP_LAZY_FUNCTION(kTpmEsysLibrary, TSS2_RC, Esys_TRSess_SetAttributes,
                   (ESYS_CONTEXT * context, ESYS_TR session, TPMA_SESSION flags, TPMA_SESSION mask),
                   (context, session, flags, mask))
ZOTP_LAZY_FUNCTION(kTpmEsysLibrary, TSS2_RC, Esys_TR_SetAuth,
                   (ESYS_CONTEXT * context, ESYS_TR handle, const TPM2B_AUTH* authValue),
                   (context, handle, authValue))
ZOTP_LAZY_FUNCTION(kTpmEsysLibrary, TSS2_RC, Esys_GetCapability,
                   (ESYS_CONTEXT * context, ESYS_TR s1, ESYS_TR s2, ESYS_TR s3, TPM2_CAP capability,
                    UINT32 property, UINT32 propertyCount, TPMI_YES_NO* moreData,
                    TPMS_CAPABILITY_DATA** capabilityData),
                   (context, s1, s2, s3, capability, property, propertyCount, moreData,
                    capabilityData))

// Marshalling: the sealed object's blobs as config.json keeps them.
ZOTP_LAZY_FUNCTION(kTpmMarshalLibrary, TSS2_RC, Tss2_MU_TPM2B_PRIVATE_Marshal,
                   (const TPM2B_PRIVATE* src, uint8_t buffer[], size_t size, size_t* offset),
                   (src, buffer, size, offset))
ZOTP_LAZY_FUNCTION(kTpmMarshalLibrary, TSS2_RC, Tss2_MU_TPM2B_PRIVATE_Unmarshal,
                   (const uint8_t buffer[], size_t size, size_t* offset, TPM2B_PRIVATE* dest),
                   (buffer, size, offset, dest))
ZOTP_LAZY_FUNCTION(kTpmMarshalLibrary, TSS2_RC, Tss2_MU_TPM2B_PUBLIC_Marshal,
                   (const TPM2B_PUBLIC* src, uint8_t buffer[], size_t size, size_t* offset),
                   (src, buffer, size, offset))
ZOTP_LAZY_FUNCTION(kTpmMarshalLibrary, TSS2_RC, Tss2_MU_TPM2B_PUBLIC_Unmarshal,
                   (const uint8_t buffer[], size_t size, size_t* offset, TPM2B_PUBLIC* dest),
                   (buffer, size, offset, dest))
