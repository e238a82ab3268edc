// The passport site's answer to a sign-in and to a registration
// (ParseLoginAnswer): the input is read as each.  Checks: an answer signs
// in or fails, never stays pending; one that signs in carries a user id;
// one that fails says why.
#include "fuzzenv.h"

#include "session/tqvuserlogin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (const TLoginAnswerKind kind : {TLoginAnswerKind::SignIn, TLoginAnswerKind::Registration}) {
    const TLoginResult result =
        ParseLoginAnswer(qvfuzz::Bytes(data, size), QStringLiteral("anna@example.org"), kind);
    if (result.Status != loginSuccess && result.Status != loginFail)
      qvfuzz::Finding("an answer neither signs in nor fails");
    if (result.Status == loginSuccess && result.Info.UserID == 0)
      qvfuzz::Finding("an answer signs in without a user id");
    if (result.Status == loginFail && result.Error.Message.isEmpty())
      qvfuzz::Finding("a failed sign-in does not say why");
  }
  return 0;
}
