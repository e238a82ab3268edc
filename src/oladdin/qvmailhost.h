// The mail client as the add-in sees it.
//
// The add-in is written against this interface instead of a mail client's
// own object model, which does not exist on this platform.  It holds the
// operations the add-in calls (active explorer, its command bars, current
// folder and selection, the item window of a ribbon, its current item,
// attachments and their save-as-file) and the event sources it listens to.  A host
// implements it and loads the add-in through its registration
// (quivetoladdin.h).
//
// Lifetimes: every object the host hands out stays valid until the add-in
// is disconnected; the add-in never frees one.  An event source delivers
// events only between Advise and Unadvise, so an add-in that unadvised can
// be released without an event reaching it.
#pragma once

#include <QImage>
#include <QString>

#include <vector>

class IQVMailAttachment {
public:
  virtual QString FileName() const = 0;
  // Writes the attachment's bytes to APath; false when it could not.
  virtual bool SaveAsFile(const QString &APath) = 0;

protected:
  ~IQVMailAttachment() = default;
};

class IQVMailItem {
public:
  // False for items that are not mails (contacts, meeting requests, ...).
  virtual bool IsMailItem() const = 0;
  // The subject without reply and forward prefixes.
  virtual QString ConversationTopic() const = 0;
  // The body as HTML (the client's HTML form of a plain-text body).
  virtual QString HTMLBody() const = 0;
  virtual std::vector<IQVMailAttachment *> Attachments() const = 0;

protected:
  ~IQVMailItem() = default;
};

class IQVCommandBarButton;
class IQVCommandBar;
class IQVInspector;

// What the add-in listens to; each source calls only its own events.
class IQVMailAddInEvents {
public:
  virtual void OnButtonClick(IQVCommandBarButton *ACtrl) = 0;
  virtual void OnFolderSwitch() = 0;
  virtual void OnItemContextMenuDisplay(IQVCommandBar *ACommandBar,
                                        const std::vector<IQVMailItem *> &ASelection) = 0;

protected:
  ~IQVMailAddInEvents() = default;
};

class IQVEventSource {
public:
  // A cookie (> 0) for Unadvise; 0 when the source refused.
  virtual int Advise(IQVMailAddInEvents *AEvents) = 0;
  virtual void Unadvise(int ACookie) = 0;

protected:
  ~IQVEventSource() = default;
};

struct QVButtonProperties {
  QString Caption;
  QString TooltipText;
  QString Tag;
  QImage Face;
  bool BeginGroup = false;
};

// A temporary button of a command bar (not kept in the client's settings).
// Buttons with the same tag share their click event.
class IQVCommandBarButton : public IQVEventSource {
public:
  virtual void SetEnabled(bool AEnabled) = 0;
  virtual bool Enabled() const = 0;

protected:
  ~IQVCommandBarButton() = default;
};

class IQVCommandBar {
public:
  // A new button before APosition (1-based; 0 for at the end), or nullptr.
  virtual IQVCommandBarButton *AddButton(const QVButtonProperties &AProperties, int APosition) = 0;
  virtual int ControlCount() const = 0;

protected:
  ~IQVCommandBar() = default;
};

// A window of the client showing one item.
class IQVInspector {
public:
  virtual IQVMailItem *CurrentItem() = 0;

protected:
  ~IQVInspector() = default;
};

// The client's main window: its command bars, current folder and selection.
class IQVExplorer : public IQVEventSource {
public:
  virtual IQVCommandBar *CommandBar(const QString &AName) = 0;
  virtual std::vector<IQVMailItem *> CurrentFolderItems() = 0;
  virtual std::vector<IQVMailItem *> Selection() = 0;

protected:
  ~IQVExplorer() = default;
};

// The control of a ribbon that called back: the window it sits in.
class IQVRibbonControl {
public:
  virtual IQVInspector *Context() = 0;

protected:
  ~IQVRibbonControl() = default;
};

// The application; its events are the context menus of items.
class IQVMailApp : public IQVEventSource {
public:
  virtual IQVExplorer *ActiveExplorer() = 0;

protected:
  ~IQVMailApp() = default;
};
