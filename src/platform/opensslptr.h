// Owning pointers for OpenSSL's objects.  Each object type has its own free
// function, so the pointer carries that function as its deleter.
#pragma once

#include <memory>

namespace qvplatform {

template <auto Free> struct OpenSslFree {
  template <typename T> void operator()(T *p) const { Free(p); }
};

template <typename T, auto Free> using OpenSslPtr = std::unique_ptr<T, OpenSslFree<Free>>;

} // namespace qvplatform
