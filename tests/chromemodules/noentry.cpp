// A shared library that is no browser library: it has no entry point.
extern "C" __attribute__((visibility("default"))) int qv_not_a_browser() {
  return 1;
}
