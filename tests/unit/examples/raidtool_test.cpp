/*
 * Checks the decisions the raid tool makes from plain values, without an array: which method a
 * command line asks for, which trigger and start status a marker word stands for, where the marker
 * lies, and what a kernel record, a sync action and the end of a pass mean. Nearly all checks are
 * tables of input and expected answer. They follow the course of a scrubbing pass: a word gives a
 * trigger, the trigger a start status, and that status is later weighed with the kernel's word,
 * the position and the current status to decide the outcome. Input that cannot be understood has a
 * fixed answer of its own, such as -1, usage, silent or leave.
 */
#include "raidtool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/storage/data_scrubbing.h>

namespace {

// The path handed out points into the words, which the caller keeps.
RaidToolMethod MethodOf(std::vector<std::string>& words, const char** path) {
  // The program name goes in front, as argv[0], and stays in the caller's vector.
  words.insert(words.begin(), "orvaraidtool");
  std::vector<char*> argv;
  // The pointers are gathered only after the insertion, which moves the strings. The closing null
  // matches what main receives.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The pointer array ends with this call but the strings do not, so the path remains valid for
  // the caller.
  return RaidToolMethodOf(static_cast<int>(words.size()), argv.data(), path);
}

TEST(RaidTool, CommandLines) {
  const char* path = nullptr;
  std::vector<std::string> hourly{"--method=sche-scrubbing", "--run"};
  EXPECT_EQ(MethodOf(hourly, &path), RAIDTOOL_SCHEDULE_RUN);
  // The scheduled run takes no path, so the pointer keeps its null.
  EXPECT_EQ(path, nullptr);

  std::vector<std::string> unit{"--method=scrubbing-unit", "/dev/vg1"};
  EXPECT_EQ(MethodOf(unit, &path), RAIDTOOL_SCRUBBING_UNIT);
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "/dev/vg1");

  std::vector<std::vector<std::string>> refused{
      {},
      {"--method=sche-scrubbing"},
      {"--method=sche-scrubbing", "--run", "extra"},
      {"--method=scrubbing-unit"},
      // The escaped instance is the service manager's name, not the space's path.
      {"--method=scrubbing-unit", "-dev-vg1"},
      {"--method=scrubbing", "/dev/vg1"},
  };
  // The size printed on a failure counts the program name as well: the empty row shows as 1.
  for (auto& words : refused) EXPECT_EQ(MethodOf(words, &path), RAIDTOOL_USAGE) << words.size();
}

TEST(RaidTool, MarkerWordsAndStartStatuses) {
  const struct {
    const char* word;
    int trigger;
    int startStatus;
  } cases[] = {
      {"manual", SCRUBBING_TRIGGER_MANUAL, SCRUBBING_STATUS_MANUAL},
      {"schedule", SCRUBBING_TRIGGER_SCHEDULE, SCRUBBING_STATUS_IDLE},
      {"kernel", SCRUBBING_TRIGGER_SYSTEM, SCRUBBING_STATUS_BY_SYSTEM},
  };
  // Each row is followed through both steps, from word to trigger and from trigger to start
  // status. A scheduled run starts from the idle status, unlike the other two.
  for (const auto& c : cases) {
    EXPECT_EQ(RaidToolTriggerOfWord(c.word), c.trigger) << c.word;
    EXPECT_EQ(RaidToolStartStatusOf(c.trigger), c.startStatus) << c.word;
  }
  // The match is exact in case and length. The word for the system trigger is "kernel", so
  // "system" is refused, and so is a number in place of a word.
  for (const char* word : {"", "Manual", "manual ", "system", "2"}) EXPECT_EQ(RaidToolTriggerOfWord(word), -1) << word;
  EXPECT_EQ(RaidToolTriggerOfWord(nullptr), -1);
  EXPECT_EQ(RaidToolStartStatusOf(2), -1);
}

TEST(RaidTool, MarkerPath) {
  char path[64];
  ASSERT_EQ(RaidToolMarkerPath("9f1c-77", path, sizeof path), 0);
  EXPECT_STREQ(path, "/run/space/ScrubbingAction-9f1c-77");
  EXPECT_EQ(RaidToolMarkerPath("", path, sizeof path), -1);
  EXPECT_EQ(RaidToolMarkerPath(nullptr, path, sizeof path), -1);
  // sizeof of the literal counts its NUL. One less leaves room for the path's characters but not
  // for the NUL, the closest size that must fail.
  char small[sizeof "/run/space/ScrubbingAction-9f1c-77" - 1];
  EXPECT_EQ(RaidToolMarkerPath("9f1c-77", small, sizeof small), -1);
}

TEST(RaidTool, KernelWordsOfRecords) {
  // A record is a prefix of comma-separated fields, a semicolon and the message, as in /dev/kmsg;
  // the last row lacks the prefix and is not taken for one. The message counts up to its newline,
  // so the SUBSYSTEM line behind it does no harm, while " extra" before the newline does. The
  // colon after the number keeps md2 apart from md23.
  const struct {
    const char* record;
    int md;
    RaidToolKernelWord word;
  } cases[] = {
      {"6,1201,88123456,-;md: md2: requested-resync done.\n", 2, RAIDTOOL_KERNEL_DONE},
      {"6,1202,88123456,-;md: md2: requested-resync interrupted.\n", 2, RAIDTOOL_KERNEL_INTERRUPTED},
      {"6,1203,1,-;md: md2: requested-resync done.\n SUBSYSTEM=block\n", 2, RAIDTOOL_KERNEL_DONE},
      // Another array, or an array whose number begins with the same digit.
      {"6,1204,1,-;md: md2: requested-resync done.\n", 3, RAIDTOOL_KERNEL_SILENT},
      {"6,1205,1,-;md: md23: requested-resync done.\n", 2, RAIDTOOL_KERNEL_SILENT},
      // A check or the first resync is no repair pass.
      {"6,1206,1,-;md: md2: data-check done.\n", 2, RAIDTOOL_KERNEL_SILENT},
      {"6,1207,1,-;md: md2: resync done.\n", 2, RAIDTOOL_KERNEL_SILENT},
      {"6,1208,1,-;md: md2: requested-resync done. extra\n", 2, RAIDTOOL_KERNEL_SILENT},
      {"md: md2: requested-resync done.\n", 2, RAIDTOOL_KERNEL_SILENT},
  };
  for (const auto& c : cases) EXPECT_EQ(RaidToolKernelWordOf(c.record, c.md), c.word) << c.record;
  EXPECT_EQ(RaidToolKernelWordOf(nullptr, 2), RAIDTOOL_KERNEL_SILENT);
}

TEST(RaidTool, RepairingActions) {
  // The word counts with or without the newline that sysfs puts behind it, but "repairs" shows
  // that a matching beginning is not enough.
  for (const char* action : {"repair\n", "repair"}) EXPECT_TRUE(RaidToolIsRepairing(action)) << action;
  for (const char* action : {"idle\n", "check\n", "resync\n", "recover\n", "frozen\n", "repairs\n", ""}) {
    EXPECT_FALSE(RaidToolIsRepairing(action)) << action;
  }
  EXPECT_FALSE(RaidToolIsRepairing(nullptr));
}

TEST(RaidTool, OutcomeOfAPassEnd) {
  constexpr int kManual = SCRUBBING_STATUS_MANUAL;
  // A scheduled run starts as idle, and a cancel also ends as idle. In such a run the two statuses
  // are equal either way, so only the kernel's word tells them apart: done gives completed,
  // interrupted at position 0 gives leave.
  constexpr int kSchedule = SCRUBBING_STATUS_IDLE;
  constexpr int kPaused = SCRUBBING_STATUS_PAUSED;
  constexpr int kCancelled = SCRUBBING_STATUS_IDLE;
  // The values of an end are the kernel's word, the position, the status at the start and the
  // status now. With a silent kernel, position 0 and an unchanged status count as completed, but
  // 52224 with the same statuses gives leave. A paused or suspended status gives keep, even at
  // position 0.
  const struct {
    const char* name;
    RaidToolPassEnd end;
    RaidToolPassOutcome outcome;
  } cases[] = {
      {"completed, heard", {RAIDTOOL_KERNEL_DONE, 0, kManual, kManual}, RAIDTOOL_PASS_COMPLETED},
      {"completed in a scheduled run", {RAIDTOOL_KERNEL_DONE, 0, kSchedule, kSchedule}, RAIDTOOL_PASS_COMPLETED},
      {"completed, not heard", {RAIDTOOL_KERNEL_SILENT, 0, kManual, kManual}, RAIDTOOL_PASS_COMPLETED},
      {"paused midway", {RAIDTOOL_KERNEL_INTERRUPTED, 52224, kManual, kPaused}, RAIDTOOL_PASS_KEEP},
      {"paused at once", {RAIDTOOL_KERNEL_INTERRUPTED, 0, kManual, kPaused}, RAIDTOOL_PASS_KEEP},
      {"pause of the schedule",
       {RAIDTOOL_KERNEL_INTERRUPTED, 4096, kSchedule, SCRUBBING_STATUS_PAUSED_ALL},
       RAIDTOOL_PASS_KEEP},
      {"suspended", {RAIDTOOL_KERNEL_SILENT, 4096, kSchedule, SCRUBBING_STATUS_SUSPENDED}, RAIDTOOL_PASS_KEEP},
      {"second pause", {RAIDTOOL_KERNEL_INTERRUPTED, 128, kManual, SCRUBBING_STATUS_PAUSED_AGAIN}, RAIDTOOL_PASS_KEEP},
      // A cancel resets the position: nothing may be stored over it, and the array is not done.
      {"cancelled midway", {RAIDTOOL_KERNEL_INTERRUPTED, 52224, kManual, kCancelled}, RAIDTOOL_PASS_LEAVE},
      {"cancelled at once", {RAIDTOOL_KERNEL_INTERRUPTED, 0, kManual, kCancelled}, RAIDTOOL_PASS_LEAVE},
      {"scheduled run cancelled at once", {RAIDTOOL_KERNEL_INTERRUPTED, 0, kSchedule, kCancelled}, RAIDTOOL_PASS_LEAVE},
      {"cancelled, not heard", {RAIDTOOL_KERNEL_SILENT, 0, kManual, kCancelled}, RAIDTOOL_PASS_LEAVE},
      {"stopped by another hand", {RAIDTOOL_KERNEL_INTERRUPTED, 52224, kManual, kManual}, RAIDTOOL_PASS_LEAVE},
      {"stopped, not heard", {RAIDTOOL_KERNEL_SILENT, 52224, kManual, kManual}, RAIDTOOL_PASS_LEAVE},
      {"status unreadable", {RAIDTOOL_KERNEL_SILENT, 0, kManual, -1}, RAIDTOOL_PASS_LEAVE},
  };
  for (const auto& c : cases) EXPECT_EQ(RaidToolPassOutcomeOf(&c.end), c.outcome) << c.name;
  // No end at all is answered like an unreadable status, with leave.
  EXPECT_EQ(RaidToolPassOutcomeOf(nullptr), RAIDTOOL_PASS_LEAVE);
}

}  // namespace
