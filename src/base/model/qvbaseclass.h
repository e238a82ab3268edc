// The program's untyped collections.
//
//   TQVList        a growable array of pointers.  It never owns what it holds.
//   TQVThreadList  a TQVList behind a re-entrant lock, for lists that several
//                  threads share (task queues, work-thread lists).
//   TQVStringList  a list of texts, each with an attached pointer.
//
// Growth of TQVList is fixed and observable through Capacity: a full list of
// capacity C grows to C + 4 when C <= 8, to C + 16 when C <= 64, and to
// C + C / 4 above.  Count and capacity never exceed MaxListSize.
//
// Every bound error throws EListError carrying the exact message text; a call
// that throws has changed nothing.
//
// Lock rule of TQVThreadList: each operation takes the lock for its own
// duration.  LockList hands out the inner list under the lock until
// UnlockList; the lock is re-entrant, so the holder may call the thread list's
// own operations in between.  Prefer TQVThreadList::Locked, which unlocks on
// every path.
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EListError : public std::exception {
public:
  explicit EListError(const QString &Message);
  const char *what() const noexcept override;
  const QString &message() const { return FMessage; }

private:
  QString FMessage;
  std::string FUtf8;
};

enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

enum TListNotification : uint8_t { lnAdded, lnDeleted };

class TQVList {
public:
  enum TDirection : uint8_t { FromBeginning, FromEnd };

  static constexpr int32_t MaxListSize = 134217727;

  TQVList() = default;
  TQVList(const TQVList &) = delete;
  TQVList &operator=(const TQVList &) = delete;
  virtual ~TQVList();

  int32_t Add(void *Item);
  void Insert(int32_t Index, void *Item);
  void Delete(int32_t Index);
  void *Get(int32_t Index) const;
  void *operator[](int32_t Index) const { return Get(Index); }
  int32_t IndexOf(const void *Item) const;
  int32_t IndexOfItem(const void *Item, TDirection Direction) const;
  int32_t RemoveItem(const void *Item, TDirection Direction);
  virtual void Clear();

  int32_t Count() const { return FCount; }
  void SetCount(int32_t Value);
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t Value);
  void *const *List() const { return FList.data(); }

protected:
  virtual void Grow();
  virtual void Notify(void *Item, TListNotification Action);
  // Msg holds one "%d" (decimal) or "%x" (upper-case hex) replaced by Data.
  [[noreturn]] virtual void Error(const char *Msg, intptr_t Data) const;

private:
  void CheckIndex(int32_t Index, int32_t Limit) const;

  std::vector<void *> FList; // size() is the capacity
  int32_t FCount = 0;
  int32_t FCapacity = 0;
};

class TQVThreadList {
public:
  // Holds the list's lock for its own lifetime.
  class Locked {
  public:
    explicit Locked(TQVThreadList &Owner) : FOwner(Owner), FList(Owner.LockList()) {}
    ~Locked() { FOwner.UnlockList(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
    TQVList *operator->() const { return FList; }
    TQVList &operator*() const { return *FList; }

  private:
    TQVThreadList &FOwner;
    TQVList *FList;
  };

  TQVThreadList();
  TQVThreadList(const TQVThreadList &) = delete;
  TQVThreadList &operator=(const TQVThreadList &) = delete;
  virtual ~TQVThreadList();

  void Add(void *Item);
  int32_t RemoveItem(const void *Item, TQVList::TDirection Direction);
  void Clear();
  TQVList *LockList();
  void UnlockList();

  TDuplicates Duplicates() const;
  void SetDuplicates(TDuplicates Value);

private:
  mutable std::recursive_mutex FLock;
  std::unique_ptr<TQVList> FList;
  TDuplicates FDuplicates = dupIgnore;
};

// Texts with attached pointers.  Unsorted lists keep the order of adding and
// accept every text; a sorted list keeps ascending order and applies
// Duplicates.  Comparison follows CaseSensitive (default: ignore case).
class TQVStringList {
public:
  TQVStringList() = default;
  TQVStringList(const TQVStringList &) = delete;
  TQVStringList &operator=(const TQVStringList &) = delete;
  virtual ~TQVStringList() = default;

  int32_t Add(const QString &S);
  int32_t AddObject(const QString &S, void *AObject);
  void Insert(int32_t Index, const QString &S);
  void InsertObject(int32_t Index, const QString &S, void *AObject);
  void Delete(int32_t Index);
  void Clear();
  int32_t IndexOf(const QString &S) const;
  int32_t IndexOfObject(const void *AObject) const;
  // Sorted lists only: true when S is present; Index is its position or the
  // position where it would be inserted.
  bool Find(const QString &S, int32_t &Index) const;
  void Sort();

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const QString &Strings(int32_t Index) const;
  void SetStrings(int32_t Index, const QString &S);
  void *Objects(int32_t Index) const;
  void SetObjects(int32_t Index, void *AObject);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }

private:
  struct Item {
    QString String;
    void *Object = nullptr;
  };

  int Compare(const QString &A, const QString &B) const;
  void CheckIndex(int32_t Index, int32_t Limit) const;
  void CheckUnsorted() const;
  void InsertItem(int32_t Index, const QString &S, void *AObject);

  std::vector<Item> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = dupIgnore;
};
