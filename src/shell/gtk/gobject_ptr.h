#pragma once
// Owning handle for GObject references, so every ref taken here has exactly one unref.

#include <glib-object.h>

#include <utility>

namespace shell::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  explicit GObjectPtr(T* owned) : ptr_(owned) {}  // takes over a reference we own
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  GObjectPtr(GObjectPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ~GObjectPtr() { reset(); }
  void reset() {
    if (ptr_) g_object_unref(std::exchange(ptr_, nullptr));
  }
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace shell::gtk
