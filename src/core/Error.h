#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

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
};

// The catalogue: every (source, id) a finding can name, ended by an all-zero row.
extern const ErrorDef GlobalErrorTable_enUS[];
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
    virtual ~Error();

    static const ErrorDef* LookupErrorDef(unsigned source, unsigned id);
    static const char* SpecToString(Specification spec);
    static const char* SeverityToString(Severity severity);

    virtual std::string FormatText() const;
    virtual void FormatXml(std::ostream& out, int depth) const;

    std::string SourceToStr() const;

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

// Adds one list of findings to the error and warning count maps; info counts
// with the warnings. The first instance of each kind is the one kept.
void MapErrors(const std::vector<Error>& errors, ErrorCountMap& errorMap, ErrorCountMap& warningMap);

// Makes `table` the catalogue for later constructions and look-ups.
void SetGlobalErrorTable(const ErrorDef* table);
