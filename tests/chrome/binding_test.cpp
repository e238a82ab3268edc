// The binding's object model: reference counts, times, streams, V8 values
// and their tagged form, DOM snapshots.
#include "ui/editor/chrome/cefdom.h"
#include "ui/editor/chrome/cefobjects.h"
#include "ui/editor/chrome/cefv8.h"

#include "base/model/qvbase_datetime.h"

#include <QBuffer>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Pins down the native side's objects: how long they live, and what values, streams and documents
// answer. Counted makes lifetimes visible by raising a counter owned by the case and lowering it
// again on destruction. Later cases send values through JSON text and back, call a native handler
// through function values, and read and change a document built from a JSON snapshot. Bad input is
// part of these checks, and the expected answer to it is a null reference, an empty value or an
// unchanged state.
struct Counted : ICefBase {
  explicit Counted(int &alive) : fAlive(alive) { ++fAlive; }
  ~Counted() override { --fAlive; }
  int &fAlive;
};

TEST(CefRefCount, LastReferenceFreesOnceAndADoubleReleaseIsRefused) {
  int alive = 0;
  {
    CefRef<Counted> a = CefNew<Counted>(alive);
    CefRef<Counted> b = a;
    // A move hands the reference over without counting it again. Of the three names only a and c
    // hold one, so the count is 2.
    CefRef<Counted> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a->GetRefCount(), 2);
    c.reset();
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(a->GetRefCount(), 1);
  }
  EXPECT_EQ(alive, 0);

  // A release without a reference is refused instead of freeing the object.
  auto *unreferenced = new Counted(alive);
  // A bare new starts without references, so there is none to give back. The object stays alive
  // and is deleted by hand below.
  EXPECT_EQ(unreferenced->Release(), 0);
  EXPECT_EQ(alive, 1);
  delete unreferenced;
  CefRef<Counted> kept = CefNew<Counted>(alive);
  // Raises the count from 1 to 2. The release brings it back to 1, and the object goes only when
  // kept does.
  kept->AddRef();
  EXPECT_EQ(kept->Release(), 1);
  EXPECT_EQ(alive, 1);
}

TEST(CefTime, LocalDateTimeRoundTripsThroughTheLibraryTime) {
  // The last value lies about one second before midnight, where careless rounding would move it to
  // the next day.
  for (double t : {45000.5, 36526.0, 45291.999988}) {
    const TCefTime ct = LocalDateTimeToCefTime(t);
    EXPECT_NE(ct.year, 0);
    EXPECT_NEAR(CefTimeToLocalDateTime(ct), t, 1.0 / 86400000.0 * 2) << t;
  }
  // Zero stands for no time and maps to the empty structure, and back again.
  EXPECT_EQ(LocalDateTimeToCefTime(0), TCefTime{});
  EXPECT_EQ(CefTimeToLocalDateTime(TCefTime{}), 0);
  TCefTime bad;
  bad.year = 2020;
  // Month 13 and day 40 give 0; they are not carried over into the next year or month.
  bad.month = 13;
  bad.day_of_month = 40;
  EXPECT_EQ(CefTimeToLocalDateTime(bad), 0);
}

TEST(CefStreamReader, ReadsWholeItemsAndKnowsItsEnd) {
  // Allocated on the heap because the reader is told to own it.
  auto *buffer = new QBuffer;
  buffer->setData(QByteArray("0123456789"));
  buffer->open(QIODevice::ReadOnly);
  auto reader = CefNew<TCefCustomStreamReader>(buffer, true);
  char out[16] = {};
  EXPECT_EQ(reader->Read(out, 4, 3), 2u); // 10 bytes read, two whole items
  // The two bytes left over after 2 items of 4 were consumed as well, so the stream is at its end.
  EXPECT_TRUE(reader->Eof());
  EXPECT_EQ(reader->Read(out, 0, 3), 0u);
  // Origin 2 counts from the end: 10 - 3 = 7.
  EXPECT_EQ(reader->Seek(-3, 2), 0);
  EXPECT_EQ(reader->Tell(), 7);
  // Origin 1 counts from the current position, and 7 - 20 lies before the start. A refused seek
  // leaves the position alone.
  EXPECT_EQ(reader->Seek(-20, 1), -1);
  EXPECT_EQ(reader->Tell(), 7);
  // Offsets past 4 GiB are not cut to 32 bits.
  EXPECT_EQ(reader->Seek(int64_t(1) << 32, 0), -1);
  // Cut to 32 bits the offset would be 0, a valid seek that moves the position to the start. A
  // position of 7 rules that out.
  EXPECT_EQ(reader->Tell(), 7);

  QBuffer external;
  external.setData(QByteArray("x"));
  external.open(QIODevice::ReadOnly);
  { auto notOwned = CefNew<TCefCustomStreamReader>(&external, false); }
  // The reader is gone by now, and a buffer it did not own must be neither closed nor deleted.
  EXPECT_TRUE(external.isOpen());
  EXPECT_FALSE(CefNew<TCefCustomStreamReader>(QStringLiteral("/nonexistent/f"))->IsOpen());
}

TEST(CefStringMultimap, KeepsOrderAndRepeatedKeys) {
  ICefStringMultimap map;
  map.Append(QStringLiteral("a"), QStringLiteral("1"));
  map.Append(QStringLiteral("b"), QStringLiteral("2"));
  map.Append(QStringLiteral("a"), QStringLiteral("3"));
  EXPECT_EQ(map.FindCount(QStringLiteral("a")), 2);
  // The index counts only the entries under this key, so 1 means the second "a". GetKey and
  // GetValue below count over all entries in the order they were added.
  EXPECT_EQ(map.GetEnumerate(QStringLiteral("a"), 1), QStringLiteral("3"));
  EXPECT_EQ(map.GetEnumerate(QStringLiteral("a"), 2), QString());
  EXPECT_EQ(map.GetKey(1), QStringLiteral("b"));
  EXPECT_EQ(map.GetValue(9), QString());
}

// Each kind of value survives the tagged form with its type.
TEST(CefV8Json, EveryValueKindRoundTrips) {
  // The length is given because the text holds a NUL, where a search for the end would stop. The
  // emoji takes two of the 12 units.
  const QString tricky = QString::fromUtf16(u"a\0b \U0001F600 '\"\\ 汉", 12);
  ASSERT_EQ(tricky.size(), 12); // embedded NUL and a surrogate pair kept
  auto obj = ICefv8Value::CreateObject(nullptr);
  obj->SetValueByKey(QStringLiteral("k"), ICefv8Value::CreateString(tricky), 0);
  auto arr = ICefv8Value::CreateArray();
  arr->SetValueByIndex(0, ICefv8Value::CreateInt(-5));
  // Index 1 is left out on purpose. The hole has to come back as undefined, unlike the null at
  // index 2.
  arr->SetValueByIndex(2, ICefv8Value::CreateNull());
  const struct {
    CefRef<ICefv8Value> value;
    ICefv8Value::Kind kind;
  } cases[] = {
      {ICefv8Value::CreateUndefined(), ICefv8Value::Undefined},
      {ICefv8Value::CreateNull(), ICefv8Value::Null},
      {ICefv8Value::CreateBool(true), ICefv8Value::Bool},
      {ICefv8Value::CreateInt(-2147483647 - 1), ICefv8Value::Int},
      {ICefv8Value::CreateUInt(4294967295u), ICefv8Value::UInt},
      {ICefv8Value::CreateDouble(0.1), ICefv8Value::Double},
      {ICefv8Value::CreateDouble(std::nan("")), ICefv8Value::Double},
      {ICefv8Value::CreateDate(45000.25), ICefv8Value::Date},
      {ICefv8Value::CreateString(tricky), ICefv8Value::String},
      {arr, ICefv8Value::Array},
      {obj, ICefv8Value::Object},
  };
  for (const auto &c : cases) {
    // Through text, as it crosses to a page and back.
    const QByteArray text = QJsonDocument(CefV8ToJson(c.value).toObject()).toJson();
    auto back = CefV8FromJson(QJsonDocument::fromJson(text).object());
    ASSERT_TRUE(back) << text.constData();
    EXPECT_EQ(back->GetKind(), c.kind) << text.constData();
    // The tagged forms are compared instead of the values, since NaN is not equal to itself and
    // would fail a direct comparison.
    EXPECT_EQ(CefV8ToJson(back), CefV8ToJson(c.value)) << text.constData();
  }
  auto back = CefV8FromJson(CefV8ToJson(obj));
  EXPECT_EQ(back->GetValueByKey(QStringLiteral("k"))->GetStringValue(), tricky);
  EXPECT_EQ(CefV8FromJson(CefV8ToJson(arr))->GetValueByIndex(1)->GetKind(), ICefv8Value::Undefined);
}

TEST(CefV8Json, MalformedFormsGiveNil) {
  // In turn: a string tag over a number, an unknown tag, an object entry whose key is a number,
  // and an array with one bad element, which spoils the whole array. The last is no JSON object,
  // so an empty one is passed in.
  for (const char *bad : {R"({"t":"s","v":5})", R"({"t":"zz"})", R"({"t":"o","v":[[1,2]]})",
                          R"({"t":"a","v":[{"t":"q"}]})", R"([1])"})
    EXPECT_FALSE(CefV8FromJson(QJsonDocument::fromJson(bad).object())) << bad;
}

// Picks its answer by the function's name, so one handler covers every way a call can end: a
// value, no value, an exception text, a C++ exception, or not handled.
struct RecordingHandler : ICefv8Handler {
  bool Execute(const QString &name, const CefRef<ICefv8Value> &, const TCefv8ValueArray &args,
               CefRef<ICefv8Value> &retval, QString &exception) override {
    // Noted before anything can throw.
    Calls << name;
    if (name == QLatin1String("throws"))
      throw std::runtime_error("boom");
    if (name == QLatin1String("fails"))
      exception = QStringLiteral("bad argument");
    else if (name == QLatin1String("echo") && !args.isEmpty())
      retval = args[0];
    // A call named "fails" still returns true, so its failure is carried by the exception text
    // alone.
    return name != QLatin1String("unhandled");
  }
  QStringList Calls;
};

TEST(CefV8Function, NativeCallsFollowTheHandlersAnswer) {
  auto handler = CefNew<RecordingHandler>();
  // Builds a new function value for each call, so an exception from one call cannot show up in the
  // next.
  auto call = [&](const char *name, TCefv8ValueArray args = {}) {
    auto fn = ICefv8Value::CreateFunction(QLatin1String(name), handler);
    auto result = fn->ExecuteFunction(nullptr, args);
    return std::make_pair(result, fn->HasException());
  };
  auto [echo, e1] = call("echo", {ICefv8Value::CreateString(QStringLiteral("x"))});
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->GetStringValue(), QStringLiteral("x"));
  auto [noRet, e2] = call("quiet");
  ASSERT_TRUE(noRet); // handled without a value: undefined
  EXPECT_TRUE(noRet->IsUndefined());
  EXPECT_FALSE(call("unhandled").first);
  // The C++ exception must not leave ExecuteFunction; the caller only sees a null result.
  EXPECT_FALSE(call("throws").first);
  auto [failed, e3] = call("fails");
  // The handler said it had handled the call, but the exception text wins and no value comes back.
  EXPECT_FALSE(failed);
  EXPECT_TRUE(e3);
  EXPECT_FALSE(e1 || e2);
  // Executing a value that is not a function gives null.
  EXPECT_FALSE(ICefv8Value::CreateString(QStringLiteral("f"))->ExecuteFunction(nullptr, {}));

  QStringList keys;
  EXPECT_TRUE(ICefv8Value::CreateObject(nullptr)->GetKeys(keys));
  EXPECT_TRUE(keys.isEmpty());
}

TEST(CefExtension, NativeFunctionsAreReadFromTheCode) {
  // A is declared twice and listed once, at its first place. B_2 is found inside a nested function
  // and despite the extra spaces.
  EXPECT_EQ(CefExtensionNativeFunctions(QStringLiteral(
                "x={};(function(){native function A();a=function(){native function  B_2( );"
                "return B_2()};native function A();})();")),
            (QStringList{QStringLiteral("A"), QStringLiteral("B_2")}));
}

// A small page in the snapshot form. The focused path gives child positions from the root: 0 is
// HTML, 1 is BODY and 0 is INPUT. Each node's kind follows the DOM numbers: 9 document, 1 element,
// 3 text.
QJsonObject SampleDocument() {
  return QJsonDocument::fromJson(R"({"url":"file:///p/editorc.html.9","title":"T",
    "focused":[0,1,0],"selection":null,
    "root":{"k":9,"n":"#document","c":[{"k":1,"n":"HTML","a":[],"c":[
      {"k":1,"n":"HEAD","a":[],"c":[]},
      {"k":1,"n":"BODY","a":[["class","b"]],"c":[
        {"k":1,"n":"INPUT","a":[["id","q"]],"f":"text","v":"old","c":[]},
        {"k":3,"n":"#text","v":"a<b","c":[]}]}]}]}})")
      .object();
}

TEST(CefDom, NodesAnswerFromTheSnapshotAndChangesAreRecorded) {
  auto doc = ICefDomDocument::FromSnapshot(SampleDocument());
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("T"));
  EXPECT_FALSE(doc->HasSelection());
  EXPECT_FALSE(doc->GetSelectionStartNode());
  auto body = doc->GetBody();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->GetElementAttribute(QStringLiteral("class")), QStringLiteral("b"));
  EXPECT_EQ(body->GetElementAttribute(QStringLiteral("missing")), QString());
  auto input = doc->GetElementById(QStringLiteral("q"));
  ASSERT_TRUE(input);
  EXPECT_TRUE(input->IsFormControlElement());
  // Compares the nodes meant, so the one found by id and the one found by the focus path count as
  // the same.
  EXPECT_TRUE(input->IsSame(doc->GetFocusedNode()));
  EXPECT_TRUE(input->GetParent()->IsSame(body));
  EXPECT_FALSE(doc->GetDocument()->GetParent());
  EXPECT_FALSE(input->GetPreviousSibling());
  auto text = input->GetNextSibling();
  ASSERT_TRUE(text && text->IsText());
  // Tag names come out in lower case, the input has no end tag, and the text is escaped. The
  // input's current value "old" is not an attribute and does not appear.
  EXPECT_EQ(body->GetAsMarkup(),
            QStringLiteral("<body class=\"b\"><input id=\"q\"></input>a&lt;b</body>"));

  // Changes are made in the snapshot, so the next read sees them, and are also recorded so that a
  // script can repeat them on the page.
  EXPECT_TRUE(input->SetValue(QStringLiteral("new")));
  EXPECT_TRUE(body->SetElementAttribute(QStringLiteral("data-x"), QStringLiteral("1")));
  EXPECT_FALSE(text->SetElementAttribute(QStringLiteral("a"), QStringLiteral("b")));
  EXPECT_EQ(input->GetValue(), QStringLiteral("new"));
  // A text node takes no attributes, and the refused call leaves no record. Only the value and
  // data-x count.
  EXPECT_EQ(doc->Changes().size(), 2);
  EXPECT_TRUE(CefDomApplyScript(*doc).contains(QStringLiteral("data-x")));
  EXPECT_FALSE(ICefDomDocument::FromSnapshot(QJsonObject()));

  int visits = 0;
  // Adds one only for a document that is not null, so the count also shows that the document
  // reached the function.
  TCefFastDomVisitor visitor([&](const CefRef<ICefDomDocument> &d) { visits += d ? 1 : 0; });
  visitor.Visit(doc);
  EXPECT_EQ(visits, 1);
}

} // namespace
