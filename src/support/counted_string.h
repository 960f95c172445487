// CountedString<N>: a text of at most N characters (N <= 255), the form every
// text of the program takes in memory and in the record files.
//
// Assigning or appending past the capacity cuts the text to N characters
// without comment; this is the rule hundreds of fields rely on, so it holds
// by construction. Characters are bytes (code page 437); positions given to
// At() are 1-based, operator[] is 0-based.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace merix::support {

template <std::size_t N>
class CountedString {
  static_assert(N >= 1 && N <= 255, "capacity must be 1 to 255");

 public:
  static constexpr std::size_t kCapacity = N;

  CountedString() = default;
  CountedString(std::string_view text) { Assign(text); }  // NOLINT: cuts by design
  CountedString(const char* text) { Assign(std::string_view(text)); }  // NOLINT
  CountedString(const std::string& text) { Assign(std::string_view(text)); }  // NOLINT
  template <std::size_t M>
  CountedString(const CountedString<M>& other) { Assign(other.view()); }  // NOLINT

  CountedString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  CountedString& operator=(const char* text) {
    Assign(std::string_view(text));
    return *this;
  }
  CountedString& operator=(const std::string& text) {
    Assign(std::string_view(text));
    return *this;
  }
  template <std::size_t M>
  CountedString& operator=(const CountedString<M>& other) {
    Assign(other.view());
    return *this;
  }

  void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(text.size() < N ? text.size() : N);
    CopyChars(chars_.data(), text.data(), length_);
  }
  void Append(std::string_view text) {
    std::size_t room = N - length_;
    std::size_t take = text.size() < room ? text.size() : room;
    if (take != 0) std::memmove(chars_.data() + length_, text.data(), take);
    length_ = static_cast<std::uint8_t>(length_ + take);
  }
  void Append(char c) {
    if (length_ < N) chars_[length_++] = c;
  }
  CountedString& operator+=(std::string_view text) {
    Append(text);
    return *this;
  }
  CountedString& operator+=(char c) {
    Append(c);
    return *this;
  }

  // Sets the length to n (cut to N); characters past the old length are 0.
  void Resize(std::size_t n) {
    if (n > N) n = N;
    for (std::size_t i = length_; i < n; ++i) chars_[i] = '\0';
    length_ = static_cast<std::uint8_t>(n);
  }
  void Clear() { length_ = 0; }

  std::size_t size() const { return length_; }
  std::size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* data() const { return chars_.data(); }
  char* data() { return chars_.data(); }

  char operator[](std::size_t index) const { return chars_[index]; }
  char& operator[](std::size_t index) { return chars_[index]; }
  // 1-based character; 0 when the position is outside the text.
  char At(std::size_t position) const {
    return position >= 1 && position <= length_ ? chars_[position - 1] : '\0';
  }

  std::string_view view() const { return std::string_view(chars_.data(), length_); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  bool operator==(std::string_view other) const { return view() == other; }

 private:
  // memmove for the short texts most fields hold, without a call: the
  // bytes are loaded before any is stored, so a text may overlap itself.
  static void CopyChars(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n != 0) {
      std::memmove(to, from, n);
    }
  }
  std::uint8_t length_ = 0;
  std::array<char, N> chars_{};
};

template <std::size_t A, std::size_t B>
bool operator==(const CountedString<A>& a, const CountedString<B>& b) {
  return a.view() == b.view();
}

using Text255 = CountedString<255>;

}  // namespace merix::support
