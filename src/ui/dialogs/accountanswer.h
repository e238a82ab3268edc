// The account answer: the JSON object the account site shows as a page once
// a person has signed in or registered in one of the sign-in browsers
// (WeChat tab, other services, registration), and the one test of where
// such a page may come from.
//
// A sign-in browser can be led anywhere by the pages it shows, so a page's
// text is an account answer only when the page is:
//   1. the browser's main frame (any page may hold frames of other sites);
//   2. fetched over https from the configured passport site: scheme, host
//      and port compared whole, never as parts of the address text;
//   3. on the path of the answer the dialog waits for, compared whole.
// Anything else is ignored, as a page that is no answer is: the person goes
// on in the page.  An answer signs in only when it is a JSON object without
// "errorCode", with a numeric "userId" other than 0 and a token; the
// sign-in controller then holds the account (CheckLoginResponseJson) and
// the caller posts QuivetAppCmd_LoginDone.
#pragma once

#include <QString>

class TQVBaseNet;
class TQVBaseUserLogin;

// Paths on which the account site shows an answer.
inline constexpr const char *AccountAnswerLoginPath = "/service/authenticate";
inline constexpr const char *AccountAnswerRegisterPath = "/service/reg";

// True when AUrl is https on the passport site of ANet with exactly APath.
bool IsAccountAnswerAddress(const TQVBaseNet &ANet, const QString &AUrl, const char *APath);

// Hands the answer text to the sign-in controller; true when it accepted it
// (the controller then holds the account and the status loginSuccess).
bool TakeAccountAnswer(TQVBaseUserLogin &ALogin, const QString &AText);
