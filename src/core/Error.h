#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <new>
#include <string>
#include <vector>

class SpoolText;

// The standards that catalogue rows cite.
enum Specification : uint32_t {
    NO_SPEC = 0,
    ISO_14496_12_2012 = 1,
    ISO_14496_1 = 2,
    ISO_14496_3 = 3,
    ISO_14496_14 = 4,
    ISO_14496_15_2014 = 5,
    CFF_MEDIA_FORMAT_2_0 = 6,
    CFF_CONTENT_PUBLISHING_1_0_7 = 7,
    ISO_23001_7_2013 = 8,
    CFF_SYSTEM_1_0_7 = 9,
    CONTENT_METADATA_1_0_7 = 10,
    DTS_CA_1_3_1 = 11,
    AC3_EAC3_1_2_1 = 12,
    MLP_ISOBMFF_1_0 = 13,
    TTML_1_0 = 14,
    SMPTE_2052_1_2010 = 15,
    SMPTE_2053_2011 = 16,
    MLP_FBA_FBB_1_0 = 17,
    ISO_14496_10_2010 = 18,
    ISO_23008_2_2013 = 19,
    COMMON_MEDIA_PACKAGE_2_0 = 20,
    COMMON_STREAMING_PROTOCOL_2_1 = 21,
};

// The level a finding is raised at; chosen by the raising code per call.
enum Severity : int {
    SEVERITY_ERROR = 1,
    SEVERITY_WARNING = 2,
    SEVERITY_INFO = 3,
};

// One catalogue row. A source of 0 ends the table.
struct ErrorDef {
    uint32_t m_Source;
    uint32_t m_Id;
    Specification m_Specification;
    const char* m_Section;  // null: no section
    const char* m_Text;
    // The row is raised as an info, where a test is announced as not made
    // (HRDE 1 is also a warning of the HRD model): a report lists an info
    // as a warning element and its summaries count it with the warnings,
    // but neither ErrorCount nor WarningCount counts it.
    bool m_RaisedAsInfo = false;
};

// The catalogue: every (source, id) a finding can name, ended by an all-zero row.
extern const ErrorDef GlobalErrorTable_enUS[];
// Rows of GlobalErrorTable_enUS, the terminating row included.
extern const size_t GlobalErrorTableRows;
extern const ErrorDef unknownError;

// Offset value that means "no position".
constexpr uint64_t NO_OFFSET = ~uint64_t(0);

// One finding: a catalogue row, a severity, a position and a detail text.
class Error {
public:
    Error(unsigned source, unsigned id, Severity severity, uint64_t offset, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    Error(const Error& other);
    Error& operator=(const Error& other);
    Error(Error&& other) noexcept = default;
    Error& operator=(Error&& other) noexcept = default;
    virtual ~Error();

    // The most a detail made from a format holds: its text past this is cut.
    static constexpr size_t MAX_DETAIL_BYTES = 2047;

    static const ErrorDef* LookupErrorDef(unsigned source, unsigned id);
    static const char* SpecToString(Specification spec);
    static const char* SeverityToString(Severity severity);

    // Console text: up to six lines, each ended by a newline.
    virtual std::string FormatText() const;
    // Report element, indented by two blanks per depth level. Detail text that
    // could break the document (a CDATA end marker, characters XML does not
    // allow) is written in a safe form; ordinary text is written as it is.
    virtual void FormatXml(std::ostream& out, int depth) const;
    // What the report elements of many findings share, kept by the writer
    // of a list from one finding to the next: the text of each catalogue
    // row met (its attributes and its message) is made once, not once per
    // finding.
    class XmlRows {
    private:
        friend class Error;
        struct Row {
            std::string m_Code;  // in the canonical form: the attributes before the offsets
            std::string m_Head;  // what stands between the offsets and the detail
        };
        size_t m_Indent = 0;
        bool m_Canonical = false;
        std::map<const ErrorDef*, Row> m_Rows;
        std::string m_Scratch;
    };
    // The same element appended to `out`: a report lists its findings a
    // buffer at a time.
    void AppendXml(std::string& out, int depth) const;
    void AppendXml(std::string& out, int depth, XmlRows& rows) const;
    // The bytes AppendXml writes at `depth`, made by writing them in the
    // scratch buffer of `rows`: a reckoning of the findings a report lists
    // that keeps `rows` from one finding to the next costs no allocation per
    // finding.
    size_t XmlLength(int depth, XmlRows& rows) const;
    // The bytes AppendXml writes at `depth` of a finding of this row and
    // severity at offset 0 and without detail: no finding of them writes
    // fewer than these and the bytes of its detail.
    size_t XmlLeastLength(int depth, XmlRows& rows) const;
    // The canonical form (Canonical XML 1.0) of what FormatXml writes, where
    // it stands in the content of an element: its indent and its last line
    // feed are text there. It is what a reader of the report canonicalizes
    // the element to, made without writing or reading the element, so that
    // a report is signed without its findings being read back.
    void AppendCanonicalXml(std::string& out, int depth) const;
    void AppendCanonicalXml(std::string& out, int depth, XmlRows& rows) const;
    // No fewer bytes than FormatXml writes at `depth`, reckoned without
    // writing them: what the finding can add to a report. The part of the
    // catalogue row, the same for every finding of the row, and the part of
    // the detail, reckoned on their own add up to it.
    size_t XmlLengthBound(int depth) const;
    static size_t XmlLengthBound(const ErrorDef& row, int depth);
    size_t DetailXmlLengthBound(int depth) const;

    std::string SourceToStr() const;

    // What the findings a spool keeps in a row share: the detail of the last
    // one of each catalogue row, which the next of that row, most often of
    // the same text (a long film raises the same few findings, with the
    // same words, for each of its fragments), names instead of holding it
    // again. A writer and the reader of what it wrote each keep one, from
    // the start of what is read in one go.
    class SpooledDetails {
    private:
        friend class Error;
        std::map<const ErrorDef*, std::string> m_Last;
    };
    // The finding as a spool keeps it, and back: the same catalogue row,
    // severity, offset and detail. Read appends it to `out`.
    void Write(std::string& out, SpooledDetails* details = nullptr) const;
    static bool Read(SpoolText& in, std::vector<Error>& out, SpooledDetails* details = nullptr);
    // A list of findings as a spool keeps it: their number, then each.
    // ReadAll appends them to `out`; false when the spool does not hold as
    // many as it says.
    static void WriteAll(std::string& out, const std::vector<Error>& errors, SpooledDetails* details = nullptr);
    static bool ReadAll(SpoolText& in, std::vector<Error>& out, SpooledDetails* details = nullptr);

    const ErrorDef* Def() const { return m_ErrorDef; }
    uint32_t Source() const { return m_ErrorDef->m_Source; }
    uint32_t Id() const { return m_ErrorDef->m_Id; }
    Specification Spec() const { return m_ErrorDef->m_Specification; }
    const char* Section() const { return m_ErrorDef->m_Section; }
    const char* Text() const { return m_ErrorDef->m_Text; }
    Severity GetSeverity() const { return m_Severity; }
    uint64_t FileOffset() const { return m_FileOffset; }
    const std::string& AdditionalInfo() const { return m_AdditionalInfo; }

private:
    Error(const ErrorDef* def, Severity severity, uint64_t offset, std::string detail);
    // The text of this finding's row in `rows`, made when not there yet.
    const XmlRows::Row& RowXml(XmlRows& rows, size_t indent, bool canonical) const;
    // The value of file_offset, then file_offset_hex and its value: the same
    // in the written and the canonical form.
    void AppendOffsetValues(std::string& out) const;
    // The end tag of the element, on its own line.
    void AppendEndTag(std::string& out, size_t indent) const;

    const ErrorDef* m_ErrorDef;
    Severity m_Severity;
    uint64_t m_FileOffset;
    std::string m_AdditionalInfo;
};

// Orders findings by source (as an unsigned number), then id; nothing else.
struct CompareErrorNoInfo {
    bool operator()(const Error& a, const Error& b) const;
};

using ErrorCountMap = std::map<Error, unsigned, CompareErrorNoInfo>;

// Set for the rest of the run once a count map could not take a new entry;
// from then on MapErrors leaves the maps as they are.
extern bool outOfMemoryForErrors;

// Prints the out-of-memory line and sets outOfMemoryForErrors.
void NoteOutOfMemoryForErrors();

// Adds one finding to the error and warning count maps; info counts with the
// warnings. The first instance of each kind is the one kept. (A template over
// the maps' allocator so that the allocation failure path can be exercised;
// callers use ErrorCountMap.)
template <class Alloc>
void MapError(const Error& error, std::map<Error, unsigned, CompareErrorNoInfo, Alloc>& errorMap,
              std::map<Error, unsigned, CompareErrorNoInfo, Alloc>& warningMap)
{
    if (outOfMemoryForErrors)
        return;
    auto& counts = error.GetSeverity() == SEVERITY_ERROR ? errorMap : warningMap;
    try {
        const auto [it, inserted] = counts.try_emplace(error, 1u);
        if (!inserted)
            ++it->second;
    } catch (const std::bad_alloc&) {
        NoteOutOfMemoryForErrors();
    }
}

// The same for a list of findings.
template <class Alloc>
void MapErrors(const std::vector<Error>& errors, std::map<Error, unsigned, CompareErrorNoInfo, Alloc>& errorMap,
               std::map<Error, unsigned, CompareErrorNoInfo, Alloc>& warningMap)
{
    for (const Error& error : errors) {
        if (outOfMemoryForErrors)
            return;
        MapError(error, errorMap, warningMap);
    }
}

// Makes `table` the catalogue for later constructions and look-ups.
void SetGlobalErrorTable(const ErrorDef* table);
