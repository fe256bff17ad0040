// The stored configuration files of the diagnostic task: the configuration
// ring (DIAG_ConfigFile) searched for the files it holds ("KXBP" and a
// valid header), listed oldest first, the 40 newest kept. The readers of
// the ring's bytes get them with the files' stored secrets blanked.
#pragma once

#include <stdint.h>

#define DIAG_STORED_CONFIG_MAX 40u

// (DIAG_NumStoredConfig, DIAG_CurStoredConfig, DIAG_StoredConfigOffset,
// DIAG_StoredConfigSize are declared in CL_ProcessDeps.h.)

// Offset of the next stored file at or after `p_Offset` in the
// configuration ring and its length in *p_pSize; -1 when there is none.
int32_t DIAG_SearchStoredConfiguration(uint32_t p_Offset, uint32_t* p_pSize);
// Lists the stored files from the ring's start; the number listed. Notes
// where each listed file holds the stored secrets of the sections
// (CL_Secrets.h), which an older firmware stored in the clear.
uint8_t DIAG_ListStoredConfigurations(void);
// `data` holds the `length` bytes of the configuration ring from `offset`
// as read for a reader outside the diagnostic task's own use (a tester's
// file or routine, the copy to the file server): the stored secrets of the
// listed files in it are set to 0.
void DIAG_BlankStoredSecretsOfRing(uint32_t offset, uint8_t* data, uint32_t length);
// The newest stored file's hardware part into section 8's working memory,
// and into the function ring when its CRC-32 is the recorded one (0xFF0007A0);
// the configuration memory file it used is deleted. 1 when the ring was rebuilt.
uint8_t DIAG_CopyLastHardwareConfigurationFileToMemory(void);
// Starts copying the configuration ring into file `p_pFilename` on the
// file server (FC_CopyRingBufferToFileserver); 1 started.
uint8_t DIAG_CopyStoredConfigurationToFileServer(char* p_pFilename);
