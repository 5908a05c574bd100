// Measures the main road: a hybrid pool on two blank disks and a btrfs volume in it, made and mounted through the
// examples' caller code, beside a shell script that builds the same pool and volume with the stock tools on two other
// blank disks. Prints the wall time and the processes started by each (the "processes" line of /proc/stat), and the
// library's own CPU time against the total with its children; exits 1 when the library's share exceeds 10 %.
//
//   main_road_bench STOCK_SCRIPT
// Runs as root in a fresh guest whose disks DISK0 to DISK3 are blank and of 6 GiB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <orva/platform/fs.h>

#include "bench_support.h"
#include "storage_example.h"

namespace {

constexpr const char* kLibrarySerials[] = {"DISK0", "DISK1"};
constexpr const char* kStockSerials[] = {"DISK2", "DISK3"};
constexpr const char* kVolumePath = "/volume1";
constexpr const char* kStockMountPath = "/mnt/stock";
constexpr uint64_t kVolumeMiB = 256;
constexpr double kMostLibraryShare = 0.10;
constexpr double kPerCent = 100.0;
constexpr double kMicrosPerSecond = 1e6;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

std::string DiskPath(const char* serial) {
  const std::string disk = bench::DiskBySerial(serial);
  if (disk.empty()) Die(std::string("no disk ") + serial);
  return "/dev/" + disk;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / kMicrosPerSecond;
}

double CpuSeconds(int who) {
  rusage usage{};
  if (getrusage(who, &usage) != 0) Die("getrusage");
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// What one road cost: wall time, processes started, CPU of this process and of the children it waited for.
struct Cost {
  double wallSeconds = 0;
  long long processes = 0;
  double ownCpu = 0;
  double childrenCpu = 0;
};

template <class Road>
Cost Measure(Road road) {
  const double ownBefore = CpuSeconds(RUSAGE_SELF);
  const double childrenBefore = CpuSeconds(RUSAGE_CHILDREN);
  const long long processesBefore = bench::ProcessesCreated();
  const auto start = std::chrono::steady_clock::now();
  road();
  Cost cost;
  cost.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.processes = bench::ProcessesCreated() - processesBefore;
  cost.ownCpu = CpuSeconds(RUSAGE_SELF) - ownBefore;
  cost.childrenCpu = CpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
  return cost;
}

void LibraryRoad() {
  const std::string first = DiskPath(kLibrarySerials[0]);
  const std::string second = DiskPath(kLibrarySerials[1]);
  const char* disks[] = {first.c_str(), second.c_str()};
  OrvaExampleCreateArgs args{};
  args.disks = disks;
  args.diskCount = std::size(disks);
  args.volumePath = kVolumePath;
  args.sizeMiB = kVolumeMiB;
  args.fsType = ORVA_FS_BTRFS;
  if (OrvaExampleCreate(&args, nullptr, nullptr) != 0) Die(std::string("the main road failed: ") + OrvaExampleError());
}

void StockRoad(const char* script) {
  const std::string line = std::string(script) + " " + DiskPath(kStockSerials[0]) + " " + DiskPath(kStockSerials[1]) +
                           " " + std::to_string(kVolumeMiB) + " " + kStockMountPath;
  const int status = std::system(line.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("the stock script failed");
}

}  // namespace

int main(int argc, char** argv) {
  if (geteuid() != 0) Die("run it as root in the guest: ./dev bench");
  if (argc != 2) Die("usage: main_road_bench STOCK_SCRIPT");
  const Cost library = Measure(LibraryRoad);
  const Cost stock = Measure([&] { StockRoad(argv[1]); });

  std::printf("main road, a hybrid pool on two disks and a %llu MiB btrfs volume: library %.2f s, stock tools %.2f s\n",
              static_cast<unsigned long long>(kVolumeMiB), library.wallSeconds, stock.wallSeconds);
  std::printf("main road: processes started by the library %lld, by the stock script %lld\n", library.processes,
              stock.processes);
  const double total = library.ownCpu + library.childrenCpu;
  const double share = total > 0 ? library.ownCpu / total : 0;
  std::printf("main road: the library's own CPU %.3f s of %.3f s with its children, %.1f %% (issue: at most 10)\n",
              library.ownCpu, total, share * kPerCent);
  if (share > kMostLibraryShare) Die("the library's own CPU time exceeds 10 % of the total");
  return 0;
}
