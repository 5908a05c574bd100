// The appliance's resize2fs on stock Debian: it answers the appliance's questions about an ext file system from
// `tune2fs -l <device>`, and leaves every resize to stock resize2fs, keeping the progress file that the appliance's
// tool writes.
//   -q <device>           can it be resized while mounted           exit 0 yes, 1 no
//   -m <device>           the same, asked first by online resizing  exit 0 yes, 1 no
//   -L <device>           has it the 64bit feature                  exit 0 yes, 1 no
//   -c <device> [<N>s]    can it grow (to N sectors; to the device)  exit 0 yes, 1 no
//   -G <device> <size>    prints the growth in bytes, up to a total of size, that its reserved descriptor blocks allow
// An answer that cannot be given (no ext file system, an unreadable device) exits 2 with a message.
// Any other command line runs stock resize2fs; "-fpF <device> <size>" writes "0" to
// /tmp/resize2fs.progress.<short name> before it and "100" after it succeeds.
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/process.h>

#include "base/file.h"
#include "base/syscall.h"
#include "ext_facts.h"
#include "process/spawn.h"

namespace {

using namespace orva::platform;
using resize::ExtFacts;

constexpr int kYes = 0;
constexpr int kNo = 1;
constexpr int kCannotTell = 2;
constexpr int kStockFailed = 1;
constexpr const char* kStockResize = "/sbin/resize2fs";
constexpr const char* kTune2fs = "/sbin/tune2fs";
constexpr std::string_view kProgressPrefix = "/tmp/resize2fs.progress.";
constexpr std::string_view kProgressStart = "0";
constexpr std::string_view kProgressDone = "100";
constexpr std::string_view kWithProgress = "-fpF";

int Fail(const std::string& message) {
  fprintf(stderr, "resize2fs: %s\n", message.c_str());
  return kCannotTell;
}

int Answer(bool yes) { return yes ? kYes : kNo; }

std::optional<ExtFacts> FactsOf(const char* device) {
  char* const argv[] = {const_cast<char*>(kTune2fs), const_cast<char*>("-l"), const_cast<char*>(device), nullptr};
  FILE* stream = OLIBCPopenv(kTune2fs, "r", argv);
  if (!stream) return std::nullopt;
  const auto listing = orva::ReadStream(stream);
  const int status = OLIBCPclose(stream);
  if (!listing || status != 0) return std::nullopt;
  return resize::ParseListing(*listing);
}

int Query(std::string_view option, const char* device, const char* size) {
  const auto facts = FactsOf(device);
  if (!facts) return Fail(std::string("no ext file system can be read on ") + device);
  if (option == "-q" || option == "-m") return Answer(resize::ResizesOnline(*facts));
  if (option == "-L") return Answer(facts->Has("64bit"));
  if (option == "-G") {
    const auto limit = resize::ParseSize(size ? size : "", facts->blockSize);
    if (!limit) return Fail(std::string("bad size ") + (size ? size : ""));
    printf("%llu\n", static_cast<unsigned long long>(resize::ReservedGrowth(*facts, *limit)));
    return fflush(stdout) == 0 ? kYes : Fail("cannot write the answer");
  }
  const auto deviceBytes = orva::DeviceBytes(device);
  if (!deviceBytes) return Fail(std::string("cannot read the size of ") + device + ": " + strerror(errno));
  const auto target = size ? resize::ParseSize(size, facts->blockSize) : deviceBytes;
  if (!target) return Fail(std::string("bad size ") + size);
  return Answer(resize::CanGrowTo(*facts, *target, *deviceBytes));
}

// Stock resize2fs with the same arguments, its exit code handed on.
int RunStock(int argc, char** argv) {
  Argv stock{kStockResize};
  stock.insert(stock.end(), argv + 1, argv + argc);
  const pid_t pid = Spawn(stock, {});
  if (pid < 0) {
    fprintf(stderr, "resize2fs: cannot run %s: %s\n", kStockResize, strerror(errno));
    return kStockFailed;
  }
  const int status = orva::WaitStatus(pid);
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : kStockFailed;
}

bool WriteProgress(const std::string& path, std::string_view percent) {
  if (orva::ReplaceFile(path, percent)) return true;
  fprintf(stderr, "resize2fs: cannot write %s: %s\n", path.c_str(), strerror(errno));
  return false;
}

int Resize(int argc, char** argv) {
  if (argc != 4 || argv[1] != kWithProgress) return RunStock(argc, argv);
  const std::string progress = std::string(kProgressPrefix) + resize::ShortName(argv[2]);
  if (!WriteProgress(progress, kProgressStart)) return kStockFailed;
  const int code = RunStock(argc, argv);
  if (code == 0 && !WriteProgress(progress, kProgressDone)) return kStockFailed;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view option = argc > 1 ? argv[1] : "";
  const bool query = (argc == 3 && (option == "-q" || option == "-m" || option == "-L" || option == "-c")) ||
                     (argc == 4 && (option == "-c" || option == "-G"));
  return query ? Query(option, argv[2], argc == 4 ? argv[3] : nullptr) : Resize(argc, argv);
}
