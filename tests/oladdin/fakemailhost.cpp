/*
 * Plays the mail client around the add-in: it looks the library up in the registry, loads it,
 * connects the add-in object and passes events to the sinks the add-in has advised. Items, menus
 * and windows belong to the host, and the raw pointers it hands out stay valid until it is
 * destroyed. LoadAndConnect must have succeeded before a ribbon button is pressed.
 */
#include "fakemailhost.h"

#include "platform/registry.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

bool FakeAttachment::SaveAsFile(const QString &APath) {
  QFile file(APath);
  // FailSave is tested first, so a failing attachment leaves no file behind. A short write counts
  // as a failure too.
  return !FailSave && file.open(QIODevice::WriteOnly) && file.write(Bytes) == Bytes.size();
}

std::vector<IQVMailAttachment *> FakeMailItem::Attachments() const {
  std::vector<IQVMailAttachment *> all;
  for (const auto &file : Files)
    all.push_back(file.get());
  return all;
}

// Cookies start at 1 and are not reused. A sink advised twice gets two cookies and hears each
// event twice.
int FakeSource::Advise(IQVMailAddInEvents *AEvents) {
  fSinks[fNext] = AEvents;
  return fNext++;
}

// Gives a copy, so a sink may advise or unadvise while an event is being delivered without
// upsetting the caller's loop.
std::vector<IQVMailAddInEvents *> FakeSource::Sinks() const {
  std::vector<IQVMailAddInEvents *> all;
  for (const auto &[cookie, sink] : fSinks)
    all.push_back(sink);
  return all;
}

IQVCommandBarButton *FakeCommandBar::AddButton(const QVButtonProperties &AProperties,
                                               int APosition) {
  // With two other controls and no button yet, positions 0 to 3 are accepted. The position is only
  // checked; the button goes to the end of the list.
  if (APosition < 0 || APosition > ControlCount() + 1 || AProperties.Face.isNull())
    return nullptr;
  Buttons.push_back(std::make_unique<FakeButton>(AProperties));
  return Buttons.back().get();
}

IQVCommandBar *FakeExplorer::CommandBar(const QString &AName) {
  return AName == QLatin1String("Standard") ? &Standard : nullptr;
}

std::vector<IQVMailItem *> FakeExplorer::CurrentFolderItems() {
  return {Folder.begin(), Folder.end()};
}

std::vector<IQVMailItem *> FakeExplorer::Selection() {
  return {Chosen.begin(), Chosen.end()};
}

FakeMailHost::~FakeMailHost() {
  // The add-in's code lives in the library, so its object must be released before dlclose.
  Disconnect();
  if (fLibrary)
    dlclose(fLibrary);
}

namespace {

// Only a library that nobody but its owner (this user or root) can replace.
bool IsTrustedLibrary(const QString &APath) {
  struct stat st {};
  // stat follows links, so the owner and mode are those of the file that gets loaded. Mode 0755
  // passes; 0775 fails on the group's write bit.
  return QFileInfo(APath).isAbsolute() && ::stat(QFile::encodeName(APath).constData(), &st) == 0 &&
         S_ISREG(st.st_mode) && (st.st_uid == ::getuid() || st.st_uid == 0) &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool FakeMailHost::LoadAndConnect() {
  qvplatform::Registry registry;
  const QString addin = kMailClientAddinsKey + kQuivetOLAddinProgID;
  if (registry.read(addin, QStringLiteral("LoadBehavior")) != QStringLiteral("3")) {
    fError = QStringLiteral("add-in not registered to load at start");
    return false;
  }
  // Two lookups lead to the library: the ProgID gives the class id, and the class id gives the
  // path. If the first finds nothing, path stays empty and the check below stops the load.
  const auto clsid =
      registry.read(kClassesKey + kQuivetOLAddinProgID + QStringLiteral("\\CLSID"), kDefaultValue);
  const auto path = clsid ? registry.read(kClassesKey + QStringLiteral("CLSID\\") + *clsid +
                                              QStringLiteral("\\InprocServer32"),
                                          kDefaultValue)
                          : std::nullopt;
  if (!path || !IsTrustedLibrary(*path)) {
    fError = QStringLiteral("no trusted library registered");
    return false;
  }
  fLibrary = dlopen(QFile::encodeName(*path).constData(), RTLD_NOW | RTLD_LOCAL);
  // A failed dlopen leaves this null, so it ends in the same error as a missing export.
  auto getClassObject =
      fLibrary
          ? reinterpret_cast<decltype(&DllGetClassObject)>(dlsym(fLibrary, "DllGetClassObject"))
          : nullptr;
  // clsid holds a value here, because path could not have been read without it.
  const QVGUID classID = QVGUID::FromString(*clsid);
  IQVClassFactory *factory = nullptr;
  if (!getClassObject ||
      getClassObject(&classID, &IID_IQVClassFactory, reinterpret_cast<void **>(&factory)) !=
          QV_S_OK ||
      factory->CreateInstance(IID_IConnect, reinterpret_cast<void **>(&fAddIn)) != QV_S_OK) {
    fError = QStringLiteral("the add-in object could not be made");
    return false;
  }
  factory->Release();
  return fAddIn->OnConnection(this) == QV_S_OK;
}

void FakeMailHost::Disconnect() {
  if (!fAddIn)
    return;
  // The add-in must hear of the disconnection while its object is still alive. Clearing the
  // pointer afterwards lets the destructor call this again after a test has done so.
  fAddIn->OnDisconnection();
  fAddIn->Release();
  fAddIn = nullptr;
}

FakeMailItem *FakeMailHost::NewItem(const QString &ATopic, const QString &AHtml, bool AMail) {
  auto item = std::make_unique<FakeMailItem>();
  item->Topic = ATopic;
  item->Html = AHtml;
  item->Mail = AMail;
  fItems.push_back(std::move(item));
  return fItems.back().get();
}

void FakeMailHost::SwitchFolder(const std::vector<FakeMailItem *> &AItems) {
  // Set before the event, so a sink that asks for the current folder's items sees the new ones.
  Explorer.Folder = AItems;
  for (IQVMailAddInEvents *sink : Explorer.Events.Sinks())
    sink->OnFolderSwitch();
}

FakeCommandBar *FakeMailHost::ShowContextMenu() {
  fMenus.push_back(std::make_unique<FakeCommandBar>());
  // Set before the sinks run, because an add-in may take its button's position from ControlCount.
  fMenus.back()->OtherControls = 2;
  const std::vector<IQVMailItem *> selection = Explorer.Selection();
  for (IQVMailAddInEvents *sink : AppEvents.Sinks())
    sink->OnItemContextMenuDisplay(fMenus.back().get(), selection);
  return fMenus.back().get();
}

std::vector<FakeButton *> FakeMailHost::AllButtons() {
  std::vector<FakeButton *> all;
  for (auto &button : Explorer.Standard.Buttons)
    all.push_back(button.get());
  for (auto &menu : fMenus)
    for (auto &button : menu->Buttons)
      all.push_back(button.get());
  return all;
}

void FakeMailHost::Click(FakeButton *AButton) {
  for (FakeButton *button : AllButtons()) {
    // Buttons match by tag, not by address, so a sink on an earlier menu's button also hears a
    // click on a newer button with the same tag. It is given the button that was clicked.
    if (button->Properties.Tag != AButton->Properties.Tag)
      continue;
    for (IQVMailAddInEvents *sink : button->Clicks.Sinks())
      sink->OnButtonClick(AButton);
  }
}

FakeInspector *FakeMailHost::OpenInspector(FakeMailItem *AItem) {
  fInspectors.push_back(std::make_unique<FakeInspector>());
  fInspectors.back()->Item = AItem;
  return fInspectors.back().get();
}

QVHRESULT FakeMailHost::PressRibbonButton(FakeInspector *AInspector) {
  return fAddIn->OnAddButton(AInspector);
}

FakeButton *FakeMailHost::ToolbarButton() {
  return Explorer.Standard.Buttons.empty() ? nullptr : Explorer.Standard.Buttons.front().get();
}

// Buttons on context menus are not counted.
int FakeMailHost::SinkCount() const {
  int count = int(AppEvents.Sinks().size() + Explorer.Events.Sinks().size());
  for (const auto &button : Explorer.Standard.Buttons)
    count += int(button->Clicks.Sinks().size());
  return count;
}
