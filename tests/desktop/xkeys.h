// Pressing keys on the X display through the XTest extension, and holding a
// key grab as another program would (kept apart: X11's macros clash with
// GoogleTest's names).
#pragma once

#include <initializer_list>
#include <memory>

struct _XDisplay;

namespace qvtest {

class XKeys {
public:
  XKeys(); // connects to $DISPLAY
  ~XKeys();
  bool connected() const;
  // Presses the keys (X key symbols) in order and releases them in reverse.
  void press(std::initializer_list<unsigned long> keySyms);
  // Grabs Ctrl + the key symbol on the root window, as another client.
  void grabWithCtrl(unsigned long keySym);

private:
  _XDisplay *m_display;
};

} // namespace qvtest
