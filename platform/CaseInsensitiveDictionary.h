#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace platform {

// How a dictionary's keys lose their case: text people read by FoldCase,
// protocol words such as header names by their ASCII letters alone.
struct FoldedText {
  std::string operator()(std::string_view key) const { return FoldCase(key); }
};
struct FoldedAscii {
  std::string operator()(std::string_view key) const { return AsciiLowerCase(key); }
};

// A dictionary keyed by UTF-8 text whose keys match without regard to letter
// case (each letter in its lower-case form, as `Fold` gives it). It remembers
// each key as it was first added and lists keys in insertion order; replacing
// a value keeps the key's place and spelling.
template <typename Value, typename Fold = FoldedText>
class CaseInsensitiveDictionary {
 public:
  CaseInsensitiveDictionary() = default;
  // The index points into the entry list, so a copy rebuilds it.
  CaseInsensitiveDictionary(const CaseInsensitiveDictionary& other) {
    for (const auto& entry : other.entries_) Add(entry.first, entry.second);
  }
  CaseInsensitiveDictionary& operator=(const CaseInsensitiveDictionary& other) {
    if (this != &other) {
      CaseInsensitiveDictionary copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  CaseInsensitiveDictionary(CaseInsensitiveDictionary&&) noexcept = default;
  CaseInsensitiveDictionary& operator=(CaseInsensitiveDictionary&&) noexcept = default;
  ~CaseInsensitiveDictionary() = default;

  // Adds the key or replaces its value.
  void Add(std::string_view key, Value value) {
    std::string folded = Fold{}(key);
    if (auto found = index_.find(folded); found != index_.end()) {
      found->second->second = std::move(value);
      return;
    }
    entries_.emplace_back(std::string(key), std::move(value));
    index_.emplace(std::move(folded), std::prev(entries_.end()));
  }

  bool HasKey(std::string_view key) const { return index_.count(Fold{}(key)) != 0; }

  // The value; raises KeyNotFoundException when the key is absent.
  const Value& Lookup(std::string_view key) const {
    const Value* value = Find(key);
    if (value == nullptr) throw KeyNotFoundException(std::string(key));
    return *value;
  }
  Value& Lookup(std::string_view key) {
    Value* value = Find(key);
    if (value == nullptr) throw KeyNotFoundException(std::string(key));
    return *value;
  }
  // The value, or fallback when the key is absent.
  Value Lookup(std::string_view key, Value fallback) const {
    const Value* value = Find(key);
    return value == nullptr ? std::move(fallback) : *value;
  }
  // The value, or nullptr when the key is absent.
  const Value* Find(std::string_view key) const {
    auto found = index_.find(Fold{}(key));
    return found == index_.end() ? nullptr : &found->second->second;
  }
  Value* Find(std::string_view key) {
    auto found = index_.find(Fold{}(key));
    return found == index_.end() ? nullptr : &found->second->second;
  }

  // Removes the key; raises KeyNotFoundException when it is absent.
  void Remove(std::string_view key) {
    auto found = index_.find(Fold{}(key));
    if (found == index_.end()) throw KeyNotFoundException(std::string(key));
    entries_.erase(found->second);
    index_.erase(found);
  }

  void Clear() {
    entries_.clear();
    index_.clear();
  }
  std::size_t Count() const noexcept { return entries_.size(); }

  // The keys as first added, in insertion order.
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.first);
    return keys;
  }
  // Entries in insertion order, for range-for.
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  using Entries = std::list<std::pair<std::string, Value>>;
  Entries entries_;
  std::unordered_map<std::string, typename Entries::iterator> index_;
};

}  // namespace platform
