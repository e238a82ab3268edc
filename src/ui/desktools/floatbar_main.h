// The floating toolbar's buttons and its logo menu.
//
// Ideas a reader needs:
//   1. The logo menu lists featured applications and mobile clients from
//      two XML files the download thread keeps (quivet_app_outlink.h); each
//      list is read once per toolbar window, at the first menu.  An entry
//      needs a name and an http or https address with a host: any other
//      address (a file, a program, another scheme) never reaches the menu,
//      since choosing an entry hands its address to the desktop.
//   2. A list file is read only when it and its folder belong to the user
//      and nobody else may write them.
//   3. The menu is built into the UI manager's reusable menu and turned into
//      the vector pop-up the UI manager keeps (VGPopMenu); opening it closes
//      any other pop-up first.
#pragma once

#include "base/bases/tqvuibaseappfloatbar.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include <QMenu>

class QMenu;
class QWidget;
class TfrmFloatingToolbar;

// The entries of a list document (root element of any name, one child per
// entry with the attributes "name" and "url"); entries without a name or
// with an address that is not http(s) with a host are left out.  AIsList,
// when given, says whether the bytes were a well-formed list document.
QList<TApplicationEntry> ReadApplicationList(const QByteArray &ABytes, bool *AIsList = nullptr);
// True for an http or https address with a host.
bool IsWebAddress(const QString &AUrl);

class TFloatBar_Bar : public TQVUIBaseAppFloatBar {
public:
  using TUrlOpener = std::function<void(const QString &AUrl)>;

  TFloatBar_Bar(TQVBaseApp *App, TfrmFloatingToolbar *AFloatBarForm);
  ~TFloatBar_Bar() override;

  // Builds the logo menu and shows it under AAnchor without the focus.
  void ShowLogoMenu(QWidget *AAnchor);
  // The menu's items as they are built (a test reads it).
  void BuildLogoMenu(QMenu *AMenu);
  const QList<TApplicationEntry> *Applications() const { return fApplications.get(); }
  const QList<TApplicationEntry> *Mobiles() const { return fMobiles.get(); }
  // Opens a chosen entry's address; the desktop's opener when unset.
  TUrlOpener OnOpenUrl;

private:
  void ReadLists();
  void OpenUrl(const QString &AUrl);

  TfrmFloatingToolbar *fFloatBarForm;
  std::unique_ptr<QMenu> fLogoMenu; // the open logo pop-up's rows point into it
  std::unique_ptr<QList<TApplicationEntry>> fApplications;
  std::unique_ptr<QList<TApplicationEntry>> fMobiles;
};
