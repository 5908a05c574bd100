/** @file
 *  What the user is told: notifications and the system event log.
 *
 *  Both are kept as lines in files that the appliance's programs (and tests) read: notifications in
 *  /var/log/orva/notifications, the event log in /var/log/orva/events. */
#ifndef ORVA_PLATFORM_NOTIFY_H
#define ORVA_PLATFORM_NOTIFY_H

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** Sends a notification: a tag and its key/value pairs (may be NULL). Answers 0, or -1 (0x0D00, 0x0B00). */
int ORVASysNotifySendNotifiction(const char* tag, const OLIBCSzHash* pairs);

/** Levels of the event log. */
enum ORVALogLevel {
  ORVA_LOG_INFO = 1,
  ORVA_LOG_WARN = 2,
  ORVA_LOG_ERROR = 3,
};
/** Writes an entry of the event log: a level, an event code and up to four texts (unused ones NULL). The first
 *  argument is the log, always 1. Answers 0, or -1. */
int ORVALogSet1(int log, int level, unsigned int event, const char* text1, const char* text2, const char* text3,
                const char* text4);

ORVA_END_DECLS

#endif
