/*
 * Refuses every call: a null pointer as invalid, others as unsupported.
 */
#include "platform/Acm.h"

namespace platform {

MMRESULT acmFormatChooseA(ACMFORMATCHOOSEA* choose) {
  if (choose == nullptr) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOTSUPPORTED;
}

}  // namespace platform
