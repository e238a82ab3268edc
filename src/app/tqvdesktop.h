// The client's place on the Linux desktop, in the user's XDG folders.
//
//   $XDG_DATA_HOME/applications/quivet.desktop     the client's entry; its
//       actions stand for the Send-To shortcut ("-sendto" and the files) and
//       the two jump-list tasks ("win7quivet_newnote", "win7quivet_sync")
//   $XDG_DATA_HOME/icons/hicolor/scalable/apps/quivet.svg   its icon
//   $XDG_DATA_HOME/applications/quivetpad.desktop  the notepad, the handler
//       of text/plain (its presence stands for the "quivetpad.txt" key)
//   $XDG_CONFIG_HOME/mimeapps.list   the notepad first in the open-with list
//       of text/plain and, when the person chooses so in the settings, its
//       default
// The mail client's add-in starts a missing client through the automation
// class "tovik.QVApplication", registered in the user's registry as the
// installation would: Software\Classes\tovik.QVApplication\CLSID names the
// class, and its Software\Classes\CLSID\{...}\LocalServer32 is the client's
// quoted absolute path (the add-in adds "/tray").
// Starting with the session is the autostart entry of the system settings
// (platform/autorun.h), not written here.
//
// The entries are the templates shipped in the resource folder
// (resources/quivet.desktop, quivetpad.desktop, icons/quivet.svg) with each
// Exec program replaced by its absolute, quoted path in the program folder.
// A file whose content would not change is not rewritten; every file is
// written through a temporary name and a rename.
#pragma once

#include <QString>

class TQVDesktop {
public:
  static constexpr const char *ClientEntryName = "quivet.desktop";
  static constexpr const char *NotepadEntryName = "quivetpad.desktop";
  static constexpr const char *TextMimeType = "text/plain";
  static constexpr const char *AutomationProgID = "tovik.QVApplication";
  static constexpr const char *AutomationClsid = "{6CEB3C07-0ECD-4EC8-927B-838E2CA83FFE}";

  // AResourceFolder: where the templates are; AProgramFolder: where quivet
  // and quivetpad are.
  TQVDesktop(QString AResourceFolder, QString AProgramFolder);

  static QString ApplicationsFolder();
  static QString IconFile();
  static QString MimeAppsFile();

  // The client's entry, icon and automation class; false when a template is missing or a file
  // cannot be written.
  bool InstallClientEntry();
  bool IsNotepadTxtAssociationRegistered() const;
  // The notepad's entry, first in the open-with list of text files and,
  // with AAsDefault, their default; false when the notepad is not installed
  // or a file cannot be written.
  bool RegisterNotepadTxtAssociation(bool AAsDefault);
  // Whether the notepad is the default of text files.
  bool IsNotepadTxtDefault() const;
  // Makes the notepad the default of text files, or (false) hands the
  // choice back to the desktop; the open-with list keeps the notepad.
  bool SetNotepadTxtDefault(bool AAsDefault);

private:
  bool InstallEntry(const QString &AName);
  bool RegisterAutomationServer() const;
  QString fResources;
  QString fPrograms;
};
