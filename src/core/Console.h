#pragma once

// The run's console: standard output and standard error, however the run
// writes to them (printf and std::cout; fprintf(stderr, ...), perror,
// std::cerr and what a library writes there).
//
// To a regular file standard output is written in blocks, and the progress
// lines of a long file are flushed only as their percentage moves (a write
// for each of hundreds of thousands of boxes or subtitle documents cost a
// third of the run): what stdio holds is then lost when a signal ends the
// run (a batch system's SIGTERM, a timeout), and a message on standard
// error reaches a file that both share ahead of lines printed before it.
//
// Take() puts streams of this class's own in the place of stdout and
// stderr. Standard output keeps stdio's buffer, as large and as buffered as
// stdio would have it (a terminal's lines as they end, anything else in
// blocks), but writes it through a function of its own that marks the
// moment it writes to the descriptor, so that the handler of an ending
// signal knows whether the bytes stdio holds are out or not: it writes them
// when no write is under way, and lets one under way to a file finish and
// end the run right after it. Standard error, unbuffered as ever, flushes
// standard output before each write: one place for every message, instead
// of a flush before each of them.
class Console {
public:
    // Puts the run's streams in the place of stdout and stderr, and of the
    // buffers of std::cout, std::cerr and std::clog (which hold the streams
    // they were made with): called once, at the start, before anything is
    // printed. Where a stream cannot be made, the console stays as it was.
    static void Take();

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

    // For the end of the process by a signal (async-signal-safe): writes
    // what standard output holds and has not written, unless a write is
    // under way, and as far as the descriptor takes it without waiting for
    // a reader.
    static void WritePending();
};
