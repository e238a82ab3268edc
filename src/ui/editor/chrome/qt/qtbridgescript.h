// The page side of the bridge and of script evaluation, as page scripts.
//
// Values cross as the tagged JSON form of cefv8.h.  A page function of the
// extension calls window.prompt with the bridge mark and a message
// {"n": native name | "f": function number, "a": [arguments]}; the engine
// answers synchronously with {"v": value} or {"e": error text}, so a host
// function returns its value to the page at once.
#pragma once

#include <QString>

namespace qvqt {

// The prompt text that marks a bridge call.
inline QString BridgeMark() {
  return QStringLiteral("\x01qvbridge");
}

// Defines window.__qvBridge (encoder, decoder, call) once per document.
QString BridgeRuntimeScript();
// The extension's code with each "native function X();" turned into a
// function that calls the host through the bridge.
QString ExtensionScript(const QString &code);
// A script whose value is the tagged JSON text of code's value, or of the
// error it throws ({"e": message}).
QString EvalScript(const QString &code);

} // namespace qvqt
