// A local HTTP server for the browser suites: it answers every request with
// one fixed reply and keeps each request's head, so a test can see which
// headers the engine sent where.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

namespace qvtest {

class HeadRecorder : public QTcpServer {
public:
  // AStatus and AHeaders (each line ended by CRLF) make another answer,
  // such as a redirect.
  HeadRecorder(const QByteArray &AContentType, const QByteArray &ABody,
               const QByteArray &AStatus = "200 OK", const QByteArray &AHeaders = {}) {
    const QByteArray reply = "HTTP/1.1 " + AStatus + "\r\n" + AHeaders + "Content-Type: " +
                             AContentType +
                             "\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n"
                             "Content-Length: " +
                             QByteArray::number(ABody.size()) + "\r\n\r\n" + ABody;
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this, reply] {
      while (QTcpSocket *s = nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s, reply] {
          QByteArray &head = fPending[s];
          head += s->readAll();
          if (!head.contains("\r\n\r\n"))
            return;
          Heads << head;
          s->write(reply);
          s->disconnectFromHost();
          fPending.remove(s);
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QList<QByteArray> Heads;

private:
  QMap<QTcpSocket *, QByteArray> fPending;
};

} // namespace qvtest
