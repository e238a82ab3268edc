// Event shapes shared by the user-interface bases.
//
// Controls report events to models, managers and form controllers through
// these shapes; the object that raised an event (Sender) is a Qt object of
// the view layer, or nullptr when code raises the event itself.  A key event
// hands its key code and character by reference so a handler can change or
// swallow them (0 = swallowed).
#pragma once

#include <QtCore/qnamespace.h>

#include <cstdint>
#include <functional>

class QObject;

using TNotifyEvent = std::function<void(QObject *Sender)>;

// Modifier keys held during a key or mouse event.
using TShiftState = Qt::KeyboardModifiers;

// Key code of the Esc key.
constexpr uint16_t VK_ESCAPE = 27;

enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
