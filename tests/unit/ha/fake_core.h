/* A high-availability core library for the tests, installed where the platform looks for the real one. It answers
 * its state questions from files in FAKE_CORE_FOLDER (the unit is running, active, asks for a raised priority when
 * the file of that name exists), keeps the priority in a file, and appends one line per call to the call file:
 *   "GetPriority", "SetPriority a b c d", and for each operation "<symbol> <arguments> @a b c d" with the priority
 *   at the time of the call.
 * Built twice: the full library, and an older one without some names (FAKE_CORE_OLD). */
#ifndef FAKE_CORE_H
#define FAKE_CORE_H

#define FAKE_CORE_FOLDER "/run/ha-core-fake"
#define FAKE_CORE_CALLS FAKE_CORE_FOLDER "/calls"
#define FAKE_CORE_PRIORITY FAKE_CORE_FOLDER "/priority"
#define FAKE_CORE_RUNNING FAKE_CORE_FOLDER "/running"
#define FAKE_CORE_ACTIVE FAKE_CORE_FOLDER "/active"
#define FAKE_CORE_RAISE FAKE_CORE_FOLDER "/raise"

/* The priority before anything set one. */
#define FAKE_CORE_FIRST_PRIORITY "3 -4 5 -6"

#endif
