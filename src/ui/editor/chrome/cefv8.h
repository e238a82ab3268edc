// The V8 binding: script values, contexts, exceptions and native handlers.
//
// A page's script engine lives in another process here, so a value is a
// copy held on the client's side: undefined, null, a Boolean, a 32-bit
// integer, an unsigned one, a double, a date, a string, an array, an object
// (keys in insertion order, with accessors) or a function.  A function the
// client makes carries its native handler; calling it (from the page through
// the backend's bridge, or from the client with ExecuteFunction) runs the
// handler's Execute on the UI thread.  A backend carries values across with
// the tagged JSON form of CefV8ToJson / CefV8FromJson: every value keeps its
// type, strings keep embedded NUL and characters outside the BMP, and a
// function travels as its name and a number the backend maps to its handler.
//
// Values are used on the UI thread only and are never handed to another
// thread.  An object that contains itself is not freed (no cycle collector);
// the client builds no such object.
#pragma once

#include "base/model/qvbase_classtype.h"
#include "ui/editor/chrome/cefobjects.h"

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class ICefv8Value;
using TCefv8ValueArray = QList<CefRef<ICefv8Value>>;

class ICefV8Exception : public ICefBase {
public:
  explicit ICefV8Exception(const QString &message, int line = 0) : fMessage(message), fLine(line) {}
  QString GetMessage() const { return fMessage; }
  QString GetSourceLine() const { return {}; }
  QString GetScriptResourceName() const { return {}; }
  int GetLineNumber() const { return fLine; }
  int GetStartPosition() const { return 0; }
  int GetEndPosition() const { return 0; }
  int GetStartColumn() const { return 0; }
  int GetEndColumn() const { return 0; }

private:
  QString fMessage;
  int fLine;
};
using TCefV8ExceptionRef = ICefV8Exception;

// A native function's handler.  retval starts nil and exception empty; a
// non-empty exception is thrown in the page.
class ICefv8Handler : public ICefBase {
public:
  virtual bool Execute(const QString &name, const CefRef<ICefv8Value> &object,
                       const TCefv8ValueArray &arguments, CefRef<ICefv8Value> &retval,
                       QString &exception) {
    (void)name, (void)object, (void)arguments, (void)retval, (void)exception;
    return false;
  }
};
using TCefv8HandlerOwn = ICefv8Handler;
using TCefv8HandlerRef = ICefv8Handler;

// Runs handler->Execute for the browser; an exception thrown inside answers
// false and leaves retval nil and exception empty.
bool CefCallV8Handler(const CefRef<ICefv8Handler> &handler, const QString &name,
                      const CefRef<ICefv8Value> &object, const TCefv8ValueArray &arguments,
                      CefRef<ICefv8Value> &retval, QString &exception);

class ICefV8Accessor : public ICefBase {
public:
  virtual bool Get(const QString &name, const CefRef<ICefv8Value> &object,
                   CefRef<ICefv8Value> &retval, QString &exception) {
    (void)name, (void)object, (void)retval, (void)exception;
    return false;
  }
  virtual bool Set(const QString &name, const CefRef<ICefv8Value> &object,
                   const CefRef<ICefv8Value> &value, QString &exception) {
    (void)name, (void)object, (void)value, (void)exception;
    return false;
  }
};

enum TCefV8PropertyAttribute : int {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 2,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 4
};
enum TCefV8AccessControl : int { V8_ACCESS_CONTROL_DEFAULT = 0 };

class ICefv8Context;

class ICefv8Value : public ICefBase {
public:
  enum Kind { Undefined, Null, Bool, Int, UInt, Double, Date, String, Object, Array, Function };

  // The class functions of the library.
  static CefRef<ICefv8Value> CreateUndefined();
  static CefRef<ICefv8Value> CreateNull();
  static CefRef<ICefv8Value> CreateBool(bool value);
  static CefRef<ICefv8Value> CreateInt(int32_t value);
  static CefRef<ICefv8Value> CreateUInt(uint32_t value);
  static CefRef<ICefv8Value> CreateDouble(double value);
  static CefRef<ICefv8Value> CreateDate(TDateTime value);
  static CefRef<ICefv8Value> CreateString(const QString &str);
  static CefRef<ICefv8Value> CreateObject(const CefRef<ICefV8Accessor> &accessor);
  static CefRef<ICefv8Value> CreateArray(int length = 0);
  static CefRef<ICefv8Value> CreateFunction(const QString &name,
                                            const CefRef<ICefv8Handler> &handler);

  bool IsValid() const { return true; }
  bool IsUndefined() const { return fKind == Undefined; }
  bool IsNull() const { return fKind == Null; }
  bool IsBool() const { return fKind == Bool; }
  bool IsInt() const { return fKind == Int; }
  bool IsUInt() const { return fKind == UInt || (fKind == Int && fInt >= 0); }
  bool IsDouble() const { return fKind == Double; }
  bool IsDate() const { return fKind == Date; }
  bool IsString() const { return fKind == String; }
  bool IsObject() const { return fKind == Object || fKind == Array || fKind == Function; }
  bool IsArray() const { return fKind == Array; }
  bool IsFunction() const { return fKind == Function; }
  bool IsSame(const CefRef<ICefv8Value> &that) const { return that.get() == this; }
  bool GetBoolValue() const { return fKind == Bool && fBool; }
  int32_t GetIntValue() const;
  uint32_t GetUIntValue() const;
  double GetDoubleValue() const;
  TDateTime GetDateValue() const { return fKind == Date ? fDouble : 0; }
  QString GetStringValue() const { return fKind == String ? fString : QString(); }
  bool IsUserCreated() const { return fUserCreated; }
  bool HasException() const { return bool(fException); }
  CefRef<ICefV8Exception> GetException() const { return fException; }
  bool ClearException();
  bool WillRethrowExceptions() const { return fRethrow; }
  bool SetRethrowExceptions(bool rethrow);
  bool HasValueByKey(const QString &key) const { return IndexOfKey(key) >= 0; }
  bool HasValueByIndex(int index) const;
  bool DeleteValueByKey(const QString &key);
  bool DeleteValueByIndex(int index);
  // Nil when the key is missing (an accessor answers for its key).
  CefRef<ICefv8Value> GetValueByKey(const QString &key);
  CefRef<ICefv8Value> GetValueByIndex(int index) const;
  bool SetValueByKey(const QString &key, const CefRef<ICefv8Value> &value, int attribute);
  bool SetValueByIndex(int index, const CefRef<ICefv8Value> &value);
  bool SetValueByAccessor(const QString &key, int settings, int attribute);
  // Appends the keys (arrays: the indexes); returns true for objects.
  bool GetKeys(QStringList &keys) const;
  bool SetUserData(const CefRef<ICefBase> &data);
  CefRef<ICefBase> GetUserData() const { return fUserData; }
  int GetExternallyAllocatedMemory() const { return fExternal; }
  int AdjustExternallyAllocatedMemory(int changeInBytes) { return fExternal += changeInBytes; }
  int GetArrayLength() const { return fKind == Array ? int(fArray.size()) : 0; }
  QString GetFunctionName() const { return fKind == Function ? fString : QString(); }
  CefRef<ICefv8Handler> GetFunctionHandler() const { return fHandler; }
  // Calls a native function; nil when it is not one, is not handled or
  // threw (the exception is then kept: HasException).
  CefRef<ICefv8Value> ExecuteFunction(const CefRef<ICefv8Value> &object,
                                      const TCefv8ValueArray &arguments);
  CefRef<ICefv8Value> ExecuteFunctionWithContext(const CefRef<ICefv8Context> &context,
                                                 const CefRef<ICefv8Value> &object,
                                                 const TCefv8ValueArray &arguments);

  Kind GetKind() const { return fKind; }

private:
  explicit ICefv8Value(Kind kind) : fKind(kind) {}
  int IndexOfKey(const QString &key) const;

  struct Property {
    QString key;
    CefRef<ICefv8Value> value;
    int attribute = 0;
    bool accessor = false;
  };

  Kind fKind;
  bool fBool = false;
  int64_t fInt = 0;
  double fDouble = 0;
  QString fString; // the string, or the function's name
  QList<Property> fProps;
  TCefv8ValueArray fArray;
  CefRef<ICefV8Accessor> fAccessor;
  CefRef<ICefv8Handler> fHandler;
  CefRef<ICefBase> fUserData;
  CefRef<ICefV8Exception> fException;
  bool fRethrow = false;
  bool fUserCreated = true;
  int fExternal = 0;
};
using TCefv8ValueRef = ICefv8Value;

class ICefv8Context : public ICefBase {
public:
  using EvalProc = std::function<bool(const QString &code, CefRef<ICefv8Value> &retval,
                                      CefRef<ICefV8Exception> &exception)>;
  ICefv8Context(CefRef<ICefBrowser> browser, CefRef<ICefFrame> frame, EvalProc eval = {});
  bool IsValid() const { return bool(fFrame); }
  CefRef<ICefBrowser> GetBrowser() const { return fBrowser; }
  CefRef<ICefFrame> GetFrame() const { return fFrame; }
  CefRef<ICefv8Value> GetGlobal() const { return fGlobal; }
  bool Enter();
  bool Exit();
  bool IsSame(const CefRef<ICefv8Context> &that) const { return that.get() == this; }
  // retval and exception are cleared first.  Without an engine behind the
  // context the call fails with an exception saying so.
  bool Eval(const QString &code, CefRef<ICefv8Value> &retval, CefRef<ICefV8Exception> &exception);

private:
  CefRef<ICefBrowser> fBrowser;
  CefRef<ICefFrame> fFrame;
  CefRef<ICefv8Value> fGlobal;
  EvalProc fEval;
  int fEntered = 0;
};
using TCefv8ContextRef = ICefv8Context;

class ICefV8ContextHandler : public ICefBase {
public:
  virtual void OnContextCreated(const CefRef<ICefBrowser> &browser, const CefRef<ICefFrame> &frame,
                                const CefRef<ICefv8Context> &context) {
    (void)browser, (void)frame, (void)context;
  }
  virtual void OnContextReleased(const CefRef<ICefBrowser> &browser, const CefRef<ICefFrame> &frame,
                                 const CefRef<ICefv8Context> &context) {
    (void)browser, (void)frame, (void)context;
  }
};
using TCefV8ContextHandlerOwn = ICefV8ContextHandler;

// The tagged JSON form.  registerFunction gives a function value its number
// (the backend keeps the map); it may be empty, then functions travel with
// number 0.  A malformed form gives nil.
using TCefV8FunctionRegistrar = std::function<int(const CefRef<ICefv8Value> &function)>;
QJsonValue CefV8ToJson(const CefRef<ICefv8Value> &value,
                       const TCefV8FunctionRegistrar &registerFunction = {});
// Functions coming back (from the page) are plain function values without a
// handler: the client cannot call into the page through them.
CefRef<ICefv8Value> CefV8FromJson(const QJsonValue &json);

// The native functions an extension's code declares ("native function
// Name();"), in order of appearance.
QStringList CefExtensionNativeFunctions(const QString &code);
