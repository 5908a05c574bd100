// The error slot as it stood, kept to be put back: a step whose failure is no failure of its caller must not leave
// its code where the caller's later failure, or the caller's caller, would read it.
#pragma once

#include <string>

#include <orva/platform/errors.h>

namespace orva {

class SavedErrorSlot {
 public:
  SavedErrorSlot() : code_(OLIBCErrGet()), file_(FileOf(OLIBCErrorGetFile())), line_(OLIBCErrorGetLine()) {}
  SavedErrorSlot(const SavedErrorSlot&) = delete;
  SavedErrorSlot& operator=(const SavedErrorSlot&) = delete;
  void Restore() const { OLIBCErrSetEx(code_, file_.c_str(), line_); }

 private:
  static const char* FileOf(const char* file) { return file ? file : ""; }
  int code_;
  std::string file_;
  int line_;
};

// The slot put back when the scope ends, on every path.
class KeptErrorSlot : public SavedErrorSlot {
 public:
  KeptErrorSlot() = default;
  ~KeptErrorSlot() { Restore(); }
};

}  // namespace orva
