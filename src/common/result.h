#pragma once
// Failures travel as values. A small stand-in for std::expected (not in g++ 12's C++20).

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}
inline Unexpected<std::string> fail(const char* e) {
  return {std::string(e)};
}

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Result(Unexpected<G> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G>
  Result(Unexpected<G> u) : failed_(true), error_(std::move(u.error)) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  bool failed_ = false;
  E error_{};
};

// The error of a failed result, passed on unchanged as the failure of the caller's own result
// (whatever its value type).
template <class T, class E>
Unexpected<E> pass_error(Result<T, E>&& failed) {
  return {std::move(failed).error()};
}
template <class T, class E>
Unexpected<E> pass_error(const Result<T, E>& failed) {
  return {failed.error()};
}

}  // namespace common
