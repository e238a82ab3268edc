// A callback the client's assembly must fill before a view calls it.
//
// Views hold their outside actions (pickers, menus, printing, links) as
// std::function members that the assembly sets.  An empty one when the view
// needs it means the program was put together wrongly: the call is skipped
// as before, and in a debug build the fault is written to the log under the
// callback's name, so a dead feature shows up in any run that reaches it.
#pragma once

// True when ACallback is set; otherwise false, with the fault logged in a
// debug build.
template <typename TCallback> bool RequireCallback(const TCallback &ACallback, const char *AName);

// Logs that the callback AName was empty when it was needed.
void ReportMissingCallback(const char *AName);

template <typename TCallback> bool RequireCallback(const TCallback &ACallback, const char *AName) {
  if (ACallback)
    return true;
#ifndef NDEBUG
  ReportMissingCallback(AName);
#else
  (void)AName;
#endif
  return false;
}
