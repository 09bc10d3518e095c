// A map of at most a given number of entries that makes room by dropping
// the entry used longest ago: a file's answers are kept while its records
// keep asking for them, and memory stays bounded however many keys it has.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace dralun {

template <typename Value>
class RecentlyUsedMap {
 public:
  explicit RecentlyUsedMap(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

  // The value kept for `key`, now the most recently used; null when none is.
  Value* find(const std::string& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second.place);
    return &found->second.value;
  }

  // Keeps `value` for `key` as the most recently used, in place of a value
  // kept before; when full, the entry used longest ago goes first.
  Value& put(const std::string& key, Value value) {
    if (Value* kept = find(key)) {
      *kept = std::move(value);
      return *kept;
    }
    if (entries_.size() >= capacity_) {
      entries_.erase(*order_.back());
      order_.pop_back();
    }
    const auto added = entries_.emplace(key, Entry{std::move(value), {}}).first;
    // Keys live in the map's nodes, which never move.
    order_.push_front(&added->first);
    added->second.place = order_.begin();
    return added->second.value;
  }

  bool contains(const std::string& key) const { return entries_.count(key) != 0; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Value value;
    std::list<const std::string*>::iterator place;
  };
  std::size_t capacity_;
  std::list<const std::string*> order_;  // most recently used first
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace dralun
