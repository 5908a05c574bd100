// Waiting in system tests for what the kernel does on its own time: a disk or a partition node coming or going, a
// sync starting or moving.
#pragma once

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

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

// Whether a line of the guest's system log holds the text, waiting up to 5 s for the log daemon.
inline bool LoggedSoon(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    std::ifstream log("/var/log/syslog");
    for (std::string line; std::getline(log, line);) {
      if (line.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace orva::test
