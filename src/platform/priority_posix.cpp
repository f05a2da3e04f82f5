#include "platform/priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace kelvora::platform {

void lower_this_thread_priority() {
  // On Linux the nice value belongs to the thread named by its id.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBelowNormalNice);
}

}  // namespace kelvora::platform
