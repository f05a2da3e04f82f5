/*
 * Lowers the calling thread to below-normal priority unless it already runs that low.
 */
#include "platform/priority.hpp"

#include <windows.h>

namespace kelvora::platform {

void lower_this_thread_priority() {
  HANDLE self = ::GetCurrentThread();
  const int now = ::GetThreadPriority(self);
  // The error value is a large positive number, so the `<=` test alone would not catch it.
  if (now == THREAD_PRIORITY_ERROR_RETURN || now <= THREAD_PRIORITY_BELOW_NORMAL) return;
  (void)::SetThreadPriority(self, THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace kelvora::platform
