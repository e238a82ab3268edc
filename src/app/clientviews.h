// The desktop's services for the views the client makes: the file and
// folder pickers, the editor's context menu, the clipboard, links opened in
// the desktop's browser, printing through the system browser control and
// the hot-key check of the settings.
//
// The views hold these as callbacks (their tests give their own); the
// client's assembly hands every view it makes the ones here, at the moment
// the view is made, so no view of the running client finds one empty.
#pragma once

#include <QString>
#include <QStringList>

class TAppSettingJuiCtrl;
class TNoteHotKeyMgr;
class TQVDesktop;
class TQVUIEditor;
class TQVUIMain;

// "Description|*.a;*.b|..." as the pickers' name filters
// ("Description (*.a *.b)"); a text without "|" stays one filter.
QStringList PickerNameFilters(const QString &AFilter);

// The main window's models: import and export pickers (the save picker of a
// single note's export included), links and the clipboard of the category
// tree and the note list.
void ConnectMainModel(TQVUIMain &AModel);
// An editor: its context menu at the pointer, pickers, clipboard, links and
// the print preview.
void ConnectEditor(TQVUIEditor &AEditor);
// The settings: the data folder picker, the hot-key check against the keys
// other programs hold (AHotKeys: the client's own manager) and the notepad
// as the default program of text files (ADesktop: the client's entries).
void ConnectSettings(TAppSettingJuiCtrl &ACtrl, TNoteHotKeyMgr *AHotKeys,
                     const TQVDesktop &ADesktop);
