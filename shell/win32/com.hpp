#pragma once

// Small helpers for talking COM with the WebView2 runtime: owned references, strings the
// runtime allocates, and handler objects that call a function of ours.

// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "shell/win32/webview2_abi.hpp"
#include "shell/win32/wide_text.hpp"

namespace kelvora::shell {

/// Owns one reference to a COM object.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  void reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  /// The same object as interface U, when it offers it.
  template <class U>
  bool query(Com<U>& into) const {
    return p_ && SUCCEEDED(p_->QueryInterface(U::kIid, reinterpret_cast<void**>(into.out())));
  }

 private:
  T* p_ = nullptr;
};

/// A string the runtime allocated, freed with CoTaskMemFree.
struct TaskString {
  LPWSTR p = nullptr;
  ~TaskString() { CoTaskMemFree(p); }
  std::string utf8() const { return p ? narrow(p) : std::string(); }
};

/// A completion or event handler of the runtime that calls a function of ours.
template <class Interface, class Invoke>
class Handler;

template <class Interface, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Interface::kIid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> fn_;
};

/// A new handler with one reference, which the caller hands over (see attach()).
template <class Interface, class Fn>
Interface* make_handler(Fn fn) {
  using H = Handler<Interface, decltype(&Interface::Invoke)>;
  return new H(std::move(fn));
}

/// Registers `handler` through `add` and drops our reference: the runtime keeps its own.
template <class Add, class Interface>
void attach(Add add, Interface* handler) {
  wv2::EventToken token{};
  add(handler, &token);
  handler->Release();
}

}  // namespace kelvora::shell
