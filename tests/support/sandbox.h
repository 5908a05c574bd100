// The sandbox in which every unit test program runs: the library wipes disks and rewrites /etc, so it never sees the
// machine it is built on.
//
// Inside, the process is root in private user, mount and IPC namespaces: real files, real forks, real SysV semaphores
// that no other program sees. Started by root, every id of the host keeps its number; started by anybody else, only
// that user becomes root and the host's other ids show as the overflow id.
//
// Every directory of the host's root reads as the host's, through a copy-on-write overlay: /etc, /var, /usr (with
// /usr/orva) and the working directory with the sources and the build. Every write lands in a tmpfs that vanishes
// with the program; nothing reaches the host. /etc.defaults, /usr/orva/etc, /var/log and /run/lock exist, as on a
// freshly installed machine. /run and /tmp are empty tmpfs. /dev is a tmpfs with only null, zero, full, random,
// urandom and tty (the host's), fd and the std links, shm, pts and the log socket (see syslog_capture.h): no block
// device node at all. /sys/block, /sys/class/block and /sys/dev/block are empty and /proc/partitions is an empty
// file, so no host disk can be found or touched.
//
// Started by an ordinary user, what belongs to the host's other ids cannot be changed in place, but /etc, /usr/sbin,
// /usr/bin and the fresh directories above are the sandbox's own, so files there can still be created and replaced.
#pragma once

#include <string>

namespace orva::test {

// Moves the process into the sandbox and prepares what a fresh machine has (/run/lock, /var/log, /usr/orva/etc,
// /etc.defaults). Must run before any thread is started. On failure answers false with the reason; the process may
// then be half inside and must run no test.
bool EnterSandbox(std::string* why);

// Whether the process is in the sandbox: helpers that write system paths refuse to otherwise.
bool InsideSandbox();

// The host's root directory with all its mounts, as a read-only view kept from before the sandbox changed anything, so
// that a test can read the host's files with openat and prove that they were not changed. It cannot write them.
int HostRoot();

// The host's namespace of a kind ("user", "mnt" or "ipc"), opened before entering, or -1 for another name.
int HostNamespace(const std::string& kind);

}  // namespace orva::test
