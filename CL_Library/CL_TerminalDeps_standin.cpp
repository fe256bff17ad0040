// Stand-ins of what the object-pool store and the pool upload read of
// modules that come later: the auxiliary-function service's pool labels
// and built pool (none: nothing is built; registering releases a pool a
// test built) and the colour tables of the auxiliary pool (none: its own colours). Weak: the
// modules' own definitions replace them. Data only; no kernel object.
#include "CL_Memory.h"
#include "CL_ObjectPool.h"
#include "CL_PoolUpload.h"
#include "CL_PoolUploadDeps.h"
#include "CL_VtServices.h"

__attribute__((weak)) char AUX_PoolName[OP_LABEL_SIZE + 1];
__attribute__((weak)) char AUX_ColoredPoolName[OP_LABEL_SIZE + 1];

__attribute__((weak)) uint16_t AUX_PoolHandle;
__attribute__((weak)) uint32_t AUX_PoolSize;
__attribute__((weak)) uint16_t AUX_PoolIndex;
__attribute__((weak)) uint8_t AUX_AddPool_SKGroups;
__attribute__((weak)) const OP_Group* AUX_AddPool_GroupArray;
__attribute__((weak)) void AUX_BuildAuxiliaryObjectPool(void) {}
__attribute__((weak)) void AUX_RegisterAuxiliaryFunctions(void) {
  if (AUX_PoolHandle) (void)MEM_ReleaseMemory(AUX_PoolHandle);
  AUX_PoolHandle = 0;
  AUX_PoolSize = 0;
}
extern __attribute__((weak)) const uint8_t* const OP_TouchKxColors = nullptr;
extern __attribute__((weak)) const uint8_t* const OP_BTN1Colors = nullptr;
