// Reading key and section files, and editing them under the writers' lock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/document.h"

namespace orva::platform::files {

// A file's lines, or why there are none: 0x0900 missing, 0x0A00 unreadable (not a regular file, a failed read),
// 0x0700 damaged (not text, or too large to be a state file).
struct Loaded {
  int error = 0;
  Document document;
};
Loaded Load(const std::string& path, std::string_view separator = "=");

// How a reader answers for a missing file: as "not there" (0), or as a failure (-1), as the few readers whose every
// miss is one.
enum class Missing { kNotThere = 0, kFailure = -1 };

// A reader's answer for a file that could not be loaded: the missing file's answer with 0x0900, or -1 with Load's
// error, logged. Nothing once the file is loaded.
std::optional<int> Unloaded(const Loaded& loaded, const char* path, Missing missing = Missing::kNotThere);

// What an edit answers, the error it records with that answer (0 for none), and whether the edited lines are written.
struct Outcome {
  int answer = 0;
  int error = 0;
  bool write = false;
};

// An edit sees the file's lines, or nothing when the file is missing; it may put lines there to create the file.
using Edit = std::function<Outcome(std::optional<Document>& document)>;

// Runs an edit against the current content under the writers' lock and writes its result: a fresh sibling renamed
// over the file, with the file's mode (0644 for a new file). A failure answers -1 with 0x0A00, 0x0700 (as Load),
// 0x0B00 (the write) or 0x0C00 (the file could not be created).
Outcome EditFile(const std::string& path, const Edit& edit);

// Replaces the whole file by the content under the same writers' lock, so that an edit lands wholly before or wholly
// after it, through a sibling of its own ("<path>.whole.tmp"), with the file's mode (0644 for a new file). The
// file's old content is not read: a damaged file is replaced too. A failure answers -1 with 0x0A00 (the lock), 0x0B00
// (the write) or 0x0C00 (the file could not be created), the file unchanged and errno telling why.
Outcome ReplaceWhole(const std::string& path, std::string_view content);

// Records the outcome's error and gives its answer.
int Answer(const Outcome& outcome);

}  // namespace orva::platform::files
