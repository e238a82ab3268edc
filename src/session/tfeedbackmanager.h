// The feedback manager: keeps a copy of every feedback the user sends in a
// local ini file and uploads it to the service's feedback site.
//
// Local file: the data root + "AppData/tovikfeedback.txt".  [FeedBack]
// count; per entry n (from 1) [FeedBack<n>] content (CR as "#13", LF as
// "#10"), qq, mail, uid, nick, day, succ (0 saved, 1 upload confirmed).
//
// Upload: POST to the main site's /feedback/post, multipart with one part
// "data" (text/plain; charset=utf-8) holding the JSON record.
//
// Ideas a reader needs:
//   1. StartUpload never blocks its caller: the POST runs on an upload
//      thread of its own, which the manager owns and joins.  Uploadings
//      counts the uploads in flight.
//   2. An upload counts as confirmed only when the reply is a JSON object
//      whose "result" is 1; then the entry's "succ" becomes 1.  That write
//      runs on the UI thread, where every other write of the file runs.
//   3. The record is copied when the upload starts; the dialog may reuse it
//      at once.
#pragma once

#include "base/bases/tqvbaseappfeedbackmgr.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class TQVBaseThread;

enum TFeedbackStatus : uint8_t { UnHandle, Waiting, Handling, Completed, Closed };

struct TFeedbackInfo {
  int32_t fID = 0;
  QString fDesc;
  QString fBrowser;
  QString fEmail;
  QString fOs;
  QString fQQ;
  QString fUserID;
  QString fNickName;
  QString fVerion;
  QString fProduct;
  int32_t fSucc = 0;
  uint8_t fFeedbackType = 0;
  TFeedbackStatus fFeedbackStatus = UnHandle;
};
using PFeedbackInfo = TFeedbackInfo *;

// The JSON record of an upload.
QJsonObject FeedbackUploadJson(const TFeedbackInfo &AInfo);
// True when a reply confirms the upload.
bool IsFeedbackReplySuccess(const QByteArray &AReply);

class TFeedbackManager : public TQVBaseAppFeedBackMgr {
public:
  explicit TFeedbackManager(TQVBaseApp *App);
  ~TFeedbackManager() override;

  PFeedbackInfo GetFeedbackInfo() { return &fFeedbackInfo; }
  int32_t Uploadings() const { return fUploadings.load(); }

  void GetBaseInfo();
  int32_t SaveFeedbackInfo();
  QString GetQVV5FeedBackFilename() const;
  void StartUpload();
  // The UI step of a confirmed upload.
  void MarkUploaded(int32_t AID);

private:
  class TUploadThread;
  void FillUserFields();

  TFeedbackInfo fFeedbackInfo;
  std::atomic<int32_t> fUploadings{0};
  std::vector<std::unique_ptr<TQVBaseThread>> fThreads;
};
