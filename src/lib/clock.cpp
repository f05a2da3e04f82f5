/*
 * Reads the system wall clock and cuts it to whole Unix seconds.
 */
#include "lib/clock.hpp"

#include <chrono>

namespace kelvora {

std::int64_t SystemClock::now_unix() const {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace kelvora
