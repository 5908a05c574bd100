// Waiting in system tests for what the kernel does on its own time: a disk or a partition node coming or going, a
// sync starting or moving.
#pragma once

#include <unistd.h>

namespace orva::test {

// Asks the condition every 50 ms for about 20 s; whether it came true.
template <class Condition>
bool Await(Condition done) {
  constexpr int kTries = 400;
  constexpr useconds_t kPause = 50000;
  for (int tries = 0; tries < kTries; ++tries) {
    if (done()) return true;
    usleep(kPause);
  }
  return done();
}

}  // namespace orva::test
