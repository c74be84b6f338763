#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

#include "core/OutputDirectory.h"

// A name that the run removes when it ends otherwise than as it should: a
// file not yet finished, a copy held until its input passed the end check.
// Defined where the table of them is kept.
struct UnfinishedOutput;

// One file that an analysis writes (a box map, a report, a track file, an
// extracted document or image, a trace). Whatever ends the run before the
// file is finished (a failed write of it or of another file, an input that
// changed, an exception, a signal that ends the process) removes it: a file
// is either whole or not there, and nothing cut short passes for a whole one.
//
// Every file is written under a temporary name in its own directory, hidden
// and of this process's own, and renamed to its own name by Commit: a file
// of an output's name is always a whole one, even after the process was
// killed in a way that no handler sees (SIGKILL, the out-of-memory killer),
// which leaves at most a hidden temporary file.
//
// The file is created, named and removed relative to the handle the run
// holds of its directory (OutputDirectory), never through the path again.
//
// The temporary names of the files not yet finished are kept in a table
// that the handler of the ending signals walks without taking a lock or
// memory. The table grows by blocks as more files are open at once: no file
// is ever written that the handler does not know of.
class OutputFile {
public:
    OutputFile() = default;
    // Open(path, mode).
    explicit OutputFile(const std::string& path, const char* mode = "wb");
    // Removes the file unless it was committed.
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file to be named `path` for writing, under its temporary
    // name, as std::fopen does with `mode` ("wb" or "w" to write, "w+b" to
    // read back what was written); one opened before is removed first
    // unless it was committed. False, with the reason in OpenError(), when
    // it cannot be created (a directory that stands at `path` counts,
    // although the rename would only fail at the end).
    bool Open(const std::string& path, const char* mode = "wb");

    // Open, or the run ends: "Failure to create output file ", the name,
    // ": " and the system's reason on standard error, status -1.
    void Create(const std::string& path, const char* mode = "wb");
    // Create's ending, for an output made some other way (a directory, a
    // spool) that could not be made for `error` (an errno value).
    [[noreturn]] static void CreateFailure(const std::string& path, int error);
    // CreateFailure where `error` is a want of descriptors (the run's, never
    // a fault of the input that the output is made for); nothing otherwise.
    static void CheckCreateFailure(const std::string& path, int error);
    // Makes the directory `path` for outputs (OutputDirectory::Make), or
    // takes the one there already; where neither can be, the run ends as
    // Create ends it.
    static void CreateDirectory(const std::string& path);
    // Create's words, for a failure that the caller goes on from (a package
    // member whose copy is a finding of the report) or ends the run for later.
    static void ReportCreateFailure(const std::string& path, int error);

    bool IsOpen() const { return m_File != nullptr; }
    // The errno value of the last Open that failed.
    int OpenError() const { return m_OpenError; }
    FILE* File() const { return m_File; }
    // The descriptor under File(), for bytes copied within the system; its
    // offset is where the stream stands once the stream is flushed.
    int Descriptor() const { return m_Descriptor; }
    // A stream over File(), for text written piece by piece.
    std::ostream& Stream() { return m_Stream; }
    // The file's own name.
    const std::string& Path() const { return m_Path; }
    // Where its bytes are: the temporary name until Commit, Path() after.
    const std::string& WritingPath() const { return m_WritingPath; }

    // Opens the file written again, where its bytes are (WritingPath()), for
    // `access` (O_RDONLY, or O_RDWR to change it in place): in its directory
    // as the run holds it and never through a symbolic link, wherever its
    // path leads by now. The descriptor is the caller's. A file that can no
    // longer be had there ends the run: "Failure to read output file ", the
    // name, ": " and the reason on standard error, status -1.
    int ReadBack(int access = O_RDONLY) const;
    // ReadBack for a file that the run wrote and named `path`, gone out of
    // scope since: an extracted document read for its validation, an image
    // for its header.
    static int ReadBack(const std::string& path);
    // ReadBack's ending, for an output that the run wrote and cannot read
    // back for `reason`: a read of it that failed, a file shorter than it
    // was written, one that cannot be mapped for its parser.
    [[noreturn]] static void ReadBackFailure(const std::string& path, const std::string& reason);
    // Its words, for a failure that the caller ends the run for itself.
    static void ReportReadBackFailure(const std::string& path, const std::string& reason);
    // The reason of a read back that comes short where no read failed.
    static constexpr const char* SHORTER_THAN_WRITTEN = "the file is shorter than it was written";

    // Whether a write of the file has failed so far, through the stream or
    // through File(); the errno value of the first that failed, 0 when none
    // is known (as for a write the stream refused by itself).
    bool WriteFailed() const;
    int WriteError() const { return m_WriteError; }

    // Ends the run through Fail when a write has failed: called right after
    // writes, while errno still says why.
    void Check();
    // Flushes and closes the file. A full disk or a file-size limit may show
    // first in any write, in the flush or only in the close; each is
    // checked, and a failure ends the run through Fail.
    void Close();
    // As Close, but a failure is returned (false, the reason in
    // WriteError()) for the caller to report in its own words; the file
    // stays one to remove.
    bool TryClose();
    // After Close: the file is whole and takes its name now. A rename that
    // fails ends the run through Fail.
    void Commit();
    // Close, then Commit.
    void Finish();
    // Commit and Finish for a copy of an input's bytes (a track file, a
    // subtitle document or image, a metadata document or image, a package
    // member): under a Scope it is kept only once its input has passed the
    // end check.
    void CommitCopy();
    void FinishCopy();
    // Ends the run for a file whose writing failed (a seek or a close that
    // fails hands the stream's buffer to the disk, and is a write too):
    // "Failure to write output file ", the name, ": " and the reason, the
    // one line on standard error; the file removed, status -1. The reason
    // is that of the first write of the file that failed, else `error` (an
    // errno value, 0 when none is known).
    [[noreturn]] void Fail(int error);
    // For a failure of the file that the caller has just reported in its own
    // words: removes the file and ends the run with status -1.
    [[noreturn]] void FailReported();
    // Fail's words on standard error, for a file written some other way
    // (an unnamed spool file, a signature written into a report) whose
    // failure the caller ends the run for; `reason` in place of the
    // system's where the caller has one of its own.
    static void ReportWriteFailure(const std::string& path, int error);
    static void ReportWriteFailure(const std::string& path, const std::string& reason);
    // Closes and removes the file now, without a word: what it holds is not
    // to be kept (a file cut short, whose failure has been said).
    void Discard();

    // Installs the handler of every signal whose default action ends the
    // process and that is no fault of the process's own: SIGHUP, SIGINT,
    // SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU,
    // SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time ones;
    // not SIGXFSZ, which the run ignores so that a file-size limit shows as a
    // failed write. The handler removes every file not yet finished and ends
    // the process by the signal, with the status a shell shows as 128 + its
    // number; a second signal that comes meanwhile waits, and the process
    // ends by the first. A signal that the process was started with ignored,
    // or whose handler someone else installed (a profiler's), stays so.
    static void RemoveUnfinishedOnSignals();
    // The signals of RemoveUnfinishedOnSignals.
    static sigset_t EndingSignals();
    // Removes every file not yet finished, and then every directory the run
    // made that is empty (OutputDirectory::RemoveEmpty), from a signal
    // handler or a thread that ends the process: async-signal-safe, without
    // a lock or memory.
    static void RemoveUnfinished();
    // What the handler of the ending signals does, for the handler of
    // `signal` (in which it is blocked): removes every file not yet finished
    // and ends the process by the signal, with its default action, while
    // every other signal that the handler blocks stays blocked. When another
    // signal is already ending the process (its handler runs on another
    // thread), waits for that one instead. What standard output printed
    // goes out first (Console::WritePending); when a write of it to a file
    // is under way, returns at once, and that write ends the process as soon
    // as it is done (Console::EndAfterWrite). Async-signal-safe; else never
    // returns for a signal whose default action ends the process.
    static void RemoveUnfinishedAndEndBy(int signal);
    // For a thread that cannot unwind the analysis to end the run: removes
    // every file not yet finished, flushes standard output and ends the
    // process at once with `status`, without the exit handlers.
    [[noreturn]] static void RemoveUnfinishedAndExit(int status);
    // The files not yet finished, in no particular order.
    static size_t UnfinishedCount();

    // The outputs of one analysis of an input. A copy of the input's bytes
    // committed while a scope lives (CommitCopy) takes its name as every
    // file does, but stays the run's to remove until KeepCommitted says
    // that the input passed its end check: a failure that ends the run and
    // an ending signal remove it with the files not yet finished, so that
    // no copy is kept of bytes other than those the report names. The other
    // outputs (box maps, traces) stay once whole, as ever, unless the run
    // ends because the input could not be read or changed: they are of
    // bytes that are not the file's. Scopes nest (a package's analysis, and
    // that of each of its members; an MPD's, and that of each media file):
    // an inner scope left otherwise than by an exception hands what it
    // holds to the one around it, whose input its own belongs to, and the
    // outermost one keeps what it holds.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        int m_Exceptions;
    };
    // Keeps the files committed since the outermost scope began: they are
    // no longer removed by anything the run does. Within another scope it
    // does nothing: they stay held until the outermost input passed its
    // end check too.
    static void KeepCommitted();
    // Copies committed and not yet kept.
    static size_t HeldCount();
    // Says that the run ends because an input failed to be read or changed
    // under it: the scopes left on the way remove every output of theirs.
    static void NoteInputFailed();

private:
    // The calls of File(), a stream of this object's own over the
    // descriptor: the writers of text learn of a failed write from the
    // stream's state only, long after errno has moved on, so its reason is
    // kept here when it happens.
    static ssize_t ReadStream(void* cookie, char* bytes, size_t count);
    static ssize_t WriteStream(void* cookie, const char* bytes, size_t count);
    static int SeekStream(void* cookie, off64_t* offset, int whence);
    static int CloseStream(void* cookie);

    // The stream's bytes go straight to the stdio stream, which buffers them.
    class StreamBuffer : public std::streambuf {
    public:
        explicit StreamBuffer(OutputFile& owner) : m_Owner(owner) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* bytes, std::streamsize count) override;
        int sync() override;

    private:
        OutputFile& m_Owner;
    };

    // Gives the file its own name: 0, or -1 with errno set.
    int Rename() const;
    // Closes the stdio stream, ignoring what it says.
    void Abandon();
    // Removes the file written and forgets it.
    void RemoveWritten();
    void NoteWriteError(int error);

    FILE* m_File = nullptr;
    int m_Descriptor = -1;
    std::string m_Path;
    std::string m_WritingPath;
    // Its directory as the run holds it, and its names there.
    const OutputDirectory::Place* m_Place = nullptr;
    std::string m_Name;
    std::string m_WritingName;
    // The slot of the unfinished-file table that holds the temporary name,
    // or null when none is held.
    std::atomic<UnfinishedOutput*>* m_Slot = nullptr;
    bool m_Pending = false;  // written, not finished: removed by the destructor
    int m_OpenError = 0;
    int m_WriteError = 0;
    StreamBuffer m_Buffer{*this};
    std::ostream m_Stream{&m_Buffer};
};
