// The library's exports: the class object of `Connect` and the registration
// (key layout: quivetoladdin.h).
//
// The class object is one static object: the host's references to it do not
// keep the library loaded (as with the platform's class objects), only
// LockServer and live add-in objects do.  Registration writes through the
// registry stand-in, one value at a time; it first removes every key it
// owns, so a second registration leaves the same files as the first.

#include "oladdin/quivetoladdin.h"

#include "oladdin/cconnect.h"

#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

// The same id serves twice: as the name of a key under AppID and as the value of the class's
// TypeLib key.
const QString kAppID = QStringLiteral("{6988F7ED-4D13-40C4-A9FE-707DAF25B871}");
const QString kTypeLib = QStringLiteral("{6988F7ED-4D13-40C4-A9FE-707DAF25B871}");
const QString kClassName = QStringLiteral("Connect Class");

// Creates add-in objects for the host. The reference counts are constants because the one instance
// has static storage and must never be deleted, which is also why QueryInterface hands out the
// pointer without AddRef.
class ConnectClassFactory final : public IQVClassFactory {
public:
  QVHRESULT QueryInterface(const QVGUID &AIid, void **AObject) override {
    if (!AObject)
      return QV_E_POINTER;
    *AObject = nullptr;
    if (!(AIid == IID_IQVClassFactory || AIid == IID_IQVUnknown))
      return QV_E_NOINTERFACE;
    *AObject = static_cast<IQVClassFactory *>(this);
    return QV_S_OK;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  QVHRESULT CreateInstance(const QVGUID &AIid, void **AObject) override {
    if (!AObject)
      return QV_E_POINTER;
    CConnect *connect = new CConnect;
    // A new object has no references, so this one keeps it alive during QueryInterface. On success
    // the count goes 0, 1, 2 and back to 1, the caller's; on a refused interface it goes 0, 1, 0
    // and the Release below deletes the object.
    connect->AddRef();
    const QVHRESULT result = connect->QueryInterface(AIid, AObject);
    connect->Release();
    return result;
  }
  QVHRESULT LockServer(bool ALock) override {
    // Shares its count with the live CConnect objects, so the host must match each lock with an
    // unlock or the library never reports itself free to unload.
    ALock ? QVAddInModule::Lock() : QVAddInModule::Unlock();
    return QV_S_OK;
  }
};

ConnectClassFactory g_ConnectFactory;

// Finds the library's own file by asking the loader which file holds the address of one of its
// functions. The canonical path has links resolved and is empty when the file no longer exists;
// DllRegisterServer treats empty as failure.
QString ModulePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&DllRegisterServer), &info) || !info.dli_fname)
    return {};
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

struct RegistryValue {
  QString Key;
  QString Name;
  QString Value;
};

// The ids point at each other: CurVer leads from the plain ProgID to the one ending in ".1", both
// lead to the class id, and the class leads back to both. Each key must lie at or under one listed
// in RemoveRegistration; a new one elsewhere has to be added there, or unregistering leaves it
// behind.
std::vector<RegistryValue> RegistrationValues(const QString &AModule) {
  const QString clsid = CLSID_Connect.ToString();
  const QString progID1 = kClassesKey + kQuivetOLAddinProgID + QStringLiteral(".1");
  const QString progID = kClassesKey + kQuivetOLAddinProgID;
  const QString classKey = kClassesKey + QStringLiteral("CLSID\\") + clsid;
  const QString addin = kMailClientAddinsKey + kQuivetOLAddinProgID;
  return {
      {progID1, kDefaultValue, kClassName},
      {progID1 + "\\CLSID", kDefaultValue, clsid},
      {progID, kDefaultValue, kClassName},
      {progID + "\\CLSID", kDefaultValue, clsid},
      {progID + "\\CurVer", kDefaultValue, kQuivetOLAddinProgID + QStringLiteral(".1")},
      {classKey, kDefaultValue, kClassName},
      {classKey + "\\ProgID", kDefaultValue, kQuivetOLAddinProgID + QStringLiteral(".1")},
      {classKey + "\\VersionIndependentProgID", kDefaultValue, kQuivetOLAddinProgID},
      {classKey + "\\Programmable", kDefaultValue, QString()},
      {classKey + "\\InprocServer32", kDefaultValue, AModule},
      {classKey + "\\InprocServer32", QStringLiteral("ThreadingModel"),
       QStringLiteral("Apartment")},
      {classKey + "\\TypeLib", kDefaultValue, kTypeLib},
      {addin, QStringLiteral("FriendlyName"), QStringLiteral("Quivet Outlook Addin")},
      {addin, QStringLiteral("Description"), QStringLiteral("add quivet from outlook")},
      {addin, QStringLiteral("LoadBehavior"), QStringLiteral("3")},
      {addin, QStringLiteral("CommandLineSafe"), QStringLiteral("1")},
      {kClassesKey + QStringLiteral("AppID\\") + kAppID, kDefaultValue,
       QStringLiteral("QuivetOLAddin")},
      {kClassesKey + QStringLiteral("AppID\\QuivetOLAddin.DLL"), QStringLiteral("AppID"), kAppID},
  };
}

bool RemoveRegistration(qvplatform::Registry &ARegistry) {
  // Only the topmost keys are listed; subkeys such as InprocServer32 and CurVer are expected to go
  // with their parents.
  const QString keys[] = {
      kClassesKey + kQuivetOLAddinProgID + QStringLiteral(".1"),
      kClassesKey + kQuivetOLAddinProgID,
      kClassesKey + QStringLiteral("CLSID\\") + CLSID_Connect.ToString(),
      kMailClientAddinsKey + kQuivetOLAddinProgID,
      kClassesKey + QStringLiteral("AppID\\") + kAppID,
      kClassesKey + QStringLiteral("AppID\\QuivetOLAddin.DLL"),
  };
  for (const QString &key : keys) {
    // Stops at the first key that cannot be removed, leaving the later ones in place, and both
    // callers report QV_E_FAIL.
    if (!ARegistry.removeKey(qvplatform::Registry::Scope::User, key))
      return false;
  }
  return true;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) QVHRESULT DllCanUnloadNow() {
  // QV_S_FALSE tells the host to keep the library loaded, as an object or a server lock still
  // needs its code.
  return QVAddInModule::LockCount() == 0 ? QV_S_OK : QV_S_FALSE;
}

__attribute__((visibility("default"))) QVHRESULT
DllGetClassObject(const QVGUID *AClsid, const QVGUID *AIid, void **AObject) {
  if (!AObject)
    return QV_E_POINTER;
  *AObject = nullptr;
  // Checked only after the out pointer is cleared, so every failure from here on returns null in
  // it.
  if (!AClsid || !AIid)
    return QV_E_INVALIDARG;
  if (!(*AClsid == CLSID_Connect))
    return QV_CLASS_E_CLASSNOTAVAILABLE;
  return g_ConnectFactory.QueryInterface(*AIid, AObject);
}

__attribute__((visibility("default"))) QVHRESULT DllRegisterServer() {
  const QString module = ModulePath();
  qvplatform::Registry registry;
  // The path is tested first: when it cannot be found, the old registration is left untouched.
  if (module.isEmpty() || !RemoveRegistration(registry))
    return QV_E_FAIL;
  for (const RegistryValue &value : RegistrationValues(module)) {
    // Values written before a failure stay; the next registration clears them, since it starts
    // with RemoveRegistration.
    if (!registry.write(qvplatform::Registry::Scope::User, value.Key, value.Name, value.Value))
      return QV_E_FAIL;
  }
  return QV_S_OK;
}

__attribute__((visibility("default"))) QVHRESULT DllUnregisterServer() {
  qvplatform::Registry registry;
  // Needs no module path, so it does not depend on ModulePath finding the library's file.
  return RemoveRegistration(registry) ? QV_S_OK : QV_E_FAIL;
}
}
