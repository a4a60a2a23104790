// Root of every scene, framework and viewer class: numeric class ids take the
// place of run-time type information.
#pragma once

#include <cstdint>

constexpr int32_t kZClassIdentifiedClass = 1;

class CZIdentifiedClass {
 public:
  virtual ~CZIdentifiedClass() {}
  // True for this class's id and every ancestor's.
  virtual bool IsKindOf(int32_t nClassID) const { return nClassID == kZClassIdentifiedClass; }
  virtual int32_t GetClassID() const = 0;
  // The object itself as its most-derived pointer.
  virtual void* GetSelf() = 0;
};

// Declares the class-id protocol of a class derived from Base.
#define ZDECLARE_CLASS_ID(ClassID, Base)                     \
 public:                                                     \
  static constexpr int32_t kClassID = (ClassID);             \
  int32_t GetClassID() const override {                      \
    return kClassID;                                         \
  }                                                          \
  bool IsKindOf(int32_t nClassID) const override {           \
    return nClassID == kClassID || Base::IsKindOf(nClassID); \
  }                                                          \
  void* GetSelf() override {                                 \
    return this;                                             \
  }

// The object as a T when it is of kind T (or derived), else null.
template <class T>
T* ZKindCast(CZIdentifiedClass* pObject) {
  return (pObject && pObject->IsKindOf(T::kClassID)) ? static_cast<T*>(pObject) : nullptr;
}
template <class T>
const T* ZKindCast(const CZIdentifiedClass* pObject) {
  return (pObject && pObject->IsKindOf(T::kClassID)) ? static_cast<const T*>(pObject) : nullptr;
}
