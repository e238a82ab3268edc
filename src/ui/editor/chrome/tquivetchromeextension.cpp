/*
 * Answers the native calls of a page's script. Every function that MakeAppObject creates carries
 * this same handler, so Execute tells the calls apart by name alone. It builds the function
 * object, returns a file string for the two file calls, and hands the notifications that reach a
 * view to Notify, which checks the arguments, finds the view and calls it. The returned bool says
 * whether the call counts as handled, not whether it had an effect.
 */
#include "ui/editor/chrome/tquivetchromeextension.h"

#include "ui/editor/chrome/tchrome.h"
#include "ui/editor/chrome/tchromeapp.h"

namespace {

// The functions a page finds on the object from GetQuivetApp. Listing a name only makes it
// callable; what a call does is decided by the comparisons in Execute, which returns false for a
// name it does not match.
const char *const kAppFunctions[] = {"notifyNoteContentLoaded",
                                     "notifyKeysTaken",
                                     "notifyContentChange",
                                     "notifyWordCount",
                                     "notifyNoteContentSave",
                                     "notifyNoteContent",
                                     "notifyWyswygMode",
                                     "notifyDialogShowing",
                                     "notifyCanRedo",
                                     "notifyCanUndo",
                                     "notifyPopupMenu",
                                     "notifyClosePopupMenu",
                                     "notifyMouseUp",
                                     "notifyPasteImagePathReplace",
                                     "addLocalFile",
                                     "getLocalFileDialog"};

bool Is(const QString &name, const char *what) {
  return name.compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
}

// A missing or null argument reads as an empty string, so callers may ask for an index beyond the
// end; notifyKeysTaken then counts 0 keys.
QString Arg(const TCefv8ValueArray &args, int i) {
  // Arguments after the id are taken as their string values.
  return i < args.size() && args[i] ? args[i]->GetStringValue() : QString();
}

} // namespace

QString TQuivetChromeExtension::ExtensionCode() {
  // Each object is created only when absent, so a quivet or quivet.app that already exists keeps
  // its other members.
  return QStringLiteral(
      "var quivet;if (!quivet)  quivet = {};if (!quivet.app)  quivet.app = {};(function() {  "
      "quivet.app.__defineGetter__('app_param', function() {    native function GetAppParam();    "
      "return GetAppParam();  });  quivet.app.obj = function() {    native function "
      "GetQuivetApp();    return GetQuivetApp();  };})();");
}

QString TQuivetChromeExtension::PictureFilter() {
  // Pairs of a label and its patterns, separated by "|", with ";" between the patterns of one
  // pair. The first pair covers all the listed extensions, the later ones a single format each.
  return QStringLiteral(
      "所有图形文件|*.jpg;*.jpeg;*.png;*.gif;*.bmp|JPEG(*.jpg;*jpeg)|*.jpg;*.jpeg|"
      "PNG(*.png)|*.png|BMP(*.bmp)|*.bmp|GIF(*.gif)|*.gif");
}

CefRef<ICefv8Value> TQuivetChromeExtension::MakeAppObject() {
  auto obj = ICefv8Value::CreateObject(nullptr);
  CefRef<ICefv8Handler> self(this);
  for (const char *name : kAppFunctions) {
    const QString n = QLatin1String(name);
    // The function's own name equals its key, so the name Execute receives is the one the page
    // called.
    obj->SetValueByKey(n, ICefv8Value::CreateFunction(n, self), V8_PROPERTY_ATTRIBUTE_NONE);
  }
  return obj;
}

bool TQuivetChromeExtension::Execute(const QString &name, const CefRef<ICefv8Value> &,
                                     const TCefv8ValueArray &arguments, CefRef<ICefv8Value> &retval,
                                     QString &) {
  if (Is(name, "GetQuivetApp")) {
    retval = MakeAppObject();
    return true;
  }
  if (Is(name, "addLocalFile")) {
    QString url;
    if (arguments.size() == 2 && arguments[0] && arguments[0]->IsString())
      if (TChrome_Editor *view = fApp->GetChromeEditor(arguments[0]->GetStringValue()))
        url = view->addLocalFile(Arg(arguments, 1), true);
    // A value already in retval is kept. Otherwise the page gets a string, which stays empty when
    // the arguments do not fit or no view has that id.
    if (!retval)
      retval = ICefv8Value::CreateString(url);
    return true;
  }
  // Unlike addLocalFile, this call has no fixed argument count: one string naming a view is
  // enough, and further arguments are ignored.
  if (Is(name, "getLocalFileDialog")) {
    // An editor page names its view, whose owner learns what the user chose.
    TChrome_Editor *view = !arguments.isEmpty() && arguments[0] && arguments[0]->IsString()
                               ? fApp->GetChromeEditor(arguments[0]->GetStringValue())
                               : nullptr;
    QString file;
    // Once a view is found its answer stands, even an empty one, and the host's dialog is not
    // tried. With neither a view nor OpenFileDialog set, the result is an empty string.
    if (view)
      file = view->getLocalFileDialog(PictureFilter());
    else if (fApp->OpenFileDialog)
      file = fApp->OpenFileDialog(PictureFilter());
    if (!retval)
      retval = ICefv8Value::CreateString(file);
    return true;
  }
  // Notify gets the spelling from this list rather than the page's, because its own comparisons
  // are case-sensitive while Is ignores case.
  for (const char *n : {"notifyNoteContentLoaded", "notifyKeysTaken", "notifyContentChange",
                        "notifyNoteContentSave", "notifyNoteContent", "notifyPasteImagePathReplace",
                        "notifyMouseUp", "notifyClosePopupMenu", "notifyPopupMenu"})
    if (Is(name, n))
      return Notify(QLatin1String(n), arguments);
  // Accepted without looking at the arguments or a view; without this loop they would end as
  // unhandled calls.
  for (const char *n : {"notifyCanRedo", "notifyCanUndo", "notifyWyswygMode", "notifyWordCount"})
    if (Is(name, n))
      return true;
  return false;
}

bool TQuivetChromeExtension::Notify(const QString &name, const TCefv8ValueArray &args) {
  const bool contentChange = name == QLatin1String("notifyContentChange");
  // Two arguments where a value follows the id, one otherwise: notifyKeysTaken with an id and "3"
  // passes, while notifyMouseUp with two arguments is ignored.
  const int expected = name == QLatin1String("notifyNoteContentSave") ||
                               name == QLatin1String("notifyNoteContent") ||
                               name == QLatin1String("notifyKeysTaken") ||
                               name == QLatin1String("notifyPopupMenu")
                           ? 2
                           : 1;
  // notifyContentChange accepts extra arguments and ignores them. Either way a passing count means
  // at least one argument, which the args[0] test below relies on.
  const bool countOk = contentChange ? args.size() >= 1 : args.size() == expected;
  if (!countOk || !args[0] || !args[0]->IsString())
    return true;
  TChrome_Editor *view = fApp->GetChromeEditor(args[0]->GetStringValue());
  if (!view)
    return true;
  // Exceptions from the view stop here instead of passing up into the engine.
  try {
    // The last branch of this chain has no test, because Execute passes on only the nine names it
    // lists. A name added there needs its own branch here, or it would call
    // notifyPasteImagePathReplace.
    if (name == QLatin1String("notifyNoteContentLoaded"))
      view->notifyNoteContentLoaded();
    else if (name == QLatin1String("notifyKeysTaken"))
      view->KeysTakenByPage(Arg(args, 1).toInt());
    else if (contentChange)
      view->NotifyEditContentChange();
    else if (name == QLatin1String("notifyNoteContentSave"))
      view->NotifyEditContentSave(Arg(args, 1));
    else if (name == QLatin1String("notifyNoteContent"))
      view->notifyNoteContent(Arg(args, 1));
    else if (name == QLatin1String("notifyPopupMenu"))
      view->notifyPopupMenu(Arg(args, 1));
    else if (name == QLatin1String("notifyClosePopupMenu"))
      view->notifyClosePopupMenu();
    else if (name == QLatin1String("notifyMouseUp"))
      view->notifyMouseUp();
    else
      view->notifyPasteImagePathReplace();
  } catch (...) {
    // A failure while loading or tracking changes ends the call unhandled.
    return !(name == QLatin1String("notifyNoteContentLoaded") || contentChange);
  }
  return true;
}
