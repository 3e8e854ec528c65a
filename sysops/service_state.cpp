/*
 * Turns a state of QueryServiceState into the words shown for it.
 */
#include "sysops/service_state.h"

namespace wardenix {

UString ServiceStateMeaning(std::int32_t state) {
  switch (state) {
    case -2: return u"the service manager cannot be opened";
    case -1: return u"the service cannot be opened: not installed, or no right to query it";
    case 0: return u"the service's status cannot be read";
    case 1: return u"stopped";
    case 2: return u"start pending";
    case 3: return u"stop pending";
    case 4: return u"running";
    case 5: return u"continue pending";
    case 6: return u"pause pending";
    case 7: return u"paused";
    // Any value outside -2 to 7 reads as unknown.
    default: return u"unknown";
  }
}

}  // namespace wardenix
