// Owners: a record, list or hash of the C interface freed by its own Free function, a descriptor, a stdio stream.
// Behind the C border nothing is freed or closed by hand.
#pragma once

#include <dirent.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace orva {

// Frees a record through the OrvaFree overload that its header declares next to its Free function.
struct FreeRecord {
  template <class T>
  void operator()(T* record) const {
    OrvaFree(record);
  }
};

template <class T>
using Owned = std::unique_ptr<T, FreeRecord>;

// Lets a C function that fills a "T**" out-parameter hand its result to an owner: F(Out(owner)).
// The owner is emptied first and takes the result when the full expression ends.
template <class T>
class OutParam {
 public:
  explicit OutParam(Owned<T>& owner) : owner_(owner) { owner_.reset(); }
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;
  ~OutParam() {
    if (raw_) owner_.reset(raw_);
  }
  operator T**() { return &raw_; }

 private:
  Owned<T>& owner_;
  T* raw_ = nullptr;
};

template <class T>
OutParam<T> Out(Owned<T>& owner) {
  return OutParam<T>(owner);
}

// A file descriptor, closed when the owner goes. Close() reports the result for files whose writes must be checked.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Reset(); }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  // Closes now; true when close succeeded or nothing was open.
  bool Close() { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  int fd_ = -1;
};

struct CloseStream {
  void operator()(FILE* stream) const { ::fclose(stream); }
};
// A stdio stream that is only read, or whose close result does not matter.
using Stream = std::unique_ptr<FILE, CloseStream>;

struct CloseDirectory {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
// A directory stream, as opendir gives it.
using Directory = std::unique_ptr<DIR, CloseDirectory>;

}  // namespace orva
