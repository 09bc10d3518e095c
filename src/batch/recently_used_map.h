// A map of at most a given number of entries that makes room by dropping
// an entry not used for long: a file's answers are kept while its records
// keep asking for them, and memory stays bounded however many keys it has.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dralun {

// The entry dropped is found as a clock's hand would: the entries stand in
// a ring, and the hand passes over those used since it last came by,
// clearing their mark, up to the first that was not. A use only sets the
// mark, so that finding a key touches nothing but its own entry: with
// hundreds of thousands of keys each further memory access is a cache miss.
template <typename Value>
class RecentlyUsedMap {
 public:
  explicit RecentlyUsedMap(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

  // The value kept for `key`, now marked as used; null when none is.
  Value* find(const std::string& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    found->second.used = true;
    return &found->second.value;
  }

  // Keeps `value` for `key`, in place of a value kept before (which counts
  // as a use); when full, an entry not used since the hand last passed it
  // goes first.
  Value& put(const std::string& key, Value value) {
    if (Value* kept = find(key)) {
      *kept = std::move(value);
      return *kept;
    }
    std::size_t slot = ring_.size();
    if (entries_.size() >= capacity_) slot = dropOne();
    // Pointers to the map's elements stay valid when it rehashes.
    Element* added = &*entries_.emplace(key, Entry{std::move(value), false}).first;
    if (slot == ring_.size()) {
      ring_.push_back(added);
    } else {
      ring_[slot] = added;
    }
    return added->second.value;
  }

  bool contains(const std::string& key) const { return entries_.count(key) != 0; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Value value;
    bool used;
  };
  using Element = std::pair<const std::string, Entry>;

  // Drops one entry; returns its place in the ring, behind the hand.
  std::size_t dropOne() {
    for (;; hand_ = (hand_ + 1) % ring_.size()) {
      Element* element = ring_[hand_];
      if (element->second.used) {
        element->second.used = false;
        continue;
      }
      entries_.erase(element->first);
      const std::size_t slot = hand_;
      hand_ = (hand_ + 1) % ring_.size();
      return slot;
    }
  }

  std::size_t capacity_;
  std::unordered_map<std::string, Entry> entries_;
  std::vector<Element*> ring_;  // every entry once, in the hand's order
  std::size_t hand_ = 0;
};

}  // namespace dralun
