// Message identifiers and codes spoken between the programs of the system.
//
// The programs find each other's message window by its class name and talk
// in window messages (see ipcwindow.h and ipcendpoint.h for the transport).
// A message is a pair (message identifier, code): the identifier says which
// family it belongs to (WM_COPYDATA, QuivetFinderCmd, QuivetAppCmd), the code
// is the wParam of a command or the dwData of a WM_COPYDATA.  The families
// have separate code spaces (267 is both a client command and the indexer's
// database-path data), so a receiver always looks at both numbers.
//
// Texts carried by WM_COPYDATA are UTF-8 followed by NUL bytes; the byte
// count includes the terminator (text length + 2).  Between the client and
// the indexer a text holds at most kFinderTextMax bytes.
//
// Search sessions: the session number at the head of a search request is
// echoed at the head of every answer to it.  A client gives each search its
// own number (a generation), so that an answer still under way when a search
// was cancelled is recognised as belonging to the old search and dropped.
#pragma once

#include <QString>

#include <cstdint>

namespace qvplatform {

// Window class names: one socket per class (see ipcruntimedir.h).
inline const QString kQuivetApplicationClass = QStringLiteral("QuivetApplication");
inline const QString kQuivetFinderClass = QStringLiteral("QuivetFinder");

// Message identifiers.
constexpr uint32_t WM_COPYDATA = 0x4A;
constexpr uint32_t QuivetFinderCmd = 0x61E;
constexpr uint32_t QuivetAppCmd = 0x664;

// Indexer, WM_COPYDATA dwData.
constexpr uint32_t QuivetFinderData_SearchDBFile = 267;
constexpr uint32_t QuivetFinderData_SearchRequest = 289;

// Indexer, QuivetFinderCmd wParam (lParam: the note's local id).
constexpr uint32_t QuivetFinderCmd_RegisterNote = 277;
constexpr uint32_t QuivetFinderCmd_IndexNote = 278;
constexpr uint32_t QuivetFinderCmd_ClearNote = 279;
constexpr uint32_t QuivetFinderCmd_InitDone = 280;
constexpr uint32_t QuivetFinderCmd_CancelSearch = 290;

// Client command window, replies of the indexer.
constexpr uint32_t QuivetAppCmd_InitSearchDB = 357;
constexpr uint32_t QuivetAppData_SearchResult = 367;
constexpr uint32_t QuivetAppCmd_FinderSearchEnd = 368;

// Calls of the client's automation class "tovik.QVApplication" (the mail
// import of the mail-client add-in): the code is the method's dispatch id,
// lParam its number argument, the bytes its text argument (UTF-8 and NUL);
// the result is the call's HRESULT, except that success (S_OK) travels as
// kQVAutomationSucceeded: a window answers 0 to a frame it does not let in,
// and that must not read as success.
constexpr uint32_t QVAutomationCall = 0x6A0;
constexpr uint32_t QVOutlookServices_Import = 201; // lParam: TQVSourceType
constexpr int32_t QVSource_Outlook = 2;
constexpr int kQVAutomationTextMax = 4096;
constexpr int64_t kQVAutomationSucceeded = 0x5AC0DE;

// Bytes of text (without terminator) in one client/indexer WM_COPYDATA, and
// the byte count of the whole buffer.
constexpr int kFinderTextMax = 1022;
constexpr int kFinderBufferSize = 1024;

} // namespace qvplatform
