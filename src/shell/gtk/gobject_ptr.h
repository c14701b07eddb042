#pragma once
// Owning handles for what GLib, GTK and WebKit hand out by reference, so every reference taken
// here has exactly one release, and signal connections that end with their holder.

#include <glib-object.h>
#include <webkit/webkit.h>

#include <memory>
#include <utility>

namespace shell::gtk {

// How one kind of handle is referenced and released: GObjects by default, the boxed and plain
// GLib kinds by their own pair.
template <class T>
struct RefTraits {
  static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
  static void unref(T* p) { g_object_unref(p); }
};
template <>
struct RefTraits<GMainLoop> {
  static GMainLoop* ref(GMainLoop* p) { return g_main_loop_ref(p); }
  static void unref(GMainLoop* p) { g_main_loop_unref(p); }
};
template <>
struct RefTraits<GBytes> {
  static GBytes* ref(GBytes* p) { return g_bytes_ref(p); }
  static void unref(GBytes* p) { g_bytes_unref(p); }
};
template <>
struct RefTraits<WebKitUserScript> {
  static WebKitUserScript* ref(WebKitUserScript* p) { return webkit_user_script_ref(p); }
  static void unref(WebKitUserScript* p) { webkit_user_script_unref(p); }
};
template <>
struct RefTraits<WebKitScriptMessageReply> {
  static WebKitScriptMessageReply* ref(WebKitScriptMessageReply* p) {
    return webkit_script_message_reply_ref(p);
  }
  static void unref(WebKitScriptMessageReply* p) { webkit_script_message_reply_unref(p); }
};
// Not counted: one owner, released once.
template <>
struct RefTraits<GError> {
  static void unref(GError* p) { g_error_free(p); }
};
template <>
struct RefTraits<char> {
  static void unref(char* p) { g_free(p); }
};

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  explicit GObjectPtr(T* owned) : ptr_(owned) {}  // takes over a reference we own
  // A reference of our own to an object someone else owns.
  static GObjectPtr ref(T* borrowed) {
    return GObjectPtr(borrowed ? RefTraits<T>::ref(borrowed) : nullptr);
  }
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
    if (ptr_) RefTraits<T>::unref(std::exchange(ptr_, nullptr));
  }
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

// One signal handler, disconnected when the connection goes. The connection does not keep its
// instance alive: an instance that has gone has dropped its handlers itself.
class SignalConnection {
 public:
  SignalConnection() = default;
  template <class Instance, class Handler>
  static SignalConnection connect(Instance* instance, const char* signal, Handler handler,
                                  gpointer data, GConnectFlags flags = GConnectFlags(0)) {
    auto* object = G_OBJECT(instance);
    const gulong id =
        g_signal_connect_data(object, signal, G_CALLBACK(handler), data, nullptr, flags);
    return SignalConnection(object, id);
  }
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::move(other.instance_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (id_) {
      GObjectPtr<GObject> instance(static_cast<GObject*>(g_weak_ref_get(instance_.get())));
      if (instance && g_signal_handler_is_connected(instance.get(), id_)) {
        g_signal_handler_disconnect(instance.get(), id_);
      }
    }
    id_ = 0;
    instance_.reset();
  }

 private:
  struct WeakRefClear {
    void operator()(GWeakRef* ref) const {
      g_weak_ref_clear(ref);
      delete ref;
    }
  };
  SignalConnection(GObject* instance, gulong id) : instance_(new GWeakRef), id_(id) {
    g_weak_ref_init(instance_.get(), instance);
  }
  std::unique_ptr<GWeakRef, WeakRefClear> instance_;
  gulong id_ = 0;
};

}  // namespace shell::gtk
