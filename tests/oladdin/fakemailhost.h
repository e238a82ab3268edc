// A small mail client for the add-in's tests: it finds the add-in through
// its registration as a mail client does, loads the library, connects the
// add-in object and plays the client's events (folder switches, selections,
// context menus, button clicks, item windows and their ribbon button).
#pragma once

#include "oladdin/quivetoladdin.h"
#include "oladdin/qvmailhost.h"

#include <QByteArray>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

struct FakeAttachment final : IQVMailAttachment {
  QString Name;
  QByteArray Bytes;
  bool FailSave = false;
  QString FileName() const override { return Name; }
  bool SaveAsFile(const QString &APath) override;
};

struct FakeMailItem final : IQVMailItem {
  bool Mail = true;
  QString Topic;
  QString Html;
  std::vector<std::unique_ptr<FakeAttachment>> Files;
  bool IsMailItem() const override { return Mail; }
  QString ConversationTopic() const override { return Topic; }
  QString HTMLBody() const override { return Html; }
  std::vector<IQVMailAttachment *> Attachments() const override;
};

class FakeMailHost;

class FakeSource : public IQVEventSource {
public:
  int Advise(IQVMailAddInEvents *AEvents) override;
  void Unadvise(int ACookie) override { fSinks.erase(ACookie); }
  std::vector<IQVMailAddInEvents *> Sinks() const;

private:
  std::map<int, IQVMailAddInEvents *> fSinks;
  int fNext = 1;
};

struct FakeButton final : IQVCommandBarButton {
  explicit FakeButton(QVButtonProperties AProperties) : Properties(std::move(AProperties)) {}
  QVButtonProperties Properties;
  bool IsEnabled = false;
  FakeSource Clicks;
  int Advise(IQVMailAddInEvents *AEvents) override { return Clicks.Advise(AEvents); }
  void Unadvise(int ACookie) override { Clicks.Unadvise(ACookie); }
  void SetEnabled(bool AEnabled) override { IsEnabled = AEnabled; }
  bool Enabled() const override { return IsEnabled; }
};

struct FakeCommandBar final : IQVCommandBar {
  int OtherControls = 0;
  std::vector<std::unique_ptr<FakeButton>> Buttons;
  IQVCommandBarButton *AddButton(const QVButtonProperties &AProperties, int APosition) override;
  int ControlCount() const override { return OtherControls + int(Buttons.size()); }
};

struct FakeInspector final : IQVInspector, IQVRibbonControl {
  FakeMailItem *Item = nullptr;
  IQVMailItem *CurrentItem() override { return Item; }
  IQVInspector *Context() override { return this; }
};

struct FakeExplorer final : IQVExplorer {
  FakeCommandBar Standard;
  FakeSource Events;
  std::vector<FakeMailItem *> Folder;
  std::vector<FakeMailItem *> Chosen;
  int Advise(IQVMailAddInEvents *AEvents) override { return Events.Advise(AEvents); }
  void Unadvise(int ACookie) override { Events.Unadvise(ACookie); }
  IQVCommandBar *CommandBar(const QString &AName) override;
  std::vector<IQVMailItem *> CurrentFolderItems() override;
  std::vector<IQVMailItem *> Selection() override;
};

class FakeMailHost final : public IQVMailApp {
public:
  FakeMailHost() = default;
  ~FakeMailHost();

  // Finds, checks and loads the registered add-in and connects it; false
  // when any step failed (Error says which).
  bool LoadAndConnect();
  void Disconnect();
  IQVConnect *AddIn() const { return fAddIn; }
  QString Error() const { return fError; }

  FakeMailItem *NewItem(const QString &ATopic, const QString &AHtml = {}, bool AMail = true);
  void SwitchFolder(const std::vector<FakeMailItem *> &AItems);
  void Select(const std::vector<FakeMailItem *> &AItems) { Explorer.Chosen = AItems; }
  // The context menu of the selection, with two controls of the client's
  // own before the add-in adds its button.
  FakeCommandBar *ShowContextMenu();
  // A click on a button: every sink listening to a button with its tag hears it.
  void Click(FakeButton *AButton);
  FakeInspector *OpenInspector(FakeMailItem *AItem);
  QVHRESULT PressRibbonButton(FakeInspector *AInspector);
  FakeButton *ToolbarButton();
  // Sinks advised on the host's sources and buttons.
  int SinkCount() const;

  FakeExplorer Explorer;
  FakeSource AppEvents;

  int Advise(IQVMailAddInEvents *AEvents) override { return AppEvents.Advise(AEvents); }
  void Unadvise(int ACookie) override { AppEvents.Unadvise(ACookie); }
  IQVExplorer *ActiveExplorer() override { return &Explorer; }

private:
  std::vector<FakeButton *> AllButtons();

  std::vector<std::unique_ptr<FakeMailItem>> fItems;
  std::vector<std::unique_ptr<FakeCommandBar>> fMenus;
  std::vector<std::unique_ptr<FakeInspector>> fInspectors;
  void *fLibrary = nullptr;
  IQVConnect *fAddIn = nullptr;
  QString fError;
};
