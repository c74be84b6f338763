#pragma once

#include <ostream>

// The run's console: everything the program prints on standard output and
// standard error goes through here.
//
// Standard output is held in a buffer of the console's own, which each
// call fills with a whole output, formatted before it is put there in one
// step: a signal that ends the run writes the whole lines it holds, never a
// part of one, however far the printing had come. A line ends with '\n',
// or with '\r' for a progress line that the next one overwrites. What is
// held goes out on a terminal line by line as the lines end, and otherwise
// when the buffer is full, its whole lines, or where the program flushes:
// a write for each of hundreds of thousands of boxes or subtitle documents
// cost a third of a run to a file, whose progress lines are flushed only
// as their percentage moves. Standard error writes what standard output
// holds first, so that a message comes after the lines printed before it
// in a file that both share.
class Console {
public:
    // Gives standard output its buffer: called once, at the start, before
    // anything is printed. Until then each output is written as it comes.
    static void Take();

    // printf to standard output.
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // fprintf to standard error, after what standard output holds.
    static void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Standard output and standard error as streams, each piece written to
    // the stream an output of its own; a flush of either is Flush().
    static std::ostream& Out();
    static std::ostream& Err();

    // Writes what standard output holds; to a regular file, up to the end
    // of its last whole line.
    static void Flush();
    // Writes all that standard output holds, a part of a line too: at the
    // end of the process (at exit, or before a thread ends it with _exit).
    static void FlushAll();

    // Whether standard output is a regular file, which no one reads line by
    // line as it is written.
    static bool IsFile();

    // For the handler of a signal that ends the process (async-signal-safe,
    // without a lock or memory): true when a write of standard output to a
    // regular file is under way, which then ends the process by `signal`
    // as soon as it is done, so that its bytes are neither cut nor written
    // twice; the handler returns at once. A signal that comes while such an
    // end waits waits too (true), and the process ends by the first. A write
    // to a pipe or a terminal may wait for its reader for ever: the signal
    // ends the run at once, and that write is cut where it stands.
    static bool EndAfterWrite(int signal);

    // For the end of the process by a signal (async-signal-safe): writes the
    // whole lines that standard output holds, unless a write is under way,
    // and as far as the descriptor takes them without waiting for a reader.
    // Nothing is written by the console after this.
    static void WritePending();
};
