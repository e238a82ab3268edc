// The add-in object: the "添加到沃叶" buttons in the mail client and the clip
// of the chosen mail into the client.
//
// States: Disconnected → Connected (OnConnection: log open, toolbar button
// present, sinks advised) → Disconnected (OnDisconnection: sinks unadvised,
// buttons dropped, log closed).  Events reach the object only while it is
// connected, so nothing arrives once the host may release it.
//
// Which mail a button clips:
//   - toolbar and context-menu buttons (one shared click event): the single
//     selected item of the main window, when it is a mail;
//   - the ribbon button of an item window: the mail shown in the window whose
//     button was pressed (the control's context), never that of another
//     window opened later.
// A clip writes the mail as an exchange folder (cmailclipper.h) and hands it
// to the client; the client removes the folder after the import.  When the
// client did not take it, the folder is removed here, since no one else
// will read it.  Failures are logged; the button faces are set as pictures,
// so the user's clipboard is never touched.
#pragma once

#include "oladdin/quivetoladdin.h"
#include "oladdin/qvmailhost.h"

#include <QFile>

class CConnect final : public IQVConnect, private IQVMailAddInEvents {
public:
  CConnect();
  ~CConnect();

  QVHRESULT QueryInterface(const QVGUID &AIid, void **AObject) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  QVHRESULT OnConnection(IQVMailApp *AApplication) override;
  QVHRESULT OnDisconnection() override;
  QVHRESULT GetCustomUI(const QString &ARibbonID, QString *ARibbonXml) override;
  QVHRESULT Ribbon_onLoad(IQVRibbonControl *AControl) override;
  QVHRESULT OnAddButton(IQVRibbonControl *AControl) override;
  QVHRESULT GetQuivetImage(IQVRibbonControl *AControl, QImage *AImage) override;

  // The log line's text: "[YYYY-MM-DD hh:mm:ss.zzz] " + the message, at most
  // 999 characters of message.
  static QString LogEntry(const QString &AMessage);

private:
  void OnButtonClick(IQVCommandBarButton *ACtrl) override;
  void OnFolderSwitch() override;
  void OnItemContextMenuDisplay(IQVCommandBar *ACommandBar,
                                const std::vector<IQVMailItem *> &ASelection) override;

  IQVCommandBarButton *AddCommandBarButton(IQVCommandBar *ABar, bool ABeginGroup, int APosition);
  QVHRESULT ClipMailItem(IQVMailItem *AMailItem);
  void OpenLog();
  void Log(const QString &AMessage);
  void Unadvise();

  std::atomic<uint32_t> fRefs{0};
  IQVMailApp *m_spApplication = nullptr;
  IQVExplorer *fExplorer = nullptr;
  IQVCommandBarButton *m_spToolbarButton = nullptr;
  IQVCommandBarButton *m_spContextMenuButton = nullptr;
  int fButtonCookie = 0;
  int fExplorerCookie = 0;
  int fApplicationCookie = 0;
  QFile fLog;
};
