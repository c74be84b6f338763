#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// The shared secret of report signatures. It is the same in every run and
// every installation: a signature shows that a report was not changed since it
// was signed, not who signed it. The terminating NUL is part of the key; reports
// signed earlier verify only with exactly these 7 bytes.
class XMLKey {
public:
    static constexpr char Value[] = "plomvy";
    static constexpr unsigned int LENGTH = sizeof(Value);
};

// The enveloped XML signature of a container report: an HMAC-SHA1 over the
// inclusive canonical form (Canonical XML 1.0, no comments) of SignedInfo, with
// one SHA-1 reference to the whole document. Both calls take the XML libraries
// as started by the owner of the process, and can be repeated freely. Every
// failure is one line on standard error. A read of the report that fails
// ends the run (RunFailure, status -1) once the parser has returned: of the
// report signed as an output of the run's ("Failure to read output file "),
// of the report checked as an input ("Failure to read input file ").
class XMLSignature {
public:
    // The name written into the signature's KeyInfo.
    static constexpr const char* KEY_NAME = "Sgsjc Hpn: Kyf lkd kqtztwu";

    // Signs the report at `path` in place: the report is read once as a
    // stream, in a small memory whatever its length, and the signature is
    // written into the file before the end tag of its root; the rest of the
    // file stays as it was written. False, with the file left as it was, when
    // it cannot be signed or written. The messages name the report `name`
    // when it is given: the report is signed under a temporary name, and a
    // message names the report it stands for. A signature that cannot be
    // written into the file (a full disk, a limit on the size of files, a
    // file that cannot be opened for writing) is said as every output that
    // cannot be written says it: "Failure to write output file ", the name,
    // ": " and the reason.
    static bool Sign(const char* path, const char* name = nullptr);

    // What the writer of a report gives in canonical form itself, so that
    // signing does not read it back: the bytes from `m_Begin` up to `m_End`
    // of the file, the whole content of the element whose start tag ends at
    // `m_Begin` (the report's findings, which can run to hundreds of
    // megabytes and cost far more to read back than to write). `m_Canonical`
    // hands their canonical form to its sink, a piece at a time. The report
    // is refused, and left as it was, when that element is not there.
    // `unwritten`, when given, tells a failure to write the signature from
    // the others: its line said all there is to say of the report.
    struct WrittenContent {
        uint64_t m_Begin = 0;
        uint64_t m_End = 0;
        std::function<void(const std::function<void(const char* bytes, size_t length)>& sink)> m_Canonical;
    };
    static bool Sign(const char* path, const char* name, const WrittenContent& content, bool* unwritten = nullptr);
    // Sign for the report open for reading and writing at `file`, which the
    // call takes and closes (a failure of the close is one of the write):
    // the report read and signed is the file the caller opened, wherever
    // its name leads by now. The messages name it `name`.
    static bool Sign(int file, const char* name, const WrittenContent& content, bool* unwritten = nullptr);

    // Bytes of the reports signed in this process that went through the XML
    // parser, for the tests that bound the work of signing.
    static uint64_t BytesParsedWhenSigning();

    // Checks the signature of the report at `path` and prints the verdict on
    // standard error: 0 the signature holds, 1 it does not, -1 the check cannot
    // be made. The report is read once as a stream, in a small memory whatever
    // its length.
    static int Verify(const char* path);

    // What a check did, for the tests that bound its work.
    struct Effort {
        uint64_t m_Elements = 0;      // elements read
        uint64_t m_ElementsKept = 0;  // of these, held in memory: the signature's, for its shape
        uint64_t m_BindingSteps = 0;  // namespace bindings made, undone or rendered
        uint64_t m_BytesRead = 0;     // bytes of the report handed to the parser
    };
    static int Verify(const char* path, Effort& effort);
};
