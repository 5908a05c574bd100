// Allocations that fail on demand, for a test program that shows what running out of memory does. The program that
// includes this builds failing_allocations.cpp in, which replaces the whole family of operator new and delete so that
// each block goes back the way it came.
#pragma once

// While set, every allocation of the program fails as when memory runs out.
extern bool gAllocationsFail;

// While set, the next allocation fails and clears it: memory that runs out for a moment, so that the undo steps after
// the failure can still run.
extern bool gNextAllocationFails;
