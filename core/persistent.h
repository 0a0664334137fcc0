#pragma once

#include <cstddef>
#include <cstdint>

#include "core/class_id.h"
#include "core/data_base.h"
#include "platform/kwclass/assert_fail.h"

// Members bound to a setting of their class's block in the application's settings database.
// Init binds (the first Init of a key decides its default); afterwards the member reads and
// writes the live value, which the database saves. Binding again, as a static member does
// from every instance's constructor, answers the same value.
//
//   static ZPPersistent<int> gridSnap;
//   gridSnap.Init(this, "GridSnap", 1, 0, nullptr);

namespace zp_data_base {
inline ZPDataBase& ApplicationDataBase() {
  ZPDataBase* dataBase = ZPDataBase::GetApplicationDataBase();
  KW_ASSERT_MSG(dataBase != nullptr, "settings are bound before the settings database exists");
  return *dataBase;
}
}  // namespace zp_data_base

template <class T>
class ZPPersistent {
 public:
  using Value = typename ZPDataBaseEntry<T>::Value;

  void Init(const ZPClassInfo* owner, const char* key, Value initial, int32_t mode = 0,
            const ZPDataBaseWord* names = nullptr) {
    Init(zp_data_base::ApplicationDataBase(), owner, key, initial, mode, names);
  }
  void Init(ZPDataBase& dataBase, const ZPClassInfo* owner, const char* key, Value initial,
            int32_t mode = 0, const ZPDataBaseWord* names = nullptr) {
    KW_ASSERT_MSG(owner != nullptr, "a setting needs its owning class");
    const ZPClassID id = owner->ClassID();
    value_ = dataBase.FindOrAddEntry<T>(owner->SuperClassID(), &id, owner->ClassName(), key,
                                        initial, mode, names);
  }

  bool IsBound() const { return value_ != nullptr; }
  Value* Get() const { return value_; }
  Value& operator*() const { return *value_; }
  operator Value() const { return *value_; }
  ZPPersistent& operator=(Value value) {
    *value_ = value;
    return *this;
  }

 private:
  Value* value_ = nullptr;
};

template <class T>
class ZPPersistentStr;

template <size_t N>
class ZPPersistentStr<char[N]> {
 public:
  static constexpr size_t kSize = N;

  void Init(const ZPClassInfo* owner, const char* key, const char* initial) {
    Init(zp_data_base::ApplicationDataBase(), owner, key, initial);
  }
  void Init(ZPDataBase& dataBase, const ZPClassInfo* owner, const char* key,
            const char* initial) {
    KW_ASSERT_MSG(owner != nullptr, "a setting needs its owning class");
    const ZPClassID id = owner->ClassID();
    text_ = dataBase.FindOrAddEntry<char[N]>(owner->SuperClassID(), &id, owner->ClassName(), key,
                                             initial);
  }

  bool IsBound() const { return text_ != nullptr; }
  // The live text: N bytes, NUL-terminated.
  char* Get() const { return text_; }
  operator char*() const { return text_; }

 private:
  char* text_ = nullptr;
};
