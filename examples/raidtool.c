#define _POSIX_C_SOURCE 200809L

#include "raidtool.h"

#include <stdio.h>
#include <string.h>

#include <orva/storage/data_scrubbing.h>

static const char kMarkerPrefix[] = "/run/space/ScrubbingAction-";

RaidToolMethod RaidToolMethodOf(int argc, char* const argv[], const char** pSpacePath) {
  if (argc == 3 && strcmp(argv[1], "--method=sche-scrubbing") == 0 && strcmp(argv[2], "--run") == 0) {
    return RAIDTOOL_SCHEDULE_RUN;
  }
  if (argc == 3 && strcmp(argv[1], "--method=scrubbing-unit") == 0 && argv[2][0] == '/') {
    if (pSpacePath) *pSpacePath = argv[2];
    return RAIDTOOL_SCRUBBING_UNIT;
  }
  return RAIDTOOL_USAGE;
}

static const struct {
  const char* word;
  int trigger;
  int startStatus;
} kTriggers[] = {
    {"manual", SCRUBBING_TRIGGER_MANUAL, SCRUBBING_STATUS_MANUAL},
    {"schedule", SCRUBBING_TRIGGER_SCHEDULE, SCRUBBING_STATUS_IDLE},
    {"kernel", SCRUBBING_TRIGGER_SYSTEM, SCRUBBING_STATUS_BY_SYSTEM},
};

int RaidToolTriggerOfWord(const char* word) {
  for (size_t i = 0; word && i < sizeof kTriggers / sizeof kTriggers[0]; ++i) {
    if (strcmp(word, kTriggers[i].word) == 0) return kTriggers[i].trigger;
  }
  return -1;
}

int RaidToolStartStatusOf(int trigger) {
  for (size_t i = 0; i < sizeof kTriggers / sizeof kTriggers[0]; ++i) {
    if (kTriggers[i].trigger == trigger) return kTriggers[i].startStatus;
  }
  return -1;
}

int RaidToolMarkerPath(const char* uuid, char* buffer, size_t size) {
  if (!uuid || !*uuid || !buffer) return -1;
  const int length = snprintf(buffer, size, "%s%s", kMarkerPrefix, uuid);
  return length < 0 || (size_t)length >= size ? -1 : 0;
}

/* A record of /dev/kmsg is "<priority>,<sequence>,<microseconds>,<flags>;<text>\n", possibly followed by
 * continuation lines; md ends every pass with "md: md<N>: <kind> done." or "... interrupted.", and a repair pass is
 * of the kind "requested-resync". */
RaidToolKernelWord RaidToolKernelWordOf(const char* record, int mdNumber) {
  const char* text = record ? strchr(record, ';') : NULL;
  if (!text) return RAIDTOOL_KERNEL_SILENT;
  char done[64];
  char interrupted[64];
  snprintf(done, sizeof done, "md: md%d: requested-resync done.", mdNumber);
  snprintf(interrupted, sizeof interrupted, "md: md%d: requested-resync interrupted.", mdNumber);
  ++text;
  const size_t length = strcspn(text, "\n");
  if (length == strlen(done) && strncmp(text, done, length) == 0) return RAIDTOOL_KERNEL_DONE;
  if (length == strlen(interrupted) && strncmp(text, interrupted, length) == 0) return RAIDTOOL_KERNEL_INTERRUPTED;
  return RAIDTOOL_KERNEL_SILENT;
}

int RaidToolIsRepairing(const char* syncAction) {
  return syncAction && strncmp(syncAction, "repair", 6) == 0 && (syncAction[6] == '\0' || syncAction[6] == '\n');
}

int RaidToolStatusKeepsPosition(int status) {
  return status == SCRUBBING_STATUS_PAUSED || status == SCRUBBING_STATUS_PAUSED_ALL ||
         status == SCRUBBING_STATUS_SUSPENDED || status == SCRUBBING_STATUS_PAUSED_AGAIN;
}

/* A completed pass and one stopped in its first moments both leave sync_min 0: the kernel's word tells them apart.
 * Without it, a pass counts as completed only when sync_min is 0 and no stop changed the space's status; a cancel of
 * a scheduled run (status 0 before and after) in its first moments then still counts as completed. */
RaidToolPassOutcome RaidToolPassOutcomeOf(const RaidToolPassEnd* end) {
  if (!end) return RAIDTOOL_PASS_LEAVE;
  if (end->kernel == RAIDTOOL_KERNEL_DONE) return RAIDTOOL_PASS_COMPLETED;
  if (RaidToolStatusKeepsPosition(end->statusAfter)) return RAIDTOOL_PASS_KEEP;
  if (end->kernel == RAIDTOOL_KERNEL_INTERRUPTED) return RAIDTOOL_PASS_LEAVE;
  if (end->statusAfter == end->startStatus && end->syncMin == 0) return RAIDTOOL_PASS_COMPLETED;
  return RAIDTOOL_PASS_LEAVE;
}
