// The file server's rows of the lower rooms' hook tables, registered by
// FC_RegisterHooks() (CL_RegisterRoomHooks(), before the kernel starts):
// the faults room's volume and copy page, the storage room's current file
// name and ring copy.
#include "CL_FaultsHooks.h"
#include "CL_FileClient.h"
#include "CL_FilePages.h"
#include "CL_StorageHooks.h"

namespace {
const FAULTS_FileServerHooks kFaultsFileServer = {FC_IsVolumeActive, FC_SetReturnMaskAndActiveCopyFaultsMask};
char* current_file_name() { return FC_CurFilename; }
const STORAGE_FileServerHooks kStorageFileServer = {current_file_name, FC_CopyRingBufferToFileserver};
} // namespace

void FC_RegisterHooks(void) {
  FAULTS_RegisterFileServerHooks(&kFaultsFileServer);
  STORAGE_RegisterFileServerHooks(&kStorageFileServer);
}
