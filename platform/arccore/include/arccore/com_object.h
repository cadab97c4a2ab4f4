// Reference counting shared by the engine's objects and by callers that implement
// the engine's callback and stream interfaces.
#pragma once

#include <atomic>

#include "arccore/arc_api.h"

namespace arccore {

// Implements AddRef/Release for a class that derives from one or more interfaces; the
// object starts with one reference, owned by its creator.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t Release() override {
    const uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<uint32_t> refs_{1};
};

// Owns one reference of an interface pointer.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller owns.
  explicit ComPtr(T* p) : p_(p) {}
  ComPtr(const ComPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr o) noexcept { std::swap(p_, o.p_); return *this; }
  ~ComPtr() { if (p_) p_->Release(); }

  // Takes a new reference of p.
  static ComPtr Share(T* p) { if (p) p->AddRef(); return ComPtr(p); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { if (p_) { p_->Release(); p_ = nullptr; } }
  // For out parameters: releases what is held and gives the slot.
  T** put() { reset(); return &p_; }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  T* detach() { T* p = p_; p_ = nullptr; return p; }

 private:
  T* p_ = nullptr;
};

// Asks an object for another of its interfaces.
template <class T>
ComPtr<T> QueryAs(IUnknown* object, const Guid& iid) {
  ComPtr<T> result;
  if (object) object->QueryInterface(iid, result.put_void());
  return result;
}

}  // namespace arccore
