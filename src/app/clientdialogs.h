// The dialogs the client's UI manager can open: the controller of each
// .jui code (TQVUIMgr::RegisterDialog).  A code without one is not shown.
#pragma once

class TQVBaseApp;
class TQVUIMgr;

void RegisterClientDialogs(TQVUIMgr &AUIMgr, TQVBaseApp *App);
