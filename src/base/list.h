// Walking the singly linked records of the C interface, which link through their pNext field:
//   for (auto& space : Each(head)) ...
#pragma once

#include <cstddef>
#include <iterator>

namespace orva {

template <class Node>
class LinkedRange {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    using pointer = Node*;
    using reference = Node&;

    Iterator() = default;
    explicit Iterator(Node* node) : node_(node) {}
    Node& operator*() const { return *node_; }
    Node* operator->() const { return node_; }
    // The next node is read before the caller's body runs, so the body may unlink or free the current one.
    Iterator& operator++() {
      node_ = next_;
      next_ = node_ ? node_->pNext : nullptr;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }

   private:
    friend class LinkedRange;
    Node* node_ = nullptr;
    Node* next_ = nullptr;
  };

  explicit LinkedRange(Node* head) : head_(head) {}
  Iterator begin() const {
    Iterator it(head_);
    it.next_ = head_ ? head_->pNext : nullptr;
    return it;
  }
  Iterator end() const { return Iterator(); }

 private:
  Node* head_;
};

template <class Node>
LinkedRange<Node> Each(Node* head) {
  return LinkedRange<Node>(head);
}

// The number of nodes of a list.
template <class Node>
std::size_t CountOf(Node* head) {
  std::size_t count = 0;
  for ([[maybe_unused]] auto& node : Each(head)) ++count;
  return count;
}

}  // namespace orva
