// Window messages that the client's windows receive from its own code.
//
// These travel through the in-process window registry (PostMessage and
// SendMessage to a window's handle); none of them is accepted from another
// process.  QuivetMainFormCmd carries a code in wParam: the codes below are
// its own and share no meaning with the command window's codes of the same
// number.
#pragma once

#include <cstdint>

// Asks a window to close (posted to its own handle; wParam and lParam 0).
constexpr uint32_t QuivetFormClose = 0x511;
// Asks a window to take the focus; wParam is how many times more it does so
// (posted to itself again, 10 ms apart).
constexpr uint32_t QuivetFormFocus = 0x512;
// Activates a sticky-note window (posted; lParam 0 from the browser host,
// 5 when the editor page was clicked).
constexpr uint32_t QuivetStickyNoteActivate = 0x513;
// The update state changed (sent to the update dialog; wParam 0, 11, 12 or 13).
constexpr uint32_t QuivetUpdateFormNotify = 0x514;
// A command to the main window; wParam is one of the codes below, lParam 0.
constexpr uint32_t QuivetMainFormCmd = 0x51A;

// Codes of QuivetMainFormCmd.  The main window skips a tree rebuild or
// update that comes within 301 ms of the last one of its kind.
constexpr int32_t QuivetMainFormCmd_RefreshUICategory = 357;
constexpr int32_t QuivetMainFormCmd_UpdateUICategory = 358;
constexpr int32_t QuivetMainFormCmd_RefreshUITagsCategory = 359;
constexpr int32_t QuivetMainFormCmd_UpdateUITagsCategory = 360;
constexpr int32_t QuivetMainFormCmd_UpdateUINoteList = 378;
