/*
 * Builds the page scripts that carry values between page and host as tagged JSON. The runtime
 * script and the evaluation script each embed the same encoder text, so evaluation works in a page
 * without the bridge. Extension code is rewritten to call the bridge object, so the runtime must
 * be in the document before an extension function is called.
 */
#include "ui/editor/chrome/qt/qtbridgescript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

namespace qvqt {

namespace {

// Nesting deeper than 64 levels is cut to undefined, which also ends the recursion for an object
// that contains itself. 2147483647 goes as 'i' but 2147483648 as 'd'; NaN and the infinities
// travel as text in x because JSON has no such numbers.
const char kEncoder[] =
    R"JS(function enc(v,d){d=d||0;if(d>64||v===undefined)return{t:'u'};if(v===null)return{t:'n'};
var t=typeof v;if(t==='boolean')return{t:'b',v:v};
if(t==='number'){if(Number.isInteger(v)&&v>=-2147483648&&v<=2147483647)return{t:'i',v:v};
if(isFinite(v))return{t:'d',v:v};return{t:'d',x:isNaN(v)?'NaN':(v>0?'Infinity':'-Infinity')};}
if(t==='string')return{t:'s',v:v};if(t==='function')return{t:'f',name:v.name||'',id:v.__qvid||0};
if(v instanceof Date)return{t:'dt',v:v.getTime()};
if(Array.isArray(v))return{t:'a',v:v.map(function(x){return enc(x,d+1);})};
var p=[];for(var k in v){if(Object.prototype.hasOwnProperty.call(v,k))p.push([k,enc(v[k],d+1)]);}return{t:'o',v:p};})JS";

// JSON needs a container here, so the text is wrapped in an array and the brackets are cut off:
// a"b becomes ["a\"b"] and then "a\"b".
QString JsString(const QString &s) {
  // A JSON string is a valid script string literal.
  return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact))
      .mid(1)
      .chopped(1);
}

} // namespace

QString BridgeRuntimeScript() {
  return QStringLiteral(R"JS((function(){if(window.__qvBridge)return;
var enc=%1;
function dec(o){switch(o&&o.t){case 'n':return null;case 'b':case 's':case 'i':case 'ui':return o.v;
case 'd':return o.x?Number(o.x):o.v;case 'dt':return new Date(o.v);case 'a':return o.v.map(dec);
case 'o':var r={};o.v.forEach(function(p){r[p[0]]=dec(p[1]);});return r;
case 'f':var f=function(){return call({f:o.id},arguments);};f.__qvid=o.id;return f;default:return undefined;}}
function call(target,args){var m={a:Array.prototype.map.call(args,function(x){return enc(x);})};
if(target.f)m.f=target.f;else m.n=target.n;
var r=window.prompt(%2,JSON.stringify(m));if(r===null||r===undefined)throw new Error('quivet bridge unavailable');
var o=JSON.parse(r);if(o.e)throw new Error(o.e);return dec(o.v);}
Object.defineProperty(window,'__qvBridge',{value:{call:function(name,args){return call({n:name},args);}}});})();)JS")
      .arg(QLatin1String(kEncoder), JsString(BridgeMark()));
}

QString ExtensionScript(const QString &code) {
  // The name pattern admits no quotes, so a name fits unescaped between the single quotes of the
  // replacement. A declaration with parameters does not match and stays as written.
  static const QRegularExpression kNative(
      QStringLiteral(R"(native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\(\s*\)\s*;)"));
  QString out = code;
  // "native function Save();" becomes a var holding a function, so Save is undefined until the
  // script has run past that line.
  out.replace(kNative, QStringLiteral(
                           "var \\1=function(){return window.__qvBridge.call('\\1',arguments);};"));
  return out;
}

QString EvalScript(const QString &code) {
  // The indirect eval runs code in the global scope, so its var declarations outlive the call.
  // Both strings go in with one arg call, so a "%1" inside code is left alone.
  return QStringLiteral("(function(){var enc=%1;try{return JSON.stringify({v:enc((0,eval)(%2))});}"
                        "catch(e){return JSON.stringify({e:String(e&&e.message||e)});}})()")
      .arg(QLatin1String(kEncoder), JsString(code));
}

} // namespace qvqt
