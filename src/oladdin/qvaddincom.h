// The small class-factory layer the add-in library is served through.
//
// A mail client loads an add-in library, asks its DllGetClassObject export
// for the class object of a class id, and has it create the add-in object.
// This layer keeps that shape without the platform's component model: result
// codes with the platform's values, 16-byte class ids, reference-counted
// objects that answer for an interface id, and the module's lock count that
// DllCanUnloadNow reports (every live object and every LockServer(true)
// holds one lock).
#pragma once

#include <QString>
#include <QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

using QVHRESULT = int32_t;

constexpr QVHRESULT QV_S_OK = 0;
constexpr QVHRESULT QV_S_FALSE = 1;
constexpr QVHRESULT QV_E_NOINTERFACE = int32_t(0x80004002);
constexpr QVHRESULT QV_E_POINTER = int32_t(0x80004003);
constexpr QVHRESULT QV_E_FAIL = int32_t(0x80004005);
constexpr QVHRESULT QV_E_UNEXPECTED = int32_t(0x8000FFFF);
constexpr QVHRESULT QV_E_INVALIDARG = int32_t(0x80070057);
constexpr QVHRESULT QV_CLASS_E_CLASSNOTAVAILABLE = int32_t(0x80040111);
constexpr QVHRESULT QV_REGDB_E_CLASSNOTREG = int32_t(0x80040154);

struct QVGUID {
  std::array<uint8_t, 16> Bytes{};
  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"; all zero when not that form.
  static QVGUID FromString(const QString &AText) {
    QVGUID guid;
    const QUuid uuid(AText);
    if (uuid.isNull() || !AText.startsWith(QLatin1Char('{')))
      return guid;
    const QByteArray raw = uuid.toRfc4122();
    std::copy(raw.begin(), raw.end(), guid.Bytes.begin());
    return guid;
  }
  QString ToString() const {
    return QUuid::fromRfc4122(QByteArrayView(Bytes.data(), qsizetype(Bytes.size())))
        .toString(QUuid::WithBraces)
        .toUpper();
  }
  bool operator==(const QVGUID &) const = default;
};

class IQVUnknown {
public:
  virtual QVHRESULT QueryInterface(const QVGUID &AIid, void **AObject) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

protected:
  ~IQVUnknown() = default;
};

class IQVClassFactory : public IQVUnknown {
public:
  virtual QVHRESULT CreateInstance(const QVGUID &AIid, void **AObject) = 0;
  virtual QVHRESULT LockServer(bool ALock) = 0;

protected:
  ~IQVClassFactory() = default;
};

inline const QVGUID IID_IQVUnknown = QVGUID::FromString("{00000000-0000-0000-C000-000000000046}");
inline const QVGUID IID_IQVClassFactory =
    QVGUID::FromString("{00000001-0000-0000-C000-000000000046}");

// The module's lock count.
class QVAddInModule {
public:
  static void Lock() { fLocks.fetch_add(1); }
  static void Unlock() { fLocks.fetch_sub(1); }
  static int LockCount() { return fLocks.load(); }

private:
  static inline std::atomic<int> fLocks{0};
};
