/** @file
 *  Layers over a space (SSD cache, HA, migration, snapshot origin): what the space model asks of them. */
#ifndef ORVA_STORAGE_VIRTUAL_SPACE_H
#define ORVA_STORAGE_VIRTUAL_SPACE_H

#include <stdint.h>
#include <stdio.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/* The kinds of layer and their table. */

/** One bit per kind of layer; the table's rows are the stack from the bottom up: FCACHE, HA, MIGRATION,
 *  SNAPSHOT_ORG. */
typedef enum VSpaceType {
  VSPACE_FCACHE = 1,       /**< SSD flash cache */
  VSPACE_SNAPSHOT_ORG = 2, /**< snapshot-origin device */
  VSPACE_HA = 4,           /**< DRBD for high availability */
  VSPACE_MIGRATION = 8,    /**< DRBD for storage migration */
  VSPACE_ALL = 15,
} VSpaceType;

/** The answer of a slot for an operation that its kind lacks; like an absent slot, it does not apply. */
enum { VSPACE_NOT_IMPLEMENTED = -99 };

/** The size of every device path a slot writes. */
enum { VSPACE_DEVICE_SIZE = 128 };

/** The actions that ORVAVSpaceCanDo weighs, by the operation that asks. */
typedef enum VSpaceAction {
  VSPACE_ACTION_CREATE = 0,
  VSPACE_ACTION_DELETE = 1,
  VSPACE_ACTION_LOAD = 2,
  VSPACE_ACTION_UNLOAD = 3,
  VSPACE_ACTION_RELOAD = 4,
  VSPACE_ACTION_CREATE_ALL = 5,
  VSPACE_ACTION_LOAD_ALL = 7,
  VSPACE_ACTION_LOAD_IN_STAGE = 8,
  VSPACE_ACTION_UNLOAD_IN_STAGE = 9,
  VSPACE_ACTION_RESIZE_ALL = 11,
  VSPACE_ACTION_CHANGE_ALL = 12,
} VSpaceAction;

/** The file-system type that tells IsApplicable to read it from the device. */
enum { VSPACE_FS_FROM_DEVICE = 17 };

/** Input of Create and Load: the device under the layer, the space, the kind's configuration entry (may be NULL). */
typedef struct VSpaceBuildIn {
  const char* szUnder;
  SpaceInfo* pSpace;
  void* pEntry;
} VSpaceBuildIn;

/** Input of Delete. */
typedef struct VSpaceDeleteIn {
  const char* szDevice; /**< the layer's device */
  SpaceInfo* pSpace;
  const char* szUnder; /**< may be NULL */
  uint32_t blFastRemove;
} VSpaceDeleteIn;

/** Input of Unload. */
typedef struct VSpaceUnloadIn {
  const char* szDevice;
  SpaceInfo* pSpace;
} VSpaceUnloadIn;

/** Input of Change. */
typedef struct VSpaceLayerChangeIn {
  uint32_t flags; /**< VSpaceChangeFlags */
  SpaceInfo* pSpace;
  const char* szOldUUID;
  const char* szNewRAIDUUID;
  const char* szNewReference;
} VSpaceLayerChangeIn;

/** Input of OnlineResize. */
typedef struct VSpaceResizeIn {
  SpaceInfo* pSpace;
  const char* szUnder;
} VSpaceResizeIn;

/** Input of Status. */
typedef struct VSpaceStatusIn {
  int word;
  const char* szDevice;
} VSpaceStatusIn;

/** Input of IsApplicable. */
typedef struct VSpaceLayerQuery {
  uint32_t spaceType; /**< the SpaceType of the space */
  void* pEntry;       /**< NULL when no configuration entry was found */
  uint32_t action;    /**< a VSpaceAction */
  uint32_t blCreate;  /**< 1 only when the capability check asks for action 0 */
  SpaceInfo* pSpace;
  uint32_t fsType; /**< VSPACE_FS_FROM_DEVICE, 16 the default file system, or a platform file-system type */
} VSpaceLayerQuery;

/** Input of ConfSearch. */
typedef struct VSpaceConfSearchIn {
  SpaceInfo* pSpace;
  void* pConfig;
} VSpaceConfSearchIn;

/** Input of DeleteConfig. */
typedef struct VSpaceDeleteConfIn {
  const char* szUUID;
  const char* szDevice; /**< the layer's recorded device; NULL or empty: not recorded */
  uint32_t reserved;
} VSpaceDeleteConfIn;

/** Input of CanMountVolume. */
typedef struct VSpaceMountCheckIn {
  SpaceInfo* pSpace;
  void* pEntry;
  uint32_t alive; /**< 1 when the layer is in the space's status line */
} VSpaceMountCheckIn;

/** One kind of layer: its type, its name (the key of the status line) and its operations; a NULL slot is an
 *  operation the kind does not have. Results of 0 or more are success. */
typedef struct VSpaceImp {
  uint32_t type;
  const char* name;
  int (*Create)(VSpaceBuildIn* pIn, char* szOut);     /**< builds the layer on the under device; szOut: 128 bytes */
  int (*Delete)(VSpaceDeleteIn* pIn);                 /**< tears it down and removes what it recorded */
  int (*Load)(VSpaceBuildIn* pIn, char* szOut);       /**< brings an existing layer up (a kind may create it) */
  int (*Unload)(VSpaceUnloadIn* pIn);                 /**< takes it down, keeping its configuration */
  int (*Change)(VSpaceLayerChangeIn* pIn);            /**< updates what it recorded about the space */
  int (*OnlineResize)(VSpaceResizeIn* pIn);           /**< grows it to the new size of its under device */
  int (*Status)(VSpaceStatusIn* pIn, uint32_t* pOut); /**< nothing calls it */
  int (*TriggerEvent)(uint32_t event);
  int (*IsApplicable)(VSpaceLayerQuery* pQuery); /**< non-zero: the kind applies to the space for the action */
  int (*IsSupported)(void);                      /**< non-zero: the appliance supports the kind now */
  int (*ConfSearch)(VSpaceConfSearchIn* pIn, void** ppEntry); /**< non-zero when the space has an entry */
  void* (*GetConfig)(void);                                   /**< a configuration handle, or NULL */
  void (*FreeConfig)(void* pConfig);                          /**< NULL is allowed */
  int (*ConfCheck)(void);                         /**< 1 the configuration passes, 0 not, -99 not implemented */
  int (*DeleteConfig)(VSpaceDeleteConfIn* pIn);   /**< removes the configuration of a layer that is not present */
  int (*ContinueOnLoadFail)(void);                /**< 0: a failed load ends the load-all walk */
  int (*CanMountVolume)(VSpaceMountCheckIn* pIn); /**< 0 forbids mounting the volume */
} VSpaceImp;

/** The layer table, bottom row first, ended by an all-zero row. */
extern VSpaceImp gVSpaceImp[5];

/** One space's line of the layer status file as a string hash: "SPACE" (the space device), "REFERENCE", one key per
 *  present layer by row name with its device, and "UUID" after a read by space path. */
typedef OLIBCSzHash* VSpaceLayerConf;

/** The context of one layer operation: the space's UUID and its layer hash. */
typedef struct VSpaceCommonInput {
  char* szUUID;
  VSpaceLayerConf hash;
} VSpaceCommonInput;

/** What ORVAVSpaceChangeAll passes to every layer of a space. */
typedef struct VSpaceChangeInput {
  uint32_t flags; /**< VSpaceChangeFlags */
  SpaceInfo* pSpace;
  const char* szNewReference;
  const char* szNewRAIDUUID;
} VSpaceChangeInput;

/** VSpaceChangeInput.flags. */
enum VSpaceChangeFlags {
  VSPACE_CHANGE_REFERENCE = 1, /**< a new reference path */
  VSPACE_CHANGE_RAID_UUID = 2, /**< a new RAID UUID */
};

/** One layer kind and its configuration; an array of them ends with a pair of type 0. */
typedef struct VSpaceConfList {
  uint32_t type; /**< the layer type; 1 is the flash-cache layer, whose configuration is a FlashCacheConfig chain */
  void* pConfig;
} VSpaceConfList;

/** The input of ORVAVSpaceConfCheck. */
typedef struct VSpaceConfCheckInput {
  uint32_t mode;  /**< 1 by type mask, 2 by stage, any other value every row */
  int stage;      /**< mode 2: 1, 2 or 3 */
  uint32_t types; /**< mode 1: a type mask; mode 2: the target type, 1 or 2 */
} VSpaceConfCheckInput;

/** The input of ORVAVSpaceResizeAll: the space that grew (nothing else is read). */
typedef struct VSpaceResizeAllInput {
  SpaceInfo* pSpace;
  void* pfnProgress;
} VSpaceResizeAllInput;

/** One pair of a parsed status entry; a list in entry order. */
typedef struct VSpaceLayerEntry {
  uint32_t type; /**< the row's VSpaceType, or (uint32_t)-1 for SPACE, REFERENCE and unknown names */
  char* szName;
  char* szValue;
  struct VSpaceLayerEntry* pNext;
} VSpaceLayerEntry;

/** The key of a status-line lookup: a UUID (or, for ORVAVSpaceLayerPathGet, a reference path) or a space path. */
typedef struct VSpaceLayerKey {
  const char* szUUID;
  const char* szSpacePath;
} VSpaceLayerKey;

/** The layer status file and its archive copy. */
#define VSPACE_LAYER_STATUS_FILE "/run/orvastorage/vspace_layer.status"
#define VSPACE_LAYER_ARCHIVE_FILE "/etc/space/vspace_layer.conf"

/* The stack operations that the public operations are built from. */

/** Fills the context of a layer operation: the space's UUID and its line as a hash (seeded with SPACE and REFERENCE
 *  when it has none). Each output is optional. Answers 0, or -1 (NULL space: 0x0D00). */
int ORVAVSpaceCommonInputGet(SpaceInfo* pSpace, char** pszUUID, VSpaceLayerConf* pHash);
/** Frees a context's parts; NULL is allowed. */
void ORVAVSpaceCommonInputFree(char* szUUID, VSpaceLayerConf hash);
/* The rows are found by their exact type: a mask of several bits, or 0, names no row. The writers take the hash by
 * address, as the hash setters may replace the handle; they record a layer that stands (SPACE, REFERENCE and the row
 * name with its device) and remove the key of one that is gone. Devices go to the caller's buffer when one is given;
 * one too small is left as it was (0x2900). Results are 0, or -1 with the error slot set, unless told otherwise. */

/** A row's GetConfig slot. */
typedef void* (*VSpaceGetConfigFn)(void);
/** The row of the type, or NULL (logged). */
const VSpaceImp* FindImp(uint32_t type);
/** The row's GetConfig slot, or NULL. */
VSpaceGetConfigFn GetConfig(uint32_t type);
/** The entry the row's ConfSearch finds for the input, or NULL (no row or input, no configuration in the input, no
 *  slot, nothing found): ConfSearch is asked only when there is a configuration. */
void* FindConfig(uint32_t type, VSpaceConfSearchIn* pIn);
/** Hands a configuration back to the row's FreeConfig; NULL does nothing. */
void FreeConfig(uint32_t type, void* pConfig);
/** Builds a layer on the under device, records it and writes its device. All arguments but the entry are required
 *  (cbOut >= 1, else 0x0D00); no row is 0xBC00; a failed or missing Create records nothing. */
int CreateLayer(uint32_t type, const char* szUnder, SpaceInfo* pSpace, void* pEntry, VSpaceLayerConf* pHash,
                char* szOut, int cbOut);
/** Brings a layer up on the under device, records it and writes its device (szOut optional). Space, under device and
 *  a hash with a handle are required (0x0D00); no row is 0xBC00; a failed load leaves 0x8100 unless the layer set its
 *  own code, and records nothing. */
int LoadLayer(uint32_t type, SpaceInfo* pSpace, const char* szUnder, void* pEntry, VSpaceLayerConf* pHash, char* szOut,
              int cbOut);
/** Loads the row's layer when the kind applies for loading, else creates it when it applies for creation, with the
 *  space's entry in the configuration (may be NULL). -1 without a log when the kind is not supported or does not
 *  apply, -1 when the slot fails; on success only the row's key is set, and a buffer too small is emptied (0x2900)
 *  while the result stays 0. */
int LoadOrCreateLayer(const VSpaceImp* pImp, const char* szUnder, SpaceInfo* pSpace, void* pConfig,
                      VSpaceLayerConf* pHash, char* szOut, int cbOut);
/** The device under a type: the nearest lower recorded layer, else (also for a type without a row) SPACE. -1 without
 *  a SPACE value. */
int GetUnderDevPath(uint32_t type, VSpaceLayerConf hash, char* szOut, int cbOut);
/** Takes down, top first, the recorded layers above the type, removing the key of each that goes, and reports their
 *  types in *pDown (required; after a failure, those down before it). Then writes (szOut optional) the device that
 *  what comes back goes on: stage 1 the device under the type, stage 2 the type's own device when recorded, else the
 *  device under it; the space path for a type without a row. Stages other than 1 and 2 are 0x0D00; a failed unload
 *  stops the walk and its layer stays recorded. */
int UnloadTopLayer(const char* szUUID, SpaceInfo* pSpace, uint32_t type, VSpaceLayerConf* pHash, int stage, char* szOut,
                   int cbOut, uint32_t* pDown);
/** Takes the type's layer down, removes its key and writes (szOut optional) the device under it. No row: 0xBC00. */
int UnLoadLayer(uint32_t type, const char* szDevice, SpaceInfo* pSpace, VSpaceLayerConf* pHash, char* szOut, int cbOut);
/** Takes the row's layer down when the kind allows it (else 0x0300) and removes its key. */
int UnLoadLayerByImp(const VSpaceImp* pImp, const char* szDevice, SpaceInfo* pSpace, VSpaceLayerConf* pHash);
/** Tears the type's layer down, removes its key and writes the device under it; after a failure (no row: 0xBC00) the
 *  key stays and the layer device is written instead. */
int DeleteLayer(uint32_t type, const char* szDevice, SpaceInfo* pSpace, VSpaceLayerConf* pHash, char* szOut, int cbOut,
                uint32_t blFastRemove);
/** Brings back, bottom first, the layers above the type (every row for a type without one) whose types are in the
 *  mask of those down, the first on the base device and each on the one below it, recording each that comes up. A
 *  failed load stops the walk and leaves the layers above down. The device standing on top (the base when none came
 *  up) is written to szOut (optional) also after a failure. */
int ReloadTopLayer(uint32_t type, const char* szBase, const char* szUUID, SpaceInfo* pSpace, VSpaceLayerConf* pHash,
                   uint32_t down, char* szOut, int cbOut);
/** 1 when every row in the mask has an OnlineResize slot, else 0. */
int CanOnlineResizeAll(uint32_t types);
/** Grows the layers in the mask, bottom first, each to its under device, and writes the device of the last (the space
 *  path when the mask selects none; szOut optional). A failed resize, or a layer in the mask that is not recorded,
 *  stops the walk. */
int DoOnlineResizeAll(SpaceInfo* pSpace, uint32_t types, VSpaceLayerConf hash, char* szOut, int cbOut);
/** Passes a change to every layer's Change slot. Answers -1 when a slot failed (every slot is still asked), else 0. */
int DoChangeAll(SpaceInfo* pSpace, uint32_t flags, const char* szNewReference, const char* szUUID,
                const char* szNewRAIDUUID);
/** Takes every recorded layer down, top first, removing its key; the unloaded types go to the mask and the device left
 *  on top to szOut (cbOut >= 1 required). After a failure szOut is the device that failed. */
int DoUnloadLayerAll(SpaceInfo* pSpace, VSpaceLayerConf* pHash, char* szOut, int cbOut, uint32_t* pUnloaded);
/** The row name of the type, or NULL. */
const char* GetStrSpaceType(uint32_t type);
/** The device of the highest recorded layer; szOut is zero-filled when none is recorded. 0, or -1 (0x0D00). */
int GetLayerTopPath(VSpaceLayerConf hash, char* szOut, int cbOut);
/** The device of the type's layer; -1 when it is not recorded or the type has no row. */
int GetLayerPath(VSpaceLayerConf hash, uint32_t type, char* szOut, int cbOut);
/** Sets the record's top device from the hash, and its snapshot-origin device when one is recorded (else it keeps
 *  the one it had). -1 only for a NULL hash or record. */
int FillVSpace(VSpaceLayerConf hash, SpaceInfo* pSpace);
/** Whether a row belongs to a stage of a walk (1, else 0). seen and done start at 0 for each walk; the walker stops at
 *  a row that does not match once done is set. Over a bottom-up walk stage 1 is the rows below the target, 2 those
 *  above it, 3 the target alone; a top-down walk swaps 1 and 2. */
int IsMatchStage(int stage, uint32_t rowType, uint32_t targetType, int* pSeen, int* pDone);
/** Writes the space's line (failure 0x8100), refreshes the record from it and writes the top device (cbOut >= 1). */
int CommonOutput(const char* szUUID, VSpaceLayerConf hash, SpaceInfo* pSpace, char* szOut, int cbOut);
/** May an action be done on a space's layers of a type mask: 1 may, 0 may not (error slot set), -1 bad parameter.
 *  The optional flag receives the table's second answer. */
int ORVAVSpaceCanDo(SpaceInfo* pSpace, uint32_t action, uint32_t types, uint32_t* pFlag);

/* The layer status file. */

/** Reads a space's line by UUID or space path into a hash (and an entry list). Answers 0; -1 with 0x2000 when the
 *  file or the line is absent, 0x0400 when the lock cannot be had, 0x0A00 when the file cannot be read. */
int ORVAVSpaceLayerConfGet(const char* szFile, const VSpaceLayerKey* pKey, VSpaceLayerConf* pHash,
                           VSpaceLayerEntry** ppList);
/** Writes a space's line (a hash of only SPACE and REFERENCE removes it; an empty hash writes nothing), then the
 *  archive copy. Answers 0 or -1. */
int ORVAVSpaceLayerConfSet(const char* szUUID, VSpaceLayerConf hash);
/** Removes a space's line (NULL: the whole file); a missing file or line is nothing to do. With archive set the
 *  archive then follows: a new copy, or, once the whole file is gone, no archive either. Answers 0 or -1. */
int LayerConfDelete(const char* szUUID, int archive);
/** Parses an entry (NAME:value pairs split by commas) into the hash (by address, optional) and appends its pairs to
 *  the list (optional). A piece without a colon ends the parse; the pairs before it stay. -1 (0x0D00) for a NULL entry
 *  or a hash address without a handle. */
int LayerConfEntryParse(const char* szEntry, VSpaceLayerConf* pHash, VSpaceLayerEntry** ppList);
/** The entry text of a hash; NULL for an empty hash, a failure, or a value holding a comma, a double quote or a
 *  newline (0x0D00). Free it with free(). */
char* LayerConfEntryToStr(VSpaceLayerConf hash);
/** Writes "<key>=<entry>" and a newline to a stream, the entry unquoted. 0, or -1 (0x0D00, 0x0B00). */
int LayerConfWrite(FILE* stream, const char* szKey, VSpaceLayerConf hash);
/** Empties a hash (by address, with a handle) and seeds it with the space's SPACE and REFERENCE. 0, or -1 (0x0D00). */
int LayerConfInit(const SpaceInfo* pSpace, VSpaceLayerConf* pHash);
/** Frees an entry list and sets it to NULL; NULL is allowed. */
void ORVAVSpaceLayerConfFree(VSpaceLayerEntry** ppList);
/** Takes the status file's lock: operation 1 shared, 2 exclusive (else 0x0D00), non-blocking with 201 tries 50 ms
 *  apart (then 0x0400). The open lock file goes to *ppLock. 0 or -1. */
int LayerConfLock(int operation, FILE** ppLock);
/** Releases a lock of LayerConfLock and sets it to NULL; an empty lock does nothing. */
void LayerConfUnLock(FILE** ppLock);
/** Takes the exclusive lock and opens the status file with the mode; NULL when either fails (the file: 0x0900, the
 *  lock released). */
FILE* LayerConfOpen(FILE** ppLock, const char* szMode);
/** Closes a file of LayerConfOpen, makes the archive copy when it was open for writing, and releases the lock. */
void LayerConfClose(FILE* pFile, FILE** ppLock);
/** Copies the status file over its archive. 0, or -1 (0x0B00). */
int LayerConfArchive(void);

/** Clears and refills the top device and snapshot-origin device of a record from its line; a space without a line is
 *  no error. Answers 0, or -1. */
int ORVAVSpaceInfoCheck(SpaceInfo* pSpace);
/** The OR of the layer types present in a space's line. Answers 0 or -1. */
int ORVAVSpaceLayerNumGet(SpaceInfo* pSpace, uint32_t* pTypes);
/** The device of one layer of the space whose line has that reference path (or, without one, that space path).
 *  Answers 0, or -1 (0x2000 no such layer, 0x0600 no such line). */
int ORVAVSpaceLayerPathGet(uint32_t type, const VSpaceLayerKey* pKey, char* szOut, int cbOut);
/** When a path is a device (or the space device or reference) of some space's line, writes that space's path.
 *  Answers 0, else -1 with 0x0600. */
int ORVAVSpaceLayerSpacePathGet(const char* szDevice, char* szSpacePath, int cbSpacePath);

/* The layer operations. Those that answer a device after acting write it when out is given; a buffer too small for
 * it is left empty with 0x2900 in the error slot, and the answer is still the act's own. ORVAVSpaceLoadAll,
 * ORVAVSpaceLoadInStage, ORVAVSpaceCreate and ORVAVSpaceLoad refuse a space with neither a UUID nor a line (0x0D00)
 * before anything is touched, since no line could name a layer they bring up; ORVAVSpaceCreateAll removes what it
 * built when the line cannot be written. */

/** Builds every applicable layer bottom-up and writes the top device (the space path when none applies). 0 or -1;
 *  on failure the layers made are removed top-down: when all went the space has no line, else the line names the
 *  layer that would not go and those below it. */
int ORVAVSpaceCreateAll(SpaceInfo* pSpace, uint32_t fsType, char* szOut, int cbOut);
/** Deletes the whole stack top-down and removes the space's line. 0 or -1; on failure the line names only the layers
 *  still standing. */
int ORVAVSpaceDeleteAll(SpaceInfo* pSpace, char* szOut, int cbOut);
/** Loads or creates every layer bottom-up and records the stack (0 even when a layer failed to load). 0 or -1
 *  (0x0D00 for a space with neither a UUID nor a line). */
int ORVAVSpaceLoadAll(SpaceInfo* pSpace, VSpaceConfList* pConfigs, char* szOut, int cbOut);
/** Unloads the whole stack top-down and removes the space's line. 0 or -1. */
int ORVAVSpaceUnloadAll(SpaceInfo* pSpace, char* szOut, int cbOut);
/** Loads or creates, bottom-up, the layers of a stage of a target type (1 below it, 2 above it, 3 the target
 *  alone), records the stack and writes its top device. szOut and cbOut >= 1 are required (0x0D00). 0 or -1. */
int ORVAVSpaceLoadInStage(SpaceInfo* pSpace, int stage, uint32_t target, VSpaceConfList* pConfigs, char* szOut,
                          int cbOut);
/** Unloads, top-down, the layers of a stage of a target type (1 above it, 2 below it, 3 the target alone), records
 *  what stands and writes the top device. szOut and cbOut >= 1 are required (0x0D00). 0 or -1; on failure the line
 *  names only the layers still standing. */
int ORVAVSpaceUnLoadInStage(SpaceInfo* pSpace, int stage, uint32_t target, char* szOut, int cbOut);
/* One kind of layer. Each takes the layers above the kind down, acts, brings them back on the device it leaves and
 * writes the top device; the space's line then names the layers still standing, whichever step failed, each brought
 * back under the device it came up as. A type that is not one kind (0, 15, a mask) is refused before anything is
 * touched (0xBC00). 0, or -1 when any step failed (0x8100 for a failed layer step or line write). */

/** Inserts a layer of the type (pEntry: its configuration entry, NULL to look it up). */
int ORVAVSpaceCreate(SpaceInfo* pSpace, uint32_t type, void* pEntry, char* szOut, int cbOut);
/** Removes the layer of the type. The record is not refreshed: read it again. For a space without a UUID the line
 *  goes once no layer stands, and is otherwise written under the key it was read under. */
int ORVAVSpaceDelete(SpaceInfo* pSpace, uint32_t type, char* szOut, int cbOut, uint32_t blFastRemove);
/** Loads a layer of the type that is not recorded. */
int ORVAVSpaceLoad(SpaceInfo* pSpace, uint32_t type, void* pEntry, char* szOut, int cbOut);
/** Unloads the layer of the type, keeping its configuration. */
int ORVAVSpaceUnload(SpaceInfo* pSpace, uint32_t type, char* szOut, int cbOut);
/** Unloads and loads again a recorded layer of the type; refused (-1, no error code) when none is recorded. The line
 *  is rewritten and the record refreshed, also when the layer did not come back: it then leaves the line. */
int ORVAVSpaceReload(SpaceInfo* pSpace, uint32_t type, char* szOut, int cbOut);
/** Grows every present layer, bottom-up, to the new size of the device under it; nothing to do for an SSD cache.
 *  Writes the top device (szOut may be NULL with cbOut 0). 0 or -1. */
int ORVAVSpaceResizeAll(const VSpaceResizeAllInput* pInput, char* szOut, int cbOut);
/** Passes a new reference path or RAID UUID to every layer of a space and rewrites its line: under the new RAID UUID,
 *  the old line removed only once that write succeeded and the UUIDs differ; the record (its reference, its UUID and
 *  its first array's UUID) takes the new values. A flag without its value, or a value too long for the record, is
 *  refused (0x0D00) before anything is done. Otherwise every step is done, and the answer is 0, or -1 when a layer or
 *  the status file failed. */
int ORVAVSpaceChangeAll(const VSpaceChangeInput* pInput);
/** Sends an event to every kind in the mask (1 and 2 make the snapshot origin initialise). 0, or -1 (0x0D00) for a
 *  zero mask or event. */
int ORVAVSpaceTriggerEvent(uint32_t types, uint32_t event);
/** 1 when the volume on the space may be mounted, else 0. */
int ORVAVSpaceCanMountVolumeCheck(SpaceInfo* pSpace);
/** A recorded layer's device and the device under it. 0 (nothing written for a type that is not one kind), or -1
 *  when the type is not recorded. */
int ORVAVSpacePathInfoGet(SpaceInfo* pSpace, uint32_t type, char* szLayer, int cbLayer, char* szUnder, int cbUnder);
/** The device under a recorded layer of type 1, 2 or 4 (else 0x0D00). 0, or -1 (no error code) when the layer is not
 *  recorded. */
int OLIBVSpaceUnderDevPathGet(SpaceInfo* pSpace, uint32_t type, char* szOut, int cbOut);
/** Lists the configuration of every layer kind into a new array ended by a pair of type 0. Answers the number of
 *  pairs with the end pair, or -1 (NULL: 0x0D00). Free it with ORVAVSpaceConfFree. */
int ORVAVSpaceConfEnum(VSpaceConfList** ppList);
/** Frees a list of ORVAVSpaceConfEnum, each configuration through its row; NULL is allowed. */
void ORVAVSpaceConfFree(VSpaceConfList* pList);
/** Runs the configuration check of the selected kinds. 0, or -1 when one does not pass or for bad input (0x0D00). */
int ORVAVSpaceConfCheck(const VSpaceConfCheckInput* pInput);

ORVA_END_DECLS

#endif
