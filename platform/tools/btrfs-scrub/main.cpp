// The appliance's foreground scrub of btrfs, where the adapter table sends "btrfs scrub start -B ...", "btrfs scrub
// resume -B ..." and "btrfs scrub cancel":
//   btrfs-scrub start|resume <stock options, -B among them> <path>
//   btrfs-scrub cancel <path>
// It runs stock btrfs's scrub and keeps the appliance's progress file of the file system mounted at the path (see
// scrub_job.h); a resume that finds nothing to resume starts anew. Exit 0 finished, 3 finished with uncorrectable
// errors, 125 cancelled, 1 with a message when it cannot run or stock btrfs refuses.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <orva/platform/fs.h>

#include "scrub_job.h"

namespace {

using namespace orva::platform;

constexpr std::string_view kForeground = "-B";
// Room of a UUID's text.
constexpr size_t kUuidRoom = 40;
constexpr int kLeastArguments = 3;

int Usage() {
  fprintf(stderr, "usage: btrfs-scrub start|resume <options with -B> <path> | cancel <path>\n");
  return scrub::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < kLeastArguments) return Usage();
  const std::string_view verb = argv[1];
  const std::string path = argv[argc - 1];
  const Argv options(argv + 2, argv + argc - 1);
  char fsid[kUuidRoom] = "";
  if (ORVAFSGetBTRFSUuid(path.c_str(), fsid, sizeof fsid) != 0) {
    fprintf(stderr, "btrfs-scrub: no btrfs is mounted at %s\n", path.c_str());
    return scrub::kFailed;
  }
  if (verb == "cancel" && options.empty()) return scrub::Cancel(path, fsid);
  const bool foreground = std::ranges::find(options, kForeground) != options.end();
  if (!foreground || (verb != "start" && verb != "resume")) return Usage();
  return scrub::Scrub(verb == "start" ? scrub::Verb::kStart : scrub::Verb::kResume, options, path, fsid);
}
