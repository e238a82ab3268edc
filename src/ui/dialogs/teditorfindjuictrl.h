// The editor's find bar: a small stay-on-top window (TfrmFind) with a
// keyword box that remembers earlier keywords and buttons for the previous
// and the next match, searching the page of one editor core.
//
// Typing starts a fresh search at each change; Enter, the buttons and the
// arrow keys continue it in the wanted direction.  The window may be
// restyled by the theme's "DlgEditorFind" file.
//
// Ownership: the window that shows the bar owns it and closes it before its
// editor core goes (SetEditCore(nullptr) or freeing the bar); the bar never
// outlives the core it names.
#pragma once

#include "ui/formbase/tfrmqvbase.h"
#include "ui/forms/qvuijsonform.h"

#include <QPointer>
#include <QStringList>

class QComboBox;
class TJuiBitmapStateButton;
class TQVEditorCore;

class TEditorFindJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  using TBaseVgJuiFormCtrl::TBaseVgJuiFormCtrl;
  ~TEditorFindJuiCtrl() override;

  bool NeedReload() const { return fNeedReload; }
  void SetNeedReload(bool AValue) { fNeedReload = AValue; }
  TQVEditorCore *EditCore() const { return fEditCore; }
  void SetEditCore(TQVEditorCore *AValue) { fEditCore = AValue; }
  QComboBox *Edit_Keywords() const { return fEdit_Keywords; }
  void SetEdit_Keywords(QComboBox *ABox);

  QString TextToFind() const;
  QStringList HistoryItems() const;
  void SetHistoryItems(const QStringList &AItems);

  void AfterLoadJui() override;
  bool DoButtonClickEvent(const QString &AButtonName) override;
  void RefreshFindResults() { PerformSearch(TextToFind()); }
  void PerformSearch(const QString &) { DoSearch(true); }
  void DoSearch(bool AIsNext);
  // Esc in the window: the editor takes the focus back.
  void FocusEditor();

protected:
  // The editor core's find; a subclass may stand in for the page.
  virtual bool HasEditor() const { return fEditCore != nullptr; }
  virtual void FindText(const QString &AText, bool AIsNext);
  virtual void CloseFind();

private:
  void AddToHistory(const QString &AText);
  bool HandleKey(int AKey);

  QString fLastTextFind;
  bool fNeedReload = false;
  TQVEditorCore *fEditCore = nullptr;
  QPointer<QComboBox> fEdit_Keywords;
};

class TfrmFind : public TfrmBaseVG {
public:
  static constexpr int ClientWidth = 350;
  static constexpr int ClientHeight = 54;

  // The window makes its controller (owned) unless ACtrl gives one; the
  // themes folder, when given, is where "DlgEditorFind" is looked for.
  TfrmFind(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser,
           TEditorFindJuiCtrl *ACtrl = nullptr, const QString &AThemeFile = {});

  TEditorFindJuiCtrl *Ctrl() const { return fCtrl; }
  QComboBox *cmbKeywords() const { return fKeywords; }
  TJuiBitmapStateButton *btnPrevious() const { return fPrevious; }
  TJuiBitmapStateButton *btnNext() const { return fNext; }

  // A bar that is not shown yet is placed first, centred on the screen.
  void ShowForm(QObject *Sender) override;

protected:
  void keyPressEvent(QKeyEvent *AEvent) override;

private:
  TEditorFindJuiCtrl *fCtrl;
  QComboBox *fKeywords;
  TJuiBitmapStateButton *fPrevious;
  TJuiBitmapStateButton *fNext;
};
