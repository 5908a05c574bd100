#include "process/adapters.h"

#include <algorithm>
#include <utility>

namespace orva::platform {

namespace {

// Rewrites a command line whose program is already the stock one; nothing when stock Linux cannot do what it asks.
using Rewrite = std::optional<Argv> (*)(Argv argv);

struct Adapter {
  std::string_view appliance;  // the program as the appliance names it
  std::string_view stock;      // the stock program, or a helper of ours under ORVA_LIBEXECDIR
  Rewrite rewrite = nullptr;   // the options, where the two dialects differ
};

// One row per program whose place or dialect differs here.
constexpr Adapter kAdapters[] = {
    {"/sbin/btrfs", "/bin/btrfs"},
    {"/usr/local/bin/mkfs.exfat", "/sbin/mkfs.exfat"},
};

const Adapter* RowOf(std::string_view appliancePath) {
  const auto row = std::ranges::find(kAdapters, appliancePath, &Adapter::appliance);
  return row == std::end(kAdapters) ? nullptr : row;
}

}  // namespace

std::string StockPath(std::string_view appliancePath) {
  const Adapter* row = RowOf(appliancePath);
  return std::string(row ? row->stock : appliancePath);
}

std::optional<Argv> Adapt(Argv argv) {
  if (argv.empty()) return std::nullopt;
  const Adapter* row = RowOf(argv.front());
  if (!row) return argv;
  argv.front() = row->stock;
  return row->rewrite ? row->rewrite(std::move(argv)) : std::optional<Argv>(std::move(argv));
}

}  // namespace orva::platform
