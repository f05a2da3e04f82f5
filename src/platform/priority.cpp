#include "platform/priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace kelvora::platform {

bool lower_this_thread_priority() {
  // On Linux the nice value belongs to the thread named by its id.
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBelowNormalNice) == 0;
}

}  // namespace kelvora::platform
