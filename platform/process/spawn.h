// Starting a stock program in a child of its own, and waiting for children: what every runner of the platform uses.
#pragma once

#include <stdarg.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "process/adapters.h"

namespace orva::platform {

// The descriptors that a child gets as its standard output and error; kParentStream leaves it the parent's own.
constexpr int kParentStream = -1;
struct ChildStreams {
  int out = kParentStream;
  int err = kParentStream;
};

// A child's environment: NAME=value entries.
using Environment = std::vector<std::string>;

// What Spawn answers when the program itself could not be executed (missing, not executable, not a program), as
// opposed to -1 when the runner failed before it (a descriptor, a pipe, the fork).
constexpr pid_t kNotExecuted = -2;

// Starts a stock command line without a shell, with LC_ALL=C, standard input from /dev/null, no other descriptor
// than 0, 1 and 2, default signal actions and no blocked signal. The environment is the parent's, or exactly the one
// given, either way with LC_ALL=C in place of any LC_ALL. Answers the child's pid; -1 or kNotExecuted with errno
// telling why when the program could not be started (the child is then reaped already).
pid_t Spawn(const Argv& argv, ChildStreams streams);
pid_t Spawn(const Argv& argv, ChildStreams streams, const Environment& environment);

// Default actions for every signal and an empty signal mask; safe in a freshly forked child.
void ResetSignals();

// The command line from a path and the arguments that follow it, up to NULL, in a va_list or a vector whose first
// entry stands for the program.
Argv ArgvOf(const char* path, va_list arguments);
Argv ArgvOf(const char* path, char* const argv[]);

// The command line as one line of text, for logs.
std::string TextOf(const Argv& argv);

}  // namespace orva::platform
