/** @file
 *  Running programs and forking workers.
 *
 *  Every program is started without a shell, from an argument vector, with LC_ALL=C, standard input from /dev/null and
 *  no inherited descriptor but the standard ones. A program is named by its path on the appliance; where stock Linux
 *  keeps it elsewhere or speaks another dialect, the platform's adapter table turns the appliance's program and options
 *  into the stock ones, in one place for every function here and for OLIBCFileExist. */
#ifndef ORVA_PLATFORM_PROCESS_H
#define ORVA_PLATFORM_PROCESS_H

#include <stdio.h>

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Runs a program with up to four arguments (the unused ones NULL) and waits for it. Answers its exit code, or -1 when
 *  it could not be started or was killed by a signal. */
int OLIBCExec(const char* path, const char* arg1, const char* arg2, const char* arg3, const char* arg4);

/** Flags of OLIBCExecl; bits not listed are accepted and have no effect. */
enum OLIBCExecFlags {
  OLIBC_EXEC_QUIET_STDOUT = 0x01, /**< standard output goes to /dev/null */
  OLIBC_EXEC_QUIET_STDERR = 0x02, /**< standard error goes to /dev/null */
  OLIBC_EXEC_STORAGE = 0xBB,      /**< what the storage core passes: both quiet */
};
/** Runs a program with the arguments that follow, ended by NULL, and waits for it. Answers its exit code (never a
 *  negative value for a program that ran and failed), or -1 when it could not be started or was killed. */
int OLIBCExecl(const char* path, int flags, ...);
/** Runs a program from a vector (path first, then the arguments, then NULL) and waits. Answers as OLIBCExecl. */
int OLIBCExecv(const char* path, char* const argv[]);

/** Starts a program with the arguments that follow, ended by NULL, and gives a stream to read its output:
 *  - "r": standard output only, through a pipe, while the program runs;
 *  - "rE", "rB": standard output and standard error together. The stream holds what the program wrote up to its own
 *    exit, even when a process that it left behind keeps the output open.
 *  NULL when it cannot be started (0x0900) or the arguments are bad (0x0D00). Close the stream with OLIBCPclose. */
FILE* OLIBCPopen(const char* path, const char* mode, ...);
/** As OLIBCPopen, from a vector (path first, then the arguments, then NULL). */
FILE* OLIBCPopenv(const char* path, const char* mode, char* const argv[]);
/** Closes a stream from OLIBCPopen or OLIBCPopenv and waits for its program. Answers the wait status, or -1. */
int OLIBCPclose(FILE* stream);

/** Forks. Answers the child's pid in the parent, 0 in the child, or -1. The parent reaps the child with waitpid. */
pid_t OLIBCProcFork(void);
/** Options of OLIBCProcForkEx. */
enum OLIBCForkOptions {
  OLIBC_FORK_RESET_SIGNALS = 0x1, /**< the child starts with default signal actions and no blocked signal */
};
/** OLIBCProcFork with options. */
pid_t OLIBCProcForkEx(int options);
/** Starts a detached child that nobody needs to reap. Answers 0 in the child, a positive value in the parent, which
 *  does not wait, or -1. */
pid_t OLIBCProcForkChildNoWait(void);

/** A worker of OLIBCProcParallelProcess: its index and the caller's context. A negative answer is a failure. */
typedef int (*OLIBCParallelWorker)(int index, void* context);
/** Runs worker(index, context) for every index from 0 to count - 1, each in a child of its own, all at once, and waits
 *  for every child. Answers 0; -1 when a worker answered a negative value, a child died, or one could not be forked
 *  (the children already started are still waited for). */
int OLIBCProcParallelProcess(int count, OLIBCParallelWorker worker, void* context);

/** 1 when a process with that pid exists and is not a zombie, else 0. */
int OLIBCProcAlive(pid_t pid);
/** 1 when some process runs the program at that path, else 0. */
int OLIBCIsProcAlive(const char* path);
/** Writes the pids of the processes that run the program at that path into an array. Answers how many were found
 *  (at most max), or -1. */
int OLIBCPs(const char* path, pid_t* pids, int max);
/** The pid written in a pid file; 0 or -1 when there is none. */
pid_t OLIBCReadPidFile(const char* path);
/** 1 when a kernel module of that name is loaded (or built in), else 0. */
int OLIBCModuleIsLoad(const char* module);

ORVA_END_DECLS

#endif
