/*
 * Appends notifications and event log entries, one line each, to two text files and to syslog.
 * Each entry point first builds its whole line, with NotificationLine or EventLine, and refuses
 * bad arguments before anything is written. Record then sends the finished line to syslog and
 * hands it to Append, which makes the folders and the file when they are missing. The files are
 * opened anew for each line, so no descriptor or other state is kept between calls.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/notify.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"

namespace {

constexpr const char* kFolder = "/var/log/orva";
// One notification a line: TAG key="value" key2="value2".
constexpr const char* kNotifications = "/var/log/orva/notifications";
// One entry a line: LEVEL 0x0000ABCD "text1" "text2".
constexpr const char* kEvents = "/var/log/orva/events";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
// The one log number that ORVALogSet1 accepts.
constexpr int kEventLog = 1;

struct LevelWord {
  int level;
  std::string_view word;
};
constexpr std::array<LevelWord, 3> kLevels = {
    {{ORVA_LOG_INFO, "INFO"}, {ORVA_LOG_WARN, "WARN"}, {ORVA_LOG_ERROR, "ERROR"}}};

// A tag or key: printable, without blanks, quotes or "=", so that a reader splits a line without doubt.
bool IsWord(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    // The cast is needed because isgraph is undefined for negative values, which a plain char can
    // hold for bytes above 0x7F.
    return std::isgraph(static_cast<unsigned char>(c)) && c != '"' && c != '=';
  });
}

// In double quotes, with backslash, quote and line ends escaped, so that a value never ends its line.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
      case '\\':
        quoted += '\\';
        quoted += c;
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        quoted += c;
    }
  }
  return quoted + "\"";
}

// Builds the line in the order in which the keys are enumerated: tag DISK with slot 3 gives DISK
// slot="3". One bad key refuses the whole notification, so no line is written with pairs left out.
std::optional<std::string> NotificationLine(std::string_view tag, const OLIBCSzHash* pairs) {
  if (!IsWord(tag)) return std::nullopt;
  std::string line(tag);
  orva::Owned<OLIBCSzList> keys;
  if (OLIBCSzHashEnumKey(pairs, orva::Out(keys)) < 0) return std::nullopt;
  for (int i = 0; i < keys->count; ++i) {
    const char* key = keys->items[i];
    if (!IsWord(key)) return std::nullopt;
    const char* value = OLIBCSzHashGetValue(pairs, key);
    line.append(" ").append(key).append("=").append(Quoted(value ? value : ""));
  }
  return line + "\n";
}

// A level outside kLevels gives no line. Null texts are left out and the later ones move up, so
// "a", null, "b" reads as "a" "b"; an empty text stays, as "".
std::optional<std::string> EventLine(int level, unsigned int event, std::initializer_list<const char*> texts) {
  const auto found =
      std::find_if(kLevels.begin(), kLevels.end(), [&](const auto& entry) { return entry.level == level; });
  if (found == kLevels.end()) return std::nullopt;
  std::string line = std::string(found->word) + orva::Format(" 0x%08X", event);
  for (const char* text : texts) {
    if (text) line.append(" ").append(Quoted(text));
  }
  return line + "\n";
}

// Appends a line in one write, so that lines of concurrent writers never mix. Records 0x0B00 on failure.
int Append(const char* path, const std::string& line) {
  // The parent comes first, since the folder cannot be made without it.
  for (const std::string& folder : {orva::DirectoryOf(kFolder), std::string(kFolder)}) {
    if (!orva::MakeDirectory(folder, kFolderMode)) {
      return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to create %s: %m", folder.c_str());
    }
  }
  // O_APPEND makes the kernel place each write at the current end of the file, whoever else
  // writes; O_NOFOLLOW refuses a link in the file's place.
  orva::Fd fd(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode));
  if (!fd) return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to open %s: %m", path);
  const ssize_t written = orva::RetryOnInterrupt([&] { return ::write(fd.Get(), line.data(), line.size()); });
  // A short write counts as a failure and is not continued, because the rest could land behind
  // another writer's line.
  if (written != static_cast<ssize_t>(line.size())) return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write %s: %m", path);
  // Some file systems report a failed write only on close, so its result counts as well.
  if (!fd.Close()) return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to close %s: %m", path);
  return 0;
}

// Records the line in its file and in syslog.
int Record(const char* path, const std::string& line) {
  // The length leaves out the line end, so the line must not be empty; both builders end theirs
  // with one. Logging comes first, so the text is handed to syslog even when the file cannot be
  // written.
  LOG(LOG_INFO, "%s: %.*s", path, static_cast<int>(line.size() - 1), line.c_str());
  return Append(path, line);
}

}  // namespace

int ORVASysNotifySendNotifiction(const char* tag, const OLIBCSzHash* pairs) try {
  // A null tag is caught here, before it would be turned into a string_view, which must not be
  // built from null.
  const auto line = tag ? NotificationLine(tag, pairs) : std::nullopt;
  if (!line) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad notification '%s'", tag ? tag : "(null)");
  return Record(kNotifications, *line);
}
CATCH_NO_MEMORY(-1)

int ORVALogSet1(int log, int level, unsigned int event, const char* text1, const char* text2, const char* text3,
                const char* text4) try {
  const auto line = log == kEventLog ? EventLine(level, event, {text1, text2, text3, text4}) : std::nullopt;
  if (!line) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad event log entry: log %d, level %d", log, level);
  return Record(kEvents, *line);
}
CATCH_NO_MEMORY(-1)
