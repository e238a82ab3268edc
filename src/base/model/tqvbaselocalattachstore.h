// The attachment store base of one account.
//
// Unlike categories and notes, attachments are not all held in memory: a
// caller loads the attachments of one note into a node list and frees them
// again.  Their files are reached only through a file access record that is
// checked out and checked in.  The base answers nothing, nullptr, 0, empty or
// false (SaveAttachToFile: true); NewAttach is left to the concrete store.
// SaveAttachIntoFolder writes through a folder opened once (writefolder.h),
// so a folder the person picked, which others may write, cannot lead the
// saved file elsewhere.
//
// One body does real work: ThreadCreateThumb runs the concrete store's
// CreateThumbForImageAttach on a thread of its own, half a second later (see
// tcreatethumbthread.h), and tells the asking view once the thumbnail is
// there: a view that shows it can only show it then.  The thread works on its own copy of the
// attachment record, so the caller may free its record at once.  The store keeps its thumbnail
// threads (finished ones are reaped at the next request) and Finalize stops and joins them; the
// owner calls Finalize before it deletes the store, because a running thread calls into the
// concrete store.
#pragma once

#include "base/model/tqvbaselocalobjectstore.h"

#include <QString>

#include <functional>

#include <memory>
#include <mutex>
#include <vector>

class QIODevice;
class QObject;
class TSQLite3Database;
class TSQLite3Statement;
class TCreateThumbThread;
class TWriteFolder;

class TQVBaseLocalAttachStore : public TQVBaseLocalObjectStore {
public:
  TQVBaseLocalAttachStore(TQVBaseApp *App, TQVBaseLocalObjectsStore *ALocalObjectsStore);
  ~TQVBaseLocalAttachStore() override;

  // Stops and joins the thumbnail threads.
  void Finalize();

  virtual QString SelectAttachSQL() { return {}; }
  virtual void AttachStatToAttach(PRT_Attach /*Attach*/, TSQLite3Statement & /*AStat*/) {}
  virtual PRT_Attach NewAttach(PRT_Note ANote, TDataChangeMode ADataMode, int32_t ALocalID) = 0;
  virtual void SaveChange(TSQLite3Database * /*ADB*/, PRT_Attach /*Attach*/) {}
  virtual void SaveAttachDownloaded(TSQLite3Database * /*ADB*/, int32_t /*AttachID*/) {}
  virtual void UpdateAttachQuivetRemoteVersion(TSQLite3Database * /*ADB*/, int32_t /*AttachID*/,
                                               const QString & /*AQuivetRemoteVersion*/) {}
  virtual bool SaveAttachToFile(PRT_Attach /*Attach*/, const QString & /*ASaveFileName*/) {
    return true;
  }
  // Saves the attachment as a new file of AFolder under its name, or the
  // next free numbered name; the name taken, or empty when nothing was saved.
  virtual QString SaveAttachIntoFolder(PRT_Attach /*Attach*/, TWriteFolder & /*AFolder*/) {
    return {};
  }
  virtual void SaveChanges(TSQLite3Database * /*ADB*/, PAttachNodeList /*AttachNodeList*/) {}
  virtual QString GetAttachLocalUrl(PRT_Attach /*Attach*/) { return {}; }
  virtual QString GetAttachLocalUrl(int32_t /*AttachID*/) { return {}; }
  virtual QString GetAttachThumbLocalUrl(int32_t /*AttachID*/) { return {}; }
  virtual bool CreateThumbForImageAttach(PRT_Attach /*Attach*/) { return false; }
  // Starts a thread that calls CreateThumbForImageAttach on a copy of Attach
  // after 500 ms, and returns at once; nothing for nullptr.  Once the
  // thumbnail is written, AOnMade runs on the UI thread, unless AContext
  // (an object of the UI thread) is gone by then.
  virtual void ThreadCreateThumb(PRT_Attach Attach, QObject *AContext = nullptr,
                                 std::function<void()> AOnMade = {});
  virtual PAttachFileAccess CheckOutAttachFileAccess(PRT_Attach /*Attach*/) { return nullptr; }
  virtual PAttachFileAccess CheckOutAttachFileAccess(int32_t /*AttachID*/) { return nullptr; }
  virtual void CheckInAttachFileAccess(PAttachFileAccess & /*AttachAccess*/) {}
  virtual QIODevice *OpenAttachReader(PAttachFileAccess /*AttachAccess*/) { return nullptr; }
  virtual QIODevice *OpenAttachWriter(PAttachFileAccess /*AttachAccess*/) { return nullptr; }
  virtual void CloseAttachReader(PAttachFileAccess /*AttachAccess*/) {}
  virtual void CloseAttachWriter(PAttachFileAccess /*AttachAccess*/) {}
  // On ADB when given (a bulk reader keeps one connection), else on a new one.
  virtual void LoadNoteValidAttachs(PRT_Note /*ANote*/, PAttachNodeList /*AttachList*/,
                                    TSQLite3Database * /*ADB*/ = nullptr) {}
  virtual PRT_Attach GetAttachByRemoteID(TSQLite3Database * /*ADB*/, PRT_Note /*ANote*/,
                                         const QString & /*ARemoteID*/) {
    return nullptr;
  }
  virtual PRT_Attach GetAttachByID(TSQLite3Database * /*ADB*/, PRT_Note /*ANote*/,
                                   int32_t /*AID*/) {
    return nullptr;
  }
  virtual void ShellOpenAttach(PRT_Attach /*Attach*/) {}
  // Removes the copies of the note's attachments opened in other programs
  // (the note is gone).
  virtual void RemoveOpenedNoteCopies(int32_t /*NoteID*/) {}
  // The note's row is gone on ADB: its attachments' rows and files go too,
  // nothing else would ever reach them again.
  virtual void RemoveNoteAttachs(TSQLite3Database & /*ADB*/, int32_t /*NoteID*/) {}
  virtual void FreeAttach(PAttachNodeList /*AttachNodeList*/, PRT_Attach & /*Attach*/) {}
  virtual QString TempPath() { return {}; }

private:
  void ReapFinishedThumbThreads();
  void StopThumbThreads();

  std::mutex fThumbThreadsLock;
  std::vector<std::unique_ptr<TCreateThumbThread>> fThumbThreads;
};
