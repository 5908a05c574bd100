// What the program under test logs, as a test sees it.
//
// A logger process of the sandbox receives every datagram sent to /dev/log, by the test process and by any process it
// forks, and appends it to /var/log/syslog as one line: the message exactly as received, its own line ends turned into
// blanks. A line sent by syslog(3) starts with its priority, "<facility * 8 + severity>", then the time, the
// identity and the text: "<11>Jan  2 03:04:05 raid_test[42]: raid.cpp:12 failed to ...". With the default facility
// LOG_USER, LOG_ERR is "<11>", LOG_WARNING "<12>", LOG_NOTICE "<13>", LOG_INFO "<14>" and LOG_DEBUG "<15>".
#pragma once

#include <string>
#include <vector>

namespace orva::test {

// Starts the logger, once, right after the sandbox was entered and before any thread. It ends when the test process
// and every process forked from it without exec have ended. On failure answers false with the reason.
bool StartSyslogCapture(std::string* why);

// Every line logged so far, oldest first. Each message sent before the call is in it: the call waits (5 s at most)
// until the logger has written a marker sent after them, and fails the running test if it never does.
std::vector<std::string> SyslogLines();

// Forgets every line logged so far, including those still on their way to the logger.
void ClearSyslog();

}  // namespace orva::test
