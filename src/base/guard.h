// A step's undo, armed beside the step and run when the scope is left, unless the step's work was kept.
//
//   if (Create(path) < 0) return FAIL(...);
//   Guard removeOnFailure([&] { Remove(path); });
//   ...
//   removeOnFailure.Dismiss();
#pragma once

#include <utility>

namespace orva {

template <class Undo>
class [[nodiscard]] Guard {
 public:
  explicit Guard(Undo undo) : undo_(std::move(undo)) {}
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() {
    if (armed_) undo_();
  }
  void Dismiss() { armed_ = false; }

 private:
  Undo undo_;
  bool armed_ = true;
};

}  // namespace orva
