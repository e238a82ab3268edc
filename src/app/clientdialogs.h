// The dialogs the client's UI manager can open: the controller of each
// .jui code (TQVUIMgr::RegisterDialog).  A code without one is not shown.
#pragma once

#include <functional>

class QWidget;
class TQVBaseApp;
class TQVUIMgr;

// AOnLoginForm is told of every sign-in window made, so that the
// application can follow its life.
void RegisterClientDialogs(TQVUIMgr &AUIMgr, TQVBaseApp *App,
                           std::function<void(QWidget *ALoginForm)> AOnLoginForm);
