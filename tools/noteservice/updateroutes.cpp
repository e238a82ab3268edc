// The update service: one offered version, set through the control
// interface, answered as the client's update check expects it.
//
//   GET  /ClientUpdate.ashx?...   the answer XML (NeedUpdate "false" until
//                                 an offer is set)
//   GET  /update/package          the offered package's bytes; 404 without
//   GET  /update/redirect         302 to /update/package
//   POST /control/update          (control port) sets the offer:
//        {"version", "note", "package": base64, "signature": base64,
//         "fileUrl"?, "fileSize"?, "fileSha256"?}
//        fileUrl defaults to /update/package on this service; size and
//        digest default to the package's own, so a test can announce
//        wrong ones.  The service never signs: the caller brings the
//        signature, as a release process would.
#include "noteservice.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QXmlStreamWriter>

#include <httplib.h>

namespace noteservice {

namespace {

QByteArray offerXml(const UpdateOffer::Offer &offer, const QString &baseUrl) {
  QByteArray xml;
  QXmlStreamWriter w(&xml);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("Update"));
  w.writeAttribute(QStringLiteral("NeedUpdate"),
                   offer.version.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
  if (!offer.version.isEmpty()) {
    const auto child = [&w](const char *name, const QString &value) {
      w.writeStartElement(QLatin1String(name));
      w.writeAttribute(QStringLiteral("value"), value);
      w.writeEndElement();
    };
    child("CurrentVersion", offer.version);
    child("FileUrl",
          offer.fileUrl.isEmpty() ? baseUrl + QStringLiteral("/update/package") : offer.fileUrl);
    child("Note", offer.note);
    child("FileSize", QString::number(offer.fileSize));
    child("FileSha256", offer.fileSha256);
    child("Signature", offer.signature);
  }
  w.writeEndElement();
  w.writeEndDocument();
  return xml;
}

} // namespace

void UpdateOffer::set(const QJsonObject &in) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_offer.version = in.value(u"version").toString();
  m_offer.note = in.value(u"note").toString();
  m_offer.signature = in.value(u"signature").toString();
  m_offer.fileUrl = in.value(u"fileUrl").toString();
  m_offer.package = QByteArray::fromBase64(in.value(u"package").toString().toLatin1());
  m_offer.fileSize = in.value(u"fileSize").toInteger(m_offer.package.size());
  m_offer.fileSha256 =
      in.value(u"fileSha256")
          .toString(QString::fromLatin1(
              QCryptographicHash::hash(m_offer.package, QCryptographicHash::Sha256).toHex()));
}

UpdateOffer::Offer UpdateOffer::get() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_offer;
}

void installUpdateRoutes(httplib::Server &s, NoteService &svc) {
  s.Get("/ClientUpdate.ashx", [&svc](const httplib::Request &, httplib::Response &res) {
    const QByteArray xml = offerXml(svc.update().get(), svc.baseUrl());
    res.set_content(xml.constData(), size_t(xml.size()), "text/xml; charset=utf-8");
  });
  s.Get("/update/package", [&svc](const httplib::Request &, httplib::Response &res) {
    const UpdateOffer::Offer offer = svc.update().get();
    if (offer.package.isEmpty()) {
      res.status = 404;
      return;
    }
    res.set_content(offer.package.constData(), size_t(offer.package.size()),
                    "application/octet-stream");
  });
  s.Get("/update/redirect", [&svc](const httplib::Request &, httplib::Response &res) {
    res.set_redirect((svc.baseUrl() + QStringLiteral("/update/package")).toStdString(), 302);
  });
}

void installUpdateControl(httplib::Server &s, NoteService &svc) {
  s.Post("/control/update", [&svc](const httplib::Request &req, httplib::Response &res) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
    if (!doc.isObject()) {
      res.status = 400;
      return;
    }
    svc.update().set(doc.object());
    res.set_content("{}", "application/json; charset=utf-8");
  });
}

} // namespace noteservice
