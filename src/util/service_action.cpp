#include "util/service_action.h"

#include <array>
#include <cstdint>

#include "base/text.h"

namespace orva {

namespace {

constexpr std::string_view kSection = "[ALL]";
constexpr std::string_view kStatusKey = "status";
constexpr std::string_view kPidListKey = "pid_list";
constexpr char kPidSeparator = ',';
constexpr std::array<std::string_view, 4> kStatusWords = {"started", "starting", "stopped", "stopping"};

int StatusOf(std::string_view word) {
  for (std::size_t status = 0; status < kStatusWords.size(); ++status) {
    if (kStatusWords[status] == word) return static_cast<int>(status);
  }
  return kServiceStarted;
}

struct Section {
  std::optional<std::string> status;
  std::optional<std::string> pidList;
  bool Complete() const { return status && pidList; }
};

}  // namespace

ServiceAction ParseServiceAction(std::string_view text, const std::function<bool(pid_t)>& alive) {
  std::optional<Section> current;
  std::optional<Section> counted;
  for (const std::string& rawLine : Split(text, '\n')) {
    const std::string_view line = TrimLine(rawLine);
    if (line.starts_with('[') && line.ends_with(']')) {
      if (current && current->Complete()) counted = current;
      current.emplace();
      continue;
    }
    const auto equals = line.find('=');
    if (!current || equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string value(Trim(line.substr(equals + 1)));
    if (key == kStatusKey) current->status = value;
    if (key == kPidListKey) current->pidList = value;
  }
  if (current && current->Complete()) counted = current;

  ServiceAction action;
  if (!counted || !counted->status || !counted->pidList) return action;
  action.status = StatusOf(*counted->status);
  for (const std::string& piece : Split(*counted->pidList, kPidSeparator)) {
    if (action.pids.size() == kServiceActionPidMax) break;
    const auto pid = ParseInt(Trim(piece));
    if (pid && *pid > 0 && *pid <= INT32_MAX && alive(static_cast<pid_t>(*pid))) {
      action.pids.push_back(static_cast<pid_t>(*pid));
    }
  }
  return action;
}

std::optional<std::string_view> ServiceStatusWord(int status) {
  if (status < 0 || static_cast<std::size_t>(status) >= kStatusWords.size()) return std::nullopt;
  return kStatusWords[static_cast<std::size_t>(status)];
}

ServiceActionText FormatServiceAction(const ServiceAction& action) {
  ServiceActionText result;
  std::string pidList;
  for (std::size_t i = 0; i < action.pids.size(); ++i) {
    std::string piece = (pidList.empty() ? "" : std::string(1, kPidSeparator)) + std::to_string(action.pids[i]);
    if (pidList.size() + piece.size() > kServicePidListTextMax) {
      result.droppedPids = action.pids.size() - i;
      break;
    }
    pidList += piece;
  }
  const std::string_view status = ServiceStatusWord(action.status).value_or("");
  result.text.append(kSection).append("\n");
  result.text.append(kStatusKey).append("=").append(status).append(" \n");
  result.text.append(kPidListKey).append("=").append(pidList).append(" \n\n");
  return result;
}

}  // namespace orva
