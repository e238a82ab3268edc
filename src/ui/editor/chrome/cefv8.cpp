/*
 * Models script values as C++ objects and converts them to and from tagged JSON. A value has a
 * kind and a payload; arrays and objects refer to further values, while functions and accessor
 * properties call client handlers. Exception text from a function call or a property read is kept
 * on the value that was called or read. The context counts entries and passes code to the
 * evaluation procedure it was given. A separate scan finds the native functions that extension
 * source declares.
 */
#include "ui/editor/chrome/cefv8.h"

#include "base/model/qvbase_datetime.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtGlobal>

#include <cmath>
#include <exception>
#include <limits>

bool CefCallV8Handler(const CefRef<ICefv8Handler> &handler, const QString &name,
                      const CefRef<ICefv8Value> &object, const TCefv8ValueArray &arguments,
                      CefRef<ICefv8Value> &retval, QString &exception) {
  retval.reset();
  exception.clear();
  if (!handler)
    return false;
  try {
    // The handler fills locals, so one that throws halfway leaves both outputs empty. Exception
    // text is passed on even when the handler answers false.
    CefRef<ICefv8Value> r;
    QString e;
    const bool handled = handler->Execute(name, object, arguments, r, e);
    retval = r;
    exception = e;
    return handled;
  } catch (const std::exception &ex) {
    qWarning("V8 handler %s failed: %s", qPrintable(name), ex.what());
  } catch (...) {
    qWarning("V8 handler %s failed", qPrintable(name));
  }
  return false;
}

CefRef<ICefv8Value> ICefv8Value::CreateUndefined() {
  return CefRef(new ICefv8Value(Undefined));
}
CefRef<ICefv8Value> ICefv8Value::CreateNull() {
  return CefRef(new ICefv8Value(Null));
}

CefRef<ICefv8Value> ICefv8Value::CreateBool(bool value) {
  auto v = CefRef(new ICefv8Value(Bool));
  v->fBool = value;
  return v;
}

CefRef<ICefv8Value> ICefv8Value::CreateInt(int32_t value) {
  auto v = CefRef(new ICefv8Value(Int));
  v->fInt = value;
  return v;
}

CefRef<ICefv8Value> ICefv8Value::CreateUInt(uint32_t value) {
  auto v = CefRef(new ICefv8Value(UInt));
  // Int and UInt share fInt; the kind tells them apart.
  v->fInt = value;
  return v;
}

CefRef<ICefv8Value> ICefv8Value::CreateDouble(double value) {
  auto v = CefRef(new ICefv8Value(Double));
  v->fDouble = value;
  return v;
}

CefRef<ICefv8Value> ICefv8Value::CreateDate(TDateTime value) {
  auto v = CefRef(new ICefv8Value(Date));
  // A date shares fDouble with Double, but GetDoubleValue answers 0 for it because it goes by the
  // kind.
  v->fDouble = value;
  return v;
}

CefRef<ICefv8Value> ICefv8Value::CreateString(const QString &str) {
  auto v = CefRef(new ICefv8Value(String));
  v->fString = str;
  return v;
}

// One accessor serves the whole object. It is asked only for properties marked through
// SetValueByAccessor; others keep their own value.
CefRef<ICefv8Value> ICefv8Value::CreateObject(const CefRef<ICefV8Accessor> &accessor) {
  auto v = CefRef(new ICefv8Value(Object));
  v->fAccessor = accessor;
  return v;
}

CefRef<ICefv8Value> ICefv8Value::CreateArray(int length) {
  auto v = CefRef(new ICefv8Value(Array));
  // Each slot gets an undefined value of its own, so reading a fresh slot does not give nil. A
  // negative length makes an empty array.
  for (int i = 0; i < length; ++i)
    v->fArray.append(CreateUndefined());
  return v;
}

CefRef<ICefv8Value> ICefv8Value::CreateFunction(const QString &name,
                                                const CefRef<ICefv8Handler> &handler) {
  auto v = CefRef(new ICefv8Value(Function));
  // The name goes to the handler on every call, so one handler can serve several functions. With a
  // nil handler the function exists but cannot be executed.
  v->fString = name;
  v->fHandler = handler;
  return v;
}

int32_t ICefv8Value::GetIntValue() const {
  switch (fKind) {
  case Int:
  case UInt:
    return int32_t(fInt);
  case Double:
    // The fraction is cut toward zero, so -3.7 gives -3. Going through 64 bits keeps the low 32
    // bits of larger numbers: 4294967301.0 gives 5. NaN and the infinities have no integer form
    // and give 0.
    return std::isfinite(fDouble) ? int32_t(int64_t(fDouble)) : 0;
  case Bool:
    return fBool ? 1 : 0;
  default:
    return 0;
  }
}

uint32_t ICefv8Value::GetUIntValue() const {
  // The trip through the signed form keeps the bits: 4294967295 becomes -1 and then 4294967295
  // again. An Int of -1 therefore reads as 4294967295.
  return uint32_t(GetIntValue());
}

double ICefv8Value::GetDoubleValue() const {
  switch (fKind) {
  case Double:
    return fDouble;
  case Int:
  case UInt:
    return double(fInt);
  // A Bool gives 0 here, although GetIntValue gives 1 for true.
  default:
    return 0;
  }
}

bool ICefv8Value::ClearException() {
  fException.reset();
  return true;
}

bool ICefv8Value::SetRethrowExceptions(bool rethrow) {
  fRethrow = rethrow;
  return true;
}

// Properties are a list searched in order, which keeps them in the order they were added. The
// setters look here before appending, so a key occurs once.
int ICefv8Value::IndexOfKey(const QString &key) const {
  for (int i = 0; i < fProps.size(); ++i)
    if (fProps[i].key == key)
      return i;
  return -1;
}

bool ICefv8Value::HasValueByIndex(int index) const {
  return fKind == Array && index >= 0 && index < fArray.size();
}

bool ICefv8Value::DeleteValueByKey(const QString &key) {
  const int i = IndexOfKey(key);
  if (i < 0 || (fProps[i].attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE))
    return false;
  fProps.removeAt(i);
  return true;
}

bool ICefv8Value::DeleteValueByIndex(int index) {
  if (!HasValueByIndex(index))
    return false;
  // The slot is emptied, not removed: deleting index 1 of three items leaves a length of 3 and the
  // later item in place.
  fArray[index] = CreateUndefined();
  return true;
}

// Nil means that the key is missing or that the accessor raised an exception, which is then kept
// in fException. An accessor that declines, or answers without a value, gives undefined instead.
CefRef<ICefv8Value> ICefv8Value::GetValueByKey(const QString &key) {
  const int i = IndexOfKey(key);
  if (i < 0)
    return nullptr;
  if (!fProps[i].accessor)
    return fProps[i].value;
  CefRef<ICefv8Value> retval;
  QString exception;
  if (!fAccessor || !fAccessor->Get(key, CefRef<ICefv8Value>(this), retval, exception))
    return CreateUndefined();
  if (!exception.isEmpty()) {
    fException = CefNew<ICefV8Exception>(exception);
    return nullptr;
  }
  return retval ? retval : CreateUndefined();
}

CefRef<ICefv8Value> ICefv8Value::GetValueByIndex(int index) const {
  return HasValueByIndex(index) ? fArray[index] : nullptr;
}

// The attribute counts only when the key is new; an existing property keeps the attributes it has.
// A nil value is refused, so undefined has to be passed as a value object.
bool ICefv8Value::SetValueByKey(const QString &key, const CefRef<ICefv8Value> &value,
                                int attribute) {
  if (!IsObject() || !value)
    return false;
  const int i = IndexOfKey(key);
  if (i < 0) {
    fProps.append({key, value, attribute, false});
    return true;
  }
  if (fProps[i].attribute & V8_PROPERTY_ATTRIBUTE_READONLY)
    return false;
  if (fProps[i].accessor) {
    QString exception;
    // Exception text from the accessor makes the call fail even when Set answers true.
    return fAccessor && fAccessor->Set(key, CefRef<ICefv8Value>(this), value, exception) &&
           exception.isEmpty();
  }
  fProps[i].value = value;
  return true;
}

bool ICefv8Value::SetValueByIndex(int index, const CefRef<ICefv8Value> &value) {
  // The upper limit on index is checked before the loop below starts to grow the array.
  if (fKind != Array || index < 0 || !value || index > std::numeric_limits<int>::max() / 2)
    return false;
  // Writing index 3 of a one-item array appends undefined at 1, 2 and 3, and the last of these is
  // then replaced.
  while (fArray.size() <= index)
    fArray.append(CreateUndefined());
  fArray[index] = value;
  return true;
}

bool ICefv8Value::SetValueByAccessor(const QString &key, int settings, int attribute) {
  (void)settings;
  // Without an accessor from CreateObject there would be nothing to answer for the property.
  if (!IsObject() || !fAccessor)
    return false;
  const int i = IndexOfKey(key);
  // An existing property keeps its place in the order but loses its stored value and takes the new
  // attributes.
  if (i >= 0)
    fProps[i] = {key, nullptr, attribute, true};
  else
    fProps.append({key, nullptr, attribute, true});
  return true;
}

// Keys are appended to the caller's list, which is not cleared. An array of two items adds "0" and
// "1".
bool ICefv8Value::GetKeys(QStringList &keys) const {
  if (fKind == Array) {
    for (int i = 0; i < fArray.size(); ++i)
      keys << QString::number(i);
    return true;
  }
  if (!IsObject())
    return false;
  // Hidden properties are left out here and so are also missing from the JSON form, which walks
  // these keys.
  for (const auto &p : fProps)
    if (!(p.attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM))
      keys << p.key;
  return true;
}

bool ICefv8Value::SetUserData(const CefRef<ICefBase> &data) {
  if (!IsObject())
    return false;
  fUserData = data;
  return true;
}

// Nil covers a value that is no function, a handler that declined or threw a C++ exception, and a
// script exception. Only the last sets fException, on the function value itself. A handled call
// without a result gives undefined.
CefRef<ICefv8Value> ICefv8Value::ExecuteFunction(const CefRef<ICefv8Value> &object,
                                                 const TCefv8ValueArray &arguments) {
  if (fKind != Function || !fHandler)
    return nullptr;
  CefRef<ICefv8Value> retval;
  QString exception;
  if (!CefCallV8Handler(fHandler, fString, object, arguments, retval, exception))
    return nullptr;
  if (!exception.isEmpty()) {
    fException = CefNew<ICefV8Exception>(exception);
    return nullptr;
  }
  return retval ? retval : CreateUndefined();
}

CefRef<ICefv8Value> ICefv8Value::ExecuteFunctionWithContext(const CefRef<ICefv8Context> &context,
                                                            const CefRef<ICefv8Value> &object,
                                                            const TCefv8ValueArray &arguments) {
  if (context)
    context->Enter();
  // C++ exceptions of the handler are caught further down in CefCallV8Handler, so Exit still
  // follows Enter when a handler throws.
  auto result = ExecuteFunction(object, arguments);
  if (context)
    context->Exit();
  return result;
}

// The global object has no accessor, so SetValueByAccessor is refused on it.
ICefv8Context::ICefv8Context(CefRef<ICefBrowser> browser, CefRef<ICefFrame> frame, EvalProc eval)
    : fBrowser(std::move(browser)), fFrame(std::move(frame)),
      fGlobal(ICefv8Value::CreateObject(nullptr)), fEval(std::move(eval)) {}

// Entries nest: two calls of Enter need two of Exit. An Exit without a matching Enter answers
// false and leaves the count at 0.
bool ICefv8Context::Enter() {
  ++fEntered;
  return true;
}

bool ICefv8Context::Exit() {
  if (fEntered == 0)
    return false;
  --fEntered;
  return true;
}

bool ICefv8Context::Eval(const QString &code, CefRef<ICefv8Value> &retval,
                         CefRef<ICefV8Exception> &exception) {
  retval.reset();
  exception.reset();
  // A missing evaluator is reported as an exception, so the caller has a text to show and not just
  // a false answer.
  if (!fEval) {
    exception = CefNew<ICefV8Exception>(QStringLiteral("Eval is not offered by this browser"));
    return false;
  }
  return fEval(code, retval, exception);
}

// --- tagged JSON -------------------------------------------------------------
//
//   {"t":"u"} undefined      {"t":"n"} null          {"t":"b","v":bool}
//   {"t":"i","v":int32}      {"t":"ui","v":uint32}   {"t":"d","v":double}
//   {"t":"dt","v":ms since 1970 UTC}                 {"t":"s","v":string}
//   {"t":"a","v":[values]}   {"t":"o","v":[[key,value],...]}
//   {"t":"f","name":string,"id":int}
// Doubles that JSON cannot hold (NaN, infinities) travel as {"t":"d","x":
// "NaN" | "Infinity" | "-Infinity"}.

namespace {

QJsonObject Tagged(const char *t) {
  return QJsonObject{{QStringLiteral("t"), QLatin1String(t)}};
}

QJsonObject TaggedValue(const char *t, const QJsonValue &v) {
  QJsonObject o = Tagged(t);
  o.insert(QStringLiteral("v"), v);
  return o;
}

QJsonObject DoubleToJson(double d) {
  if (std::isfinite(d))
    return TaggedValue("d", d);
  QJsonObject o = Tagged("d");
  o.insert(QStringLiteral("x"), std::isnan(d) ? QStringLiteral("NaN")
                                : d > 0       ? QStringLiteral("Infinity")
                                              : QStringLiteral("-Infinity"));
  return o;
}

// A known text under "x" wins over "v". With neither present the result is 0, so a bare "d" tag is
// still accepted.
double DoubleFromJson(const QJsonObject &o) {
  const QString x = o.value(QStringLiteral("x")).toString();
  if (x == QLatin1String("NaN"))
    return std::numeric_limits<double>::quiet_NaN();
  if (x == QLatin1String("Infinity"))
    return std::numeric_limits<double>::infinity();
  if (x == QLatin1String("-Infinity"))
    return -std::numeric_limits<double>::infinity();
  return o.value(QStringLiteral("v")).toDouble();
}

constexpr int kMaxDepth = 64; // deeper forms are refused, not recursed into

// Converts a value and what it holds, one depth level per nesting. Nil becomes undefined, so a
// property whose accessor raised an exception travels as undefined. Whatever lies below the depth
// limit does too, which also ends the recursion for an object that contains itself.
QJsonValue ToJson(const CefRef<ICefv8Value> &value, const TCefV8FunctionRegistrar &reg, int depth) {
  if (!value || depth > kMaxDepth)
    return Tagged("u");
  switch (value->GetKind()) {
  case ICefv8Value::Undefined:
    return Tagged("u");
  case ICefv8Value::Null:
    return Tagged("n");
  case ICefv8Value::Bool:
    return TaggedValue("b", value->GetBoolValue());
  case ICefv8Value::Int:
    return TaggedValue("i", value->GetIntValue());
  case ICefv8Value::UInt:
    // QJsonValue has no unsigned form; a double holds every 32-bit value exactly.
    return TaggedValue("ui", double(value->GetUIntValue()));
  case ICefv8Value::Double:
    return DoubleToJson(value->GetDoubleValue());
  case ICefv8Value::Date:
    return TaggedValue("dt", double(DateTimeToUnixMs(value->GetDateValue())));
  case ICefv8Value::String:
    return TaggedValue("s", value->GetStringValue());
  case ICefv8Value::Array: {
    QJsonArray items;
    for (int i = 0; i < value->GetArrayLength(); ++i)
      items.append(ToJson(value->GetValueByIndex(i), reg, depth + 1));
    return TaggedValue("a", items);
  }
  case ICefv8Value::Object: {
    QJsonArray props;
    QStringList keys;
    value->GetKeys(keys);
    // Each property is a two-item array because QJsonObject sorts its keys, which would lose the
    // order of the properties.
    for (const QString &k : keys)
      props.append(QJsonArray{k, ToJson(value->GetValueByKey(k), reg, depth + 1)});
    return TaggedValue("o", props);
  }
  case ICefv8Value::Function: {
    QJsonObject o = Tagged("f");
    o.insert(QStringLiteral("name"), value->GetFunctionName());
    // A handler cannot travel as JSON, so the registrar is given the function value and supplies a
    // number for it. Without a registrar the id is 0.
    o.insert(QStringLiteral("id"), reg ? reg(value) : 0);
    return o;
  }
  }
  return Tagged("u");
}

// Reads one tagged value, and nil means malformed input. The tag and the JSON type must agree for
// most kinds: an "i" whose "v" is the string "5" is refused. A script null is a value object of
// its own and not nil.
CefRef<ICefv8Value> FromJson(const QJsonValue &json, int depth) {
  if (!json.isObject() || depth > kMaxDepth)
    return nullptr;
  const QJsonObject o = json.toObject();
  const QString t = o.value(QStringLiteral("t")).toString();
  const QJsonValue v = o.value(QStringLiteral("v"));
  if (t == QLatin1String("u"))
    return ICefv8Value::CreateUndefined();
  if (t == QLatin1String("n"))
    return ICefv8Value::CreateNull();
  if (t == QLatin1String("b") && v.isBool())
    return ICefv8Value::CreateBool(v.toBool());
  if (t == QLatin1String("i") && v.isDouble())
    return ICefv8Value::CreateInt(int32_t(v.toDouble()));
  if (t == QLatin1String("ui") && v.isDouble())
    return ICefv8Value::CreateUInt(uint32_t(v.toDouble()));
  if (t == QLatin1String("d"))
    return ICefv8Value::CreateDouble(DoubleFromJson(o));
  if (t == QLatin1String("dt") && v.isDouble())
    return ICefv8Value::CreateDate(UnixMsToDateTime(int64_t(v.toDouble())));
  if (t == QLatin1String("s") && v.isString())
    return ICefv8Value::CreateString(v.toString());
  // Only the name comes back. The id is not read and there is no handler, so ExecuteFunction on
  // the result answers nil.
  if (t == QLatin1String("f"))
    return ICefv8Value::CreateFunction(o.value(QStringLiteral("name")).toString(), nullptr);
  if (t == QLatin1String("a") && v.isArray()) {
    auto arr = ICefv8Value::CreateArray();
    const QJsonArray items = v.toArray();
    for (int i = 0; i < items.size(); ++i) {
      auto item = FromJson(items[i], depth + 1);
      // One bad item rejects the whole array, and through the callers the whole document, so no
      // partly read value gets out.
      if (!item)
        return nullptr;
      arr->SetValueByIndex(i, item);
    }
    return arr;
  }
  if (t == QLatin1String("o") && v.isArray()) {
    auto obj = ICefv8Value::CreateObject(nullptr);
    for (const QJsonValue &p : v.toArray()) {
      const QJsonArray pair = p.toArray();
      // A property must be exactly a string key and a valid value; anything else leaves item nil.
      auto item = pair.size() == 2 && pair[0].isString() ? FromJson(pair[1], depth + 1) : nullptr;
      if (!item)
        return nullptr;
      // A repeated key overwrites the earlier value, so the last one wins.
      obj->SetValueByKey(pair[0].toString(), item, V8_PROPERTY_ATTRIBUTE_NONE);
    }
    return obj;
  }
  return nullptr;
}

} // namespace

QJsonValue CefV8ToJson(const CefRef<ICefv8Value> &value,
                       const TCefV8FunctionRegistrar &registerFunction) {
  return ToJson(value, registerFunction, 0);
}

CefRef<ICefv8Value> CefV8FromJson(const QJsonValue &json) {
  return FromJson(json, 0);
}

QStringList CefExtensionNativeFunctions(const QString &code) {
  // Matches declarations with an empty parameter list and a closing semicolon: "native function
  // Foo();" gives Foo, while "native function Foo(a);" is passed over. The pattern is static, so
  // it is built only once.
  static const QRegularExpression kNative(
      QStringLiteral(R"(native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\(\s*\)\s*;)"));
  QStringList names;
  for (auto it = kNative.globalMatch(code); it.hasNext();) {
    const QString name = it.next().captured(1);
    // Names keep the order of their first appearance, and repeats are dropped.
    if (!names.contains(name))
      names << name;
  }
  return names;
}
