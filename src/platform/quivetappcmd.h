// The command protocol of the client's command window (window class
// "QuivetApplication"): what other parts of the client, and other programs,
// ask of it.
//
//   QuivetAppCmd   wParam = a command code below, lParam = its argument
//   WM_COPYDATA    wParam = a data code below (dwData), the text carries
//                  the payload
//   QuivetAppEditNote ... QuivetAppOpenNoteFormByID
//                  in-process only; never accepted from another process
//
// The in-process messages name editors and notes by id, never by address:
// wParam is the editor's id, lParam the note's local id (ObjMemID), and the
// receiver looks both up in its own registers.  A stale id finds nothing.
//
// The codes the indexer also speaks are declared with the transport
// (ipcmessages.h) and only repeated here by inclusion.
#pragma once

#include "platform/ipcmessages.h"

#include <cstdint>

namespace qvplatform {

// QuivetAppCmd codes.
constexpr uint32_t QuivetAppCmd_ShutDown = 267;
constexpr uint32_t QuivetAppCmd_ShowMainForm = 268;
constexpr uint32_t QuivetAppCmd_ImportFiles = 269; // lParam 0 Send-To, 1 notepad
constexpr uint32_t QuivetAppCmd_ShowOrLogin = 270;
constexpr uint32_t QuivetAppCmd_ShowToolBar = 271;
constexpr uint32_t QuivetAppCmd_HideToolBar = 272;
constexpr uint32_t QuivetAppCmd_Logout = 273;
constexpr uint32_t QuivetAppCmd_NewNote = 277;
constexpr uint32_t QuivetAppCmd_Sync = 278; // lParam 1 manual ("m=m"), else "m=a"
constexpr uint32_t QuivetAppCmd_StopSync = 279;
constexpr uint32_t QuivetAppCmd_SubmitNote = 280;     // lParam note local id
constexpr uint32_t QuivetAppCmd_SubmitCategory = 281; // lParam category local id
constexpr uint32_t QuivetAppCmd_NewStickyNote = 282;
constexpr uint32_t QuivetAppCmd_HotKeyNewNote = 287;
constexpr uint32_t QuivetAppCmd_HotKeySearch = 288;
constexpr uint32_t QuivetAppCmd_SwitchFunctionForm = 289;
constexpr uint32_t QuivetAppCmd_CaptureScreen = 297; // lParam 0 or CaptureFromNoEditor
// lParam of QuivetAppCmd_CaptureScreen from a sender that is no editor (the
// desk toolbar, the session): the picture always becomes a new note.  With
// 0 (the hot key) it goes into the main window's note when the main window
// is the active editor.
constexpr int32_t CaptureFromNoEditor = 1;
constexpr uint32_t QuivetAppCmd_CheckLockOnMin = 307;
constexpr uint32_t QuivetAppCmd_DeleteNoteBookmark = 317; // lParam note local id
constexpr uint32_t QuivetAppCmd_UpdateReady = 327;
constexpr uint32_t QuivetAppCmd_ShowHint = 328; // lParam 1 show, 0 hide
constexpr uint32_t QuivetAppCmd_LoginDone = 337;
constexpr uint32_t QuivetAppCmd_QueryLoginState = 338; // sent; answers 1, 2 or 3
constexpr uint32_t QuivetAppCmd_ShowNotes = 514;

// WM_COPYDATA codes (dwData).
constexpr uint32_t QuivetAppData_SendToFile = 269;
constexpr uint32_t QuivetAppData_LoginJson = 337;
constexpr uint32_t QuivetAppData_NotepadFile = 513;

// In-process messages of the command window.
constexpr uint32_t QuivetAppEditNote = 0x52F;         // wParam editor id, lParam note id
constexpr uint32_t QuivetAppEditNoteByID = 0x530;     // wParam editor id, lParam note id or 0
constexpr uint32_t QuivetAppOpenNoteForm = 0x543;     // lParam note id
constexpr uint32_t QuivetAppOpenNoteFormByID = 0x544; // lParam note id

} // namespace qvplatform
