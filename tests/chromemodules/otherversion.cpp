// A browser library file of another interface version: it answers no
// backend for ours.
#include "ui/editor/chrome/cefbackend.h"

extern "C" __attribute__((visibility("default"))) ICefBackend *qv_browser_backend(int version) {
  (void)version;
  return nullptr;
}
