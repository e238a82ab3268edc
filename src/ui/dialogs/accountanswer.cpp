// The account answer and its origin (see accountanswer.h).
#include "ui/dialogs/accountanswer.h"

#include "base/model/qvbase_userclass.h"
#include "base/settings/tqvbasenet.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

bool IsAccountAnswerAddress(const TQVBaseNet &ANet, const QString &AUrl, const char *APath) {
  const QUrl url(AUrl, QUrl::StrictMode);
  const QUrl site(QStringLiteral("https://") + ANet.quivet_passport_site(), QUrl::StrictMode);
  if (!url.isValid() || !site.isValid() || site.host().isEmpty())
    return false;
  return url.scheme() == QLatin1String("https") && url.userInfo().isEmpty() &&
         url.host().compare(site.host(), Qt::CaseInsensitive) == 0 &&
         url.port(443) == site.port(443) && url.path() == QLatin1String(APath);
}

bool TakeAccountAnswer(TQVBaseUserLogin &ALogin, const QString &AText) {
  // The controller checks the rest; an answer without a token would sign in
  // an account that cannot reach the service.
  const QJsonDocument answer = QJsonDocument::fromJson(AText.trimmed().toUtf8());
  if (!answer.isObject() || answer.object().value(QStringLiteral("token")).toString().isEmpty())
    return false;
  return ALogin.CheckLoginResponseJson(AText);
}
