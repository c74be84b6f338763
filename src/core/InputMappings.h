#pragma once

#include <cstddef>

// The address ranges at which the bit readers have their input files
// mapped. A file cut short while it is mapped (truncated by another process
// during the analysis) makes every read of a page past its new end raise
// SIGBUS, which would end the process without a report or a word. With
// GuardReads, the handler of SIGBUS puts zero pages in the place of the
// pages of the mapping from the one that faulted to its end, notes that the
// mapping faulted, and lets the read go on: the parsers read zeros, and the
// analysis, which checks for the fault at the points where it goes on to
// trust what it read, ends with a message that the input changed. Any other
// SIGBUS ends the process, the files not yet finished removed first: one
// that a process sent (kill -BUS) by SIGBUS, a fault anywhere else through
// the handler there was before (a sanitizer's report) or by SIGBUS. The
// handler stays installed for the whole run.
//
// The table is of fixed size and read by the handler with atomic loads
// only. A reader never maps a file that the table has no room for: the run
// ends first.
class InputMappings {
public:
    static constexpr int NONE = -1;
    // Handles are below this.
    static constexpr int SLOTS = 64;

    // Registers the mapped bytes [start, start + length); a handle for
    // Remove and Faulted, or NONE when the table is full (the mapping is
    // then not guarded, and must not be read).
    static int Add(const void* start, size_t length);
    // Forgets the mapping before it is unmapped; whether it faulted.
    static bool Remove(int handle);
    // Whether a read of the mapping found the file shorter than it was.
    static bool Faulted(int handle);
    // Whether a read of any mapping ever did, in this process.
    static bool AnyFaulted();

    // Installs the handler of SIGBUS; the handler that was there before is
    // called for faults outside the mappings.
    static void GuardReads();
};
