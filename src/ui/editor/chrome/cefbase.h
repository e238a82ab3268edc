// The binding's object model: reference-counted objects, strings and times.
//
// The browser layer speaks in reference-counted objects, as the browser
// library it stands for did.  Here both sides of that boundary are C++ of our
// own, so one base serves both roles the library knew:
//   - objects the client makes and hands to the browser (handlers, the
//     application object, stream readers, visitors);
//   - objects the browser hands to the client (browsers, frames, requests,
//     responses, V8 values, DOM nodes).
// Rules that keep lifetimes sound:
//   1. A new object starts with count 0; the first CefRef takes it to 1, and
//      the object deletes itself when the last CefRef lets go.  Every holder,
//      client or backend, holds a CefRef: there is no other way to keep one.
//   2. AddRef and Release are atomic, so a count may change on any thread;
//      what an object does with its own state is its own business.
//   3. A Release that would take the count below 0 is a double release: it is
//      reported (soft assert) and ignored instead of freeing the object twice.
// Strings are QString (UTF-16 like the library's strings); embedded NUL and
// characters outside the BMP travel unchanged.  Times crossing the boundary
// are TCefTime (UTC), turned into local TDateTime values with the machine's
// time zone.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

class ICefBase {
public:
  ICefBase() = default;
  ICefBase(const ICefBase &) = delete;
  ICefBase &operator=(const ICefBase &) = delete;

  int AddRef() const { return ++fRefCount; }
  // Deletes the object when the count reaches 0; returns the new count.
  int Release() const;
  int GetRefCount() const { return fRefCount.load(); }

protected:
  virtual ~ICefBase() = default;

private:
  mutable std::atomic<int> fRefCount{0};
};

// An owning reference; copying takes a reference, destruction gives it back.
template <class T> class CefRef {
public:
  CefRef() = default;
  CefRef(std::nullptr_t) {}
  CefRef(T *p) : fPtr(p) {
    if (fPtr)
      fPtr->AddRef();
  }
  CefRef(const CefRef &o) : CefRef(o.fPtr) {}
  CefRef(CefRef &&o) noexcept : fPtr(std::exchange(o.fPtr, nullptr)) {}
  template <class U> CefRef(const CefRef<U> &o) : CefRef(static_cast<T *>(o.get())) {}
  ~CefRef() { reset(); }
  CefRef &operator=(CefRef o) noexcept {
    std::swap(fPtr, o.fPtr);
    return *this;
  }
  void reset() {
    if (T *p = std::exchange(fPtr, nullptr))
      p->Release();
  }
  T *get() const { return fPtr; }
  T *operator->() const { return fPtr; }
  T &operator*() const { return *fPtr; }
  explicit operator bool() const { return fPtr != nullptr; }
  bool operator==(const CefRef &o) const { return fPtr == o.fPtr; }

private:
  T *fPtr = nullptr;
};

template <class T, class... A> CefRef<T> CefNew(A &&...args) {
  return CefRef<T>(new T(std::forward<A>(args)...));
}

// The library's time: UTC, fields in the library's order.
struct TCefTime {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day_of_week = 0;
  int32_t day_of_month = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
  bool operator==(const TCefTime &) const = default;
};

// 0 (no time) maps to an all-zero record and back.
TCefTime LocalDateTimeToCefTime(TDateTime AValue);
TDateTime CefTimeToLocalDateTime(const TCefTime &AValue);

// The application object every binding object carries: the token the host
// adds to service requests.  It is set when an editor starts for an account
// and dropped at sign-out (on the main thread), and read by the request
// handlers on any thread, hence the lock.
class TCefBaseApp {
public:
  explicit TCefBaseApp(const QString &AAuthToken) : fAuthToken(AAuthToken) {}
  virtual ~TCefBaseApp() = default;
  TCefBaseApp(const TCefBaseApp &) = delete;
  TCefBaseApp &operator=(const TCefBaseApp &) = delete;

  QString AuthToken() const {
    std::lock_guard lock(fAuthTokenLock);
    return fAuthToken;
  }
  void SetAuthToken(const QString &AValue) {
    std::lock_guard lock(fAuthTokenLock);
    fAuthToken = AValue;
  }

private:
  mutable std::mutex fAuthTokenLock;
  QString fAuthToken;
};
