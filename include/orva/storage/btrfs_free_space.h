/** @file
 *  The free space of btrfs volumes: switching a volume to the free-space tree ("space_cache=v2") and following that
 *  conversion, and the record of how fragmented a volume's free space is.
 *
 *  The conversion runs in a process of its own that holds the pool's batch lock, marks the volume's space busy
 *  (build task 28), unmounts the volume through the unmount wrapper and its hooks, mounts it once with the free-space
 *  tree and mounts it back the normal way. Nothing here works while high availability runs (0xD900).
 *
 *  The fragmentation record lives on the volume, in the section named by its file-system UUID of
 *  "<volume>/@eaDir/frag_analysis"; the analysis itself is an outside program's. */
#ifndef ORVA_STORAGE_BTRFS_FREE_SPACE_H
#define ORVA_STORAGE_BTRFS_FREE_SPACE_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** The state of a volume's free-space tree. */
typedef enum BtrfsFreeSpaceTreeStatus {
  BTRFS_FREE_SPACE_TREE_ENABLED = 1,  /**< the file system has the tree */
  BTRFS_FREE_SPACE_TREE_BUILDING = 4, /**< the kernel builds it; the block-group counts are answered */
  BTRFS_FREE_SPACE_TREE_UNKNOWN = 16, /**< the state cannot be read */
  BTRFS_FREE_SPACE_TREE_ABSENT = 32,  /**< neither enabled nor being built */
} BtrfsFreeSpaceTreeStatus;

/** The feature value of the free-space tree of a file system by its UUID: 1 enabled, 0 not. A mounted file system
 *  (its sysfs folder exists) without the feature file has no tree: 0. Answers 0, or -1 (0x0D00 when the file system
 *  is not mounted, 0xD900 while high availability runs). */
int BtrfsFreeSpaceTreeFeatureStatusFromUUIDGet(const char* szUUID, int* pValue);
/** As BtrfsFreeSpaceTreeFeatureStatusFromUUIDGet for the btrfs on a device. */
int ORVABtrfsFreeSpaceTreeFeatureStatusGet(const char* szDevice, int* pValue);

/** The state of the free-space tree (a BtrfsFreeSpaceTreeStatus, written whenever the arguments are given) and,
 *  while it is being built, the block groups done and the block groups of the file system. Answers 0 or -1. */
int BtrfsFreeSpaceTreeProgressByUUIDGet(const char* szUUID, uint32_t* pProcessed, uint32_t* pTotal, uint32_t* pStatus);
/** As BtrfsFreeSpaceTreeProgressByUUIDGet for the btrfs on a device. */
int ORVABtrfsFreeSpaceTreeProgressGet(const char* szDevice, uint32_t* pProcessed, uint32_t* pTotal, uint32_t* pStatus);

/** Asks the kernel to stop building the free-space tree; nothing is written when no build runs. */
int BtrfsFreeSpaceTreeFromUUIDAbortSet(const char* szUUID, int value);
/** As BtrfsFreeSpaceTreeFromUUIDAbortSet for the btrfs on a device. */
int ORVABtrfsFreeSpaceTreeAbortSet(const char* szDevice, int value);

/** Starts the conversion of a mounted btrfs volume (its mount path) to the free-space tree in a process of its own.
 *  Answers 0 at once when that process was started (the caller reaps it, then reads the feature value; the process
 *  exits with 0 when the volume went through the unmount wrapper and is mounted back, else 1), or -1: 0xF500 the
 *  volume is not mounted, 0xD900 it is not btrfs or high availability runs. */
int ORVABtrfsFreeSpaceTreeEnable(const char* szVolumePath);

/** FragAnalysis.status of a volume whose free space counts as fragmented. */
#define FRAG_ANALYSIS_FRAGMENTED 4
/** Room of FragAnalysis.uuid, terminating zero included. */
#define FRAG_ANALYSIS_UUID_SIZE 37

/** The last fragmentation analysis of a volume's free space. */
typedef struct FragAnalysis {
  char uuid[FRAG_ANALYSIS_UUID_SIZE]; /**< the volume's btrfs file-system UUID; filled by the load */
  int32_t status;                     /**< the analysis result; FRAG_ANALYSIS_FRAGMENTED means fragmented */
  uint8_t frag_degree;                /**< the degree of fragmentation, as the analyser sets it */
  uint64_t total_cont_size;           /**< contiguous free space, as the analyser reports it */
  uint64_t total_frag_size;           /**< fragmented free space */
  uint64_t cont_count;                /**< contiguous free pieces */
  uint64_t frag_count;                /**< fragmented free pieces */
  long last_checking_time;            /**< seconds since the epoch */
  long last_analyzing_time;
  long last_notifying_time;
} FragAnalysis;

/** Fills a caller's record from the volume's record (all fields 0 but the UUID when there is none). Call it before
 *  any other function here: it fills the UUID that the update needs and makes the lock folder. */
int ORVABtrfsFreeSpaceAnalysisLoad(const char* szVolumePath, FragAnalysis* pAnalysis);
/** Writes the whole record; a time of 0 keeps the stored time of that key. */
int ORVABtrfsFreeSpaceAnalysisUpdate(const char* szVolumePath, const FragAnalysis* pAnalysis);
/** Sets the time of the last notification in the volume's existing record. */
int ORVABtrfsFreeSpaceAnalysisUpdateNotificationTime(const char* szVolumePath, long time);
/** *pFlag 1 when the stored status says fragmented, else 0. Answers 0, or -1 when the stored status cannot be read. */
int ORVABtrfsIsFreeSpaceFragmented(const char* szVolumePath, int* pFlag);
/** Writes the event-log entry and sends the user the notification that the volume's free space is fragmented. */
int ORVABtrfsFreeSpaceAnalysisNotify(const char* szVolumePath);
/** Analysing the free space: not supported (-1, 0xD900). */
int ORVABtrfsFreeSpaceAnalyze(void);

ORVA_END_DECLS

#endif
