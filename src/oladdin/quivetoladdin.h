// The add-in library as a host sees it: the four exports, the class and
// interface ids, the add-in object's interface, and where the registration
// lives.
//
// Registration (DllRegisterServer) writes these keys into the user scope of
// the registry files (platform/registry.h); "@" is a key's default value:
//
//   Software\Classes\QuivetOLAddin.Connect.1      @, CLSID\@
//   Software\Classes\QuivetOLAddin.Connect        @, CLSID\@, CurVer\@
//   Software\Classes\CLSID\{CB6E3AC4-...}         @, ProgID\@, VersionIndependentProgID\@,
//                                                 Programmable, InprocServer32\@ (the library's
//                                                 canonical path), InprocServer32\ThreadingModel,
//                                                 TypeLib\@
//   Software\Microsoft\Office\Outlook\Addins\QuivetOLAddin.Connect
//                                                 FriendlyName, Description, LoadBehavior=3,
//                                                 CommandLineSafe=1
//   Software\Classes\AppID\{...}, Software\Classes\AppID\QuivetOLAddin.DLL
//
// A host finds the add-in from the Addins key (its name is the ProgID, a
// LoadBehavior of 3 loads it at start), the ProgID's CLSID and the class's
// InprocServer32 path; it loads only a library owned by itself or root and
// writable by nobody else.  Registering again first removes every key above,
// so the files end the same whatever was there; unregistering removes them
// and leaves their parent keys.
#pragma once

#include "oladdin/qvaddincom.h"

class IQVMailApp;
class IQVRibbonControl;
class QImage;

inline const QVGUID CLSID_Connect = QVGUID::FromString("{CB6E3AC4-377E-417F-A5CC-D354B70A5264}");
inline const QVGUID IID_IConnect = QVGUID::FromString("{74D4D280-2E6D-4640-98AD-DDFC73528FEB}");
inline const QString kQuivetOLAddinProgID = QStringLiteral("QuivetOLAddin.Connect");
inline const QString kMailClientAddinsKey =
    QStringLiteral("Software\\Microsoft\\Office\\Outlook\\Addins\\");
inline const QString kClassesKey = QStringLiteral("Software\\Classes\\");
inline const QString kDefaultValue = QStringLiteral("@");

// The add-in object: the client's add-in interface, the ribbon interface and
// the ribbon's callbacks.
class IQVConnect : public IQVUnknown {
public:
  virtual QVHRESULT OnConnection(IQVMailApp *AApplication) = 0;
  virtual QVHRESULT OnDisconnection() = 0;
  virtual QVHRESULT GetCustomUI(const QString &ARibbonID, QString *ARibbonXml) = 0;
  virtual QVHRESULT Ribbon_onLoad(IQVRibbonControl *AControl) = 0;
  virtual QVHRESULT OnAddButton(IQVRibbonControl *AControl) = 0;
  virtual QVHRESULT GetQuivetImage(IQVRibbonControl *AControl, QImage *AImage) = 0;

protected:
  ~IQVConnect() = default;
};

extern "C" {
QVHRESULT DllCanUnloadNow();
QVHRESULT DllGetClassObject(const QVGUID *AClsid, const QVGUID *AIid, void **AObject);
QVHRESULT DllRegisterServer();
QVHRESULT DllUnregisterServer();
}
