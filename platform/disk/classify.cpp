#include "disk/classify.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <orva/platform/disk.h>

#include "base/big_endian.h"
#include "base/text.h"

namespace orva::platform::disk {

namespace {

constexpr std::string_view kVirtualDevices = "/sys/devices/virtual/";
constexpr std::string_view kDeviceMapperFamily = "dm-";
constexpr std::array<std::string_view, 3> kVirtualFamilies = {"md", kDeviceMapperFamily, "loop"};

// Hardware positions: a SCSI host ("host7") and what stands for its number; NVMe's class folder below the controller's
// PCI function, and the letter before a namespace number ("nvme0n1").
constexpr std::string_view kBlockFolder = "block";
constexpr std::string_view kHost = "host";
constexpr std::string_view kAnyHost = "*";
constexpr std::string_view kNvmeClass = "/nvme/";
constexpr char kNamespaceMark = 'n';

// ORVADiskScsiProtocolGet's answers.
enum Protocol { kProtocolUnknown = 0, kProtocolAta = 1, kProtocolScsi = 2, kProtocolNvme = 3, kProtocolUsb = 4 };

// VPD page 0x80: peripheral byte, page code, then the page length, most significant byte first.
constexpr std::size_t kVpdHeader = 4;
// The page length: a big-endian 16-bit field at offset 2.
constexpr std::size_t kVpdLength = 2;

// mountinfo: "id parent major:minor root mount-point options [optional...] - type source super-options".
constexpr std::size_t kDeviceField = 2;
constexpr std::size_t kMountPointField = 4;
constexpr std::size_t kFirstOptionalField = 6;
constexpr std::string_view kFieldsEnd = "-";
// How /proc escapes blanks, tabs, line ends and backslashes in paths: a backslash and three octal digits.
constexpr std::size_t kOctalDigits = 3;
constexpr int kOctalBase = 8;

struct PortWord {
  std::string_view word;
  int port;
};
constexpr std::array<PortWord, 7> kPortWords = {{{"none", ORVA_DISK_PORT_NONE},
                                                 {"internal", ORVA_DISK_PORT_INTERNAL},
                                                 {"esata", ORVA_DISK_PORT_ESATA},
                                                 {"eunit", ORVA_DISK_PORT_EUNIT},
                                                 {"usb", ORVA_DISK_PORT_USB},
                                                 {"virtual", ORVA_DISK_PORT_VIRTUAL},
                                                 {"sd", ORVA_DISK_PORT_SD}}};

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool AllDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit); }

// "ata12" for the prefix "ata".
bool IsNumbered(std::string_view component, std::string_view prefix) {
  return StartsWith(component, prefix) && AllDigits(component.substr(prefix.size()));
}

// "target2:0:1": a SCSI target's host, channel and id.
bool IsScsiTarget(std::string_view component) {
  constexpr std::string_view kTarget = "target";
  constexpr std::size_t kNumbers = 3;
  if (!StartsWith(component, kTarget)) return false;
  const auto numbers = Split(component.substr(kTarget.size()), ':');
  return numbers.size() == kNumbers && std::all_of(numbers.begin(), numbers.end(), AllDigits);
}

std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> components;
  for (auto& component : Split(path, '/')) {
    if (!component.empty()) components.push_back(std::move(component));
  }
  return components;
}

bool AnyComponent(const std::vector<std::string>& components, auto&& matches) {
  return std::any_of(components.begin(), components.end(), matches);
}

int RankOf(Bus bus) {
  constexpr std::array<Bus, 8> kOrder = {Bus::kAta, Bus::kNvme, Bus::kScsi,    Bus::kVirtio,
                                         Bus::kUsb, Bus::kMmc,  Bus::kUnknown, Bus::kVirtual};
  return static_cast<int>(std::find(kOrder.begin(), kOrder.end(), bus) - kOrder.begin());
}

// A PCI root ("pci0000:00") or function ("0000:00:1f.2"): fixed-width hexadecimal, so that text order is number order.
bool IsPciComponent(std::string_view component) {
  constexpr std::string_view kRoot = "pci";
  constexpr std::string_view kFunctionShape = "xxxx:xx:xx.x";
  if (StartsWith(component, kRoot)) return true;
  if (component.size() != kFunctionShape.size()) return false;
  for (std::size_t i = 0; i < component.size(); ++i) {
    if (kFunctionShape[i] == 'x' ? !IsHexDigit(component[i]) : component[i] != kFunctionShape[i]) return false;
  }
  return true;
}

// Text order, except that runs of decimal digits compare as numbers: "ata2" before "ata10".
int CompareNatural(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const std::size_t startA = i;
      const std::size_t startB = j;
      while (i < a.size() && IsDigit(a[i])) ++i;
      while (j < b.size() && IsDigit(b[j])) ++j;
      auto runA = a.substr(startA, i - startA);
      auto runB = b.substr(startB, j - startB);
      runA.remove_prefix(std::min(runA.find_first_not_of('0'), runA.size()));
      runB.remove_prefix(std::min(runB.find_first_not_of('0'), runB.size()));
      if (runA.size() != runB.size()) return runA.size() < runB.size() ? -1 : 1;
      if (const int order = runA.compare(runB)) return order;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

int CompareComponent(std::string_view a, std::string_view b) {
  if (IsPciComponent(a) && IsPciComponent(b)) return a.compare(b);
  return CompareNatural(a, b);
}

std::string Unescape(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto code = text.substr(i + 1, kOctalDigits);
    if (text[i] == '\\' && code.size() == kOctalDigits &&
        std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c < '0' + kOctalBase; })) {
      int value = 0;
      for (const char c : code) value = value * kOctalBase + (c - '0');
      plain += static_cast<char>(value);
      i += kOctalDigits;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// "target7:0:0" is "target*:0:0" and "7:0:0:0" is "*:0:0:0" below host 7: the host's number wherever it starts a
// run of digits that a colon ends.
std::string WithoutHostNumber(std::string_view component, std::string_view host) {
  std::string plain;
  std::size_t i = 0;
  while (i < component.size()) {
    const bool runStarts = IsDigit(component[i]) && (i == 0 || !IsDigit(component[i - 1]));
    if (runStarts && component.substr(i, host.size()) == host && component.substr(i + host.size(), 1) == ":") {
      plain.append(kAnyHost);
      i += host.size();
      continue;
    }
    plain += component[i++];
  }
  return plain;
}

std::optional<unsigned int> ParseNumber(std::string_view text) {
  const auto number = ParseUnsigned(text);
  if (!number || *number > UINT32_MAX) return std::nullopt;
  return static_cast<unsigned int>(*number);
}

}  // namespace

Bus BusOf(std::string_view name, std::string_view sysPath) {
  if (StartsWith(sysPath, kVirtualDevices)) return Bus::kVirtual;
  if (std::any_of(kVirtualFamilies.begin(), kVirtualFamilies.end(),
                  [&](std::string_view family) { return StartsWith(name, family); })) {
    return Bus::kVirtual;
  }
  const auto components = Components(sysPath);
  if (AnyComponent(components, [](const std::string& c) { return IsNumbered(c, "usb"); })) return Bus::kUsb;
  if (AnyComponent(components, [](const std::string& c) { return IsNumbered(c, "ata"); })) return Bus::kAta;
  if (StartsWith(name, "nvme") || AnyComponent(components, [](const std::string& c) { return c == "nvme"; })) {
    return Bus::kNvme;
  }
  if (AnyComponent(components, [](const std::string& c) { return IsNumbered(c, "mmc"); })) return Bus::kMmc;
  if (AnyComponent(components, IsScsiTarget)) return Bus::kScsi;
  if (AnyComponent(components, [](const std::string& c) { return IsNumbered(c, "virtio"); })) return Bus::kVirtio;
  return Bus::kUnknown;
}

int PortOfBus(Bus bus) {
  switch (bus) {
    case Bus::kAta:
    case Bus::kNvme:
    case Bus::kScsi:
    case Bus::kVirtio:
      return ORVA_DISK_PORT_INTERNAL;
    case Bus::kUsb:
      return ORVA_DISK_PORT_USB;
    case Bus::kMmc:
      return ORVA_DISK_PORT_SD;
    case Bus::kVirtual:
      return ORVA_DISK_PORT_VIRTUAL;
    case Bus::kUnknown:
      break;
  }
  return ORVA_DISK_PORT_NONE;
}

int ProtocolOfBus(Bus bus) {
  switch (bus) {
    case Bus::kAta:
      return kProtocolAta;
    case Bus::kScsi:
      return kProtocolScsi;
    case Bus::kNvme:
      return kProtocolNvme;
    case Bus::kUsb:
      return kProtocolUsb;
    default:
      return kProtocolUnknown;
  }
}

int ContainerOfPort(int port) {
  switch (port) {
    case ORVA_DISK_PORT_INTERNAL:
      return ORVA_DISK_CONTAINER_INTERNAL;
    case ORVA_DISK_PORT_EUNIT:
      return ORVA_DISK_CONTAINER_EUNIT;
    case ORVA_DISK_PORT_ESATA:
    case ORVA_DISK_PORT_USB:
    case ORVA_DISK_PORT_SD:
      return ORVA_DISK_CONTAINER_EXTERNAL;
    default:
      return 0;
  }
}

std::optional<int> PortOfWord(std::string_view word) {
  for (const auto& [name, port] : kPortWords) {
    if (name == word) return port;
  }
  return std::nullopt;
}

bool ComesBefore(Bus a, std::string_view sysPathA, Bus b, std::string_view sysPathB) {
  if (RankOf(a) != RankOf(b)) return RankOf(a) < RankOf(b);
  const auto componentsA = Components(sysPathA);
  const auto componentsB = Components(sysPathB);
  for (std::size_t i = 0; i < componentsA.size() && i < componentsB.size(); ++i) {
    if (const int order = CompareComponent(componentsA[i], componentsB[i])) return order < 0;
  }
  return componentsA.size() < componentsB.size();
}

std::string HardwarePosition(Bus bus, std::string_view name, std::string_view sysPath) {
  std::string_view device = sysPath;
  // The disk's own folder, then the folder that SCSI, paravirtual and SD disks keep theirs in.
  for (const std::string_view folder : {name, kBlockFolder}) {
    if (device.size() > folder.size() && device.ends_with(folder) && device[device.size() - folder.size() - 1] == '/') {
      device.remove_suffix(folder.size() + 1);
    }
  }
  if (bus == Bus::kNvme) {
    const auto controller = device.rfind(kNvmeClass);
    const auto mark = name.find_last_of(kNamespaceMark);
    if (controller != std::string_view::npos && mark != std::string_view::npos && AllDigits(name.substr(mark + 1))) {
      return std::string(device.substr(0, controller + kNvmeClass.size())) + kNamespaceMark +
             std::string(name.substr(mark + 1));
    }
    return std::string(device);
  }
  std::string position;
  std::optional<std::string> host;
  for (const auto& component : Components(device)) {
    position += '/';
    if (!host && IsNumbered(component, kHost)) {
      host = component.substr(kHost.size());
      position.append(kHost).append(kAnyHost);
      continue;
    }
    position += host ? WithoutHostNumber(component, *host) : component;
  }
  return position;
}

std::string SerialOfVpdPage(std::string_view page) {
  if (page.size() < kVpdHeader) return {};
  const std::size_t length = ReadBigEndian<uint16_t>(reinterpret_cast<const uint8_t*>(page.data()) + kVpdLength);
  const auto serial = page.substr(kVpdHeader, length);
  const auto first = serial.find_first_not_of(std::string_view(" \0", 2));
  if (first == std::string_view::npos) return {};
  return std::string(serial.substr(first, serial.find_last_not_of(std::string_view(" \0", 2)) - first + 1));
}

bool IsVolumeMountPoint(std::string_view mountPoint) {
  constexpr std::string_view kVolume = "/volume";
  constexpr std::array<std::string_view, 3> kKinds = {"USB", "SATA", ""};
  if (!StartsWith(mountPoint, kVolume)) return false;
  auto rest = mountPoint.substr(kVolume.size());
  for (const auto kind : kKinds) {
    if (!StartsWith(rest, kind)) continue;
    const auto tail = rest.substr(kind.size());
    const auto number = tail.substr(0, tail.find('/'));
    if (AllDigits(number)) return true;
  }
  return false;
}

bool HeldByDeviceMapper(const std::vector<std::string>& holders) {
  return std::any_of(holders.begin(), holders.end(),
                     [](const std::string& holder) { return holder.starts_with(kDeviceMapperFamily); });
}

std::vector<Mount> ParseMountInfo(std::string_view text) {
  std::vector<Mount> mounts;
  for (const auto& line : Split(text, '\n')) {
    const auto fields = Fields(line);
    const auto end = std::find(fields.begin() + std::min(kFirstOptionalField, fields.size()), fields.end(), kFieldsEnd);
    // After the separator: the type, then the source.
    constexpr std::ptrdiff_t kSourceAfterEnd = 2;
    if (end == fields.end() || fields.end() - end <= kSourceAfterEnd) continue;
    const auto numbers = Split(fields[kDeviceField], ':');
    constexpr std::size_t kMajorMinor = 2;
    if (numbers.size() != kMajorMinor) continue;
    const auto major = ParseNumber(numbers[0]);
    const auto minor = ParseNumber(numbers[1]);
    if (!major || !minor) continue;
    constexpr std::ptrdiff_t kTypeAfterEnd = 1;
    mounts.push_back(Mount{*major, *minor, Unescape(*(end + kTypeAfterEnd)), Unescape(*(end + kSourceAfterEnd)),
                           Unescape(fields[kMountPointField])});
  }
  return mounts;
}

std::vector<std::string> ParseSwaps(std::string_view text) {
  std::vector<std::string> swaps;
  const auto lines = Split(text, '\n');
  // The first line names the columns.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto fields = Fields(lines[i]);
    if (!fields.empty()) swaps.push_back(Unescape(fields[0]));
  }
  return swaps;
}

}  // namespace orva::platform::disk
