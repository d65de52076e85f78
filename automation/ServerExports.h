/* The C interface of an in-process server library: the four standard exports
 * and the class factory they hand out. The object a factory creates is handed
 * over as a heap-allocated std::shared_ptr<automation::Dispatch>, which the
 * caller takes ownership of and deletes. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t DbuResult; /* HRESULT values */

#define DBU_S_OK ((DbuResult)0)
#define DBU_S_FALSE ((DbuResult)1)
#define DBU_E_NOINTERFACE ((DbuResult)0x80004002u)
#define DBU_E_POINTER ((DbuResult)0x80004003u)
#define DBU_E_FAIL ((DbuResult)0x80004005u)
#define DBU_E_OUTOFMEMORY ((DbuResult)0x8007000Eu)
#define DBU_CLASS_E_CLASSNOTAVAILABLE ((DbuResult)0x80040111u)
#define DBU_SELFREG_E_CLASS ((DbuResult)0x80040201u)

/* Interface id every created object answers to (IDispatch). */
#define DBU_IID_IDISPATCH "{00020400-0000-0000-C000-000000000046}"

typedef struct DbuClassFactory {
  /* Creates one object; *object receives a new std::shared_ptr<automation::Dispatch>*. */
  DbuResult (*CreateInstance)(const char* iid, void** object);
  /* Keeps the library loaded while lock is non-zero. */
  DbuResult (*LockServer)(int32_t lock);
} DbuClassFactory;

typedef DbuResult (*DbuGetClassObjectFn)(const char* clsid, const char* iid,
                                         const DbuClassFactory** factory);
typedef DbuResult (*DbuCanUnloadNowFn)(void);
typedef DbuResult (*DbuRegisterServerFn)(void);

/* Creates an object of the loading process's own classes by program id, for a
 * library that keeps a class registry of its own (on Windows every module
 * does): *object receives a new std::shared_ptr<automation::Dispatch>*.
 * DBU_S_FALSE when the process has no such class; a failing factory's Basic
 * error n comes back as 0x800A0000 + n. */
typedef DbuResult (*DbuCreateObjectFn)(const char* progId, void** object);
/* The library's export that takes it: DbuSetObjectCreator. */
typedef DbuResult (*DbuSetObjectCreatorFn)(DbuCreateObjectFn creator);

#ifdef __cplusplus
}
#endif
