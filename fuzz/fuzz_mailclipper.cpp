// The mail add-in's clipper: a mail whose subject, body and attachments
// (names and bytes) come from the input is written as an exchange folder.
// Checks: the client's reader reads the file the clipper wrote; every
// attachment it lists lies in the folder with its mail's bytes, and the
// listed and the skipped ones are all the mail's.
#include "fuzzenv.h"

#include "exchange/quivet_mailexchangefile.h"
#include "oladdin/cmailclipper.h"
#include "oladdin/qvmailhost.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <vector>

namespace {

class TAttachment : public IQVMailAttachment {
public:
  TAttachment(QString AName, QByteArray AData) : fName(std::move(AName)), fData(std::move(AData)) {}
  QString FileName() const override { return fName; }
  bool SaveAsFile(const QString &APath) override {
    QFile file(APath);
    return file.open(QIODevice::WriteOnly) && file.write(fData) == fData.size();
  }
  const QByteArray &Data() const { return fData; }

private:
  QString fName;
  QByteArray fData;
};

class TMail : public IQVMailItem {
public:
  bool IsMailItem() const override { return true; }
  QString ConversationTopic() const override { return Topic; }
  QString HTMLBody() const override { return Body; }
  std::vector<IQVMailAttachment *> Attachments() const override {
    std::vector<IQVMailAttachment *> all;
    for (const auto &attachment : Files)
      all.push_back(attachment.get());
    return all;
  }

  QString Topic;
  QString Body;
  std::vector<std::unique_ptr<TAttachment>> Files;
};

// The input's fields, split at NUL bytes: subject, body, then a name and
// the bytes of each attachment.
TMail MailOf(const QByteArray &AInput) {
  const QList<QByteArray> fields = AInput.split('\0');
  TMail mail;
  mail.Topic = QString::fromUtf8(fields.value(0));
  mail.Body = QString::fromUtf8(fields.value(1));
  for (qsizetype i = 2; i + 1 < fields.size() && mail.Files.size() < 8; i += 2)
    mail.Files.push_back(
        std::make_unique<TAttachment>(QString::fromUtf8(fields[i]), fields[i + 1]));
  return mail;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TMail mail = MailOf(qvfuzz::Bytes(data, size));
  CMailClipper clipper(&mail);
  QString error;
  const QString file = clipper.SaveToNewFolder(error);
  if (file.isEmpty())
    return 0;
  const QString folder = QFileInfo(file).absolutePath() + QLatin1Char('/');
  QFile xml(file);
  TMailExchangeData read;
  if (!xml.open(QIODevice::ReadOnly) || !ReadMailExchangeXml(xml.readAll(), read, error))
    qvfuzz::Finding("the client cannot read the clipper's file");
  if (read.Attachments.size() + clipper.SkippedAttachments().size() != qsizetype(mail.Files.size()))
    qvfuzz::Finding("attachments were lost without being skipped");
  for (const QString &name : read.Attachments) {
    QFile saved(folder + name);
    if (name.contains(QLatin1Char('/')) || !saved.open(QIODevice::ReadOnly))
      qvfuzz::Finding("a listed attachment is not in the folder");
    const QByteArray bytes = saved.readAll();
    bool known = false;
    for (const auto &attachment : mail.Files)
      known = known || attachment->Data() == bytes;
    if (!known)
      qvfuzz::Finding("a listed attachment holds bytes of no attachment");
  }
  QDir(folder).removeRecursively();
  return 0;
}
