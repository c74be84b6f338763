#pragma once

#include <string>
#include <vector>

#include "xml/MarkupBounds.h"
#include "xml/XmlAnalyzerErrorHandler.h"
#include "xml/XmlParserHardening.h"

XERCES_CPP_NAMESPACE_BEGIN
class ContentHandler;
class SAX2XMLReader;
class XMLGrammarPool;
XERCES_CPP_NAMESPACE_END

class BitReader;
class RequiredMetadataRecord;
struct SampleFile;
class SchemaGrammars;
struct TableOfContentsInfo;
struct TrackIdentifier;
class TimingModel;
class TrackBox;

// The one road by which the system verifies an XML document. Each validation
// call takes a fresh SAX2 reader, loads the XSD files of the document's kind
// from the schema directory into the reader's own grammar cache (recording
// the SHA-1 of each schema file for the reports), parses the document with
// schema validation while the content handler of its kind receives the
// events, and then runs the handler's Validate. Parser diagnostics and the
// handler's findings land in the error handler's one list, which the caller
// takes over after the call: the next call starts it empty. Every reader runs
// hardened: see XmlParserHardening.
//
// The XML library is started once for the whole process by its owner (the
// entry point's XmlLibraries) and is running for every analyzer: an analyzer
// never starts or stops it, since Xerces rebuilds its tables at every start
// and a run can make many analyzers.
class XmlAnalyzer {
public:
    // Creates the first reader; a reader that cannot be made ends the
    // process.
    XmlAnalyzer(BitReader* reader, const char* schemaDirectory);
    virtual ~XmlAnalyzer();
    XmlAnalyzer(const XmlAnalyzer&) = delete;
    XmlAnalyzer& operator=(const XmlAnalyzer&) = delete;

    // Empties the findings list and replaces the reader.
    bool Initialize();
    // Empties the findings list and deletes the reader.
    void Uninitialize();
    // A new reader with validation against the cached grammars only: its
    // own, or those of `pool` as well when given.
    bool ResetParser(xercesc::XMLGrammarPool* pool = nullptr);

    // Loads schema directory/name into the reader's grammar cache; 'XML ' 1
    // and false when it cannot. The digest is recorded once per name.
    bool LoadSchema(const char* name);
    // Each name of the null-ended list, with "1.0.7.xsd" appended when
    // addVersion is set; stops at the first that fails.
    bool LoadSchemas(const char* const* names, bool addVersion);
    // Schema files the readers of this process have loaded: one per schema
    // of a set, however many documents are validated against a shared set.
    static uint64_t SchemasLoaded();
    // Readers the analyzers of this process have made: a track's documents
    // share two, however many they are.
    static uint64_t ReadersMade();
    // Appends the SHA-1 of schema directory/name as 40 upper-case hex digits;
    // false when the file cannot be read.
    bool CalculateSchemaSHA1(const char* name, std::string& digest);

    // The container's required metadata; false only when a schema cannot be
    // loaded, in which case nothing is parsed.
    bool ValidateRequiredMetadataFile(const char* path, const char* mdSchemaName, const char* mddeceSchemaName);
    // The same document read into `record`, which keeps its findings and
    // makes its checks against each file it is then applied to; the findings
    // list is left empty.
    bool ReadRequiredMetadataFile(const char* path, const char* mdSchemaName, const char* mddeceSchemaName,
                                  RequiredMetadataRecord& record);
    // The container's optional metadata; as above.
    bool ValidateOptionalMetadataFile(const char* path, const char* mdSchemaName, const char* mddeceSchemaName);

    // A DASH presentation description, against the DASH schemas and the ones
    // they import; the handler's Validate runs only after a parse without a
    // fatal error. False when a schema cannot be loaded or the document is
    // not well-formed; the handler's records of the media files are then
    // incomplete or missing.
    bool ValidateMediaPresentationDescFile(const char* path);
    static const char* const MPD_SCHEMAS[];
    // A media package's table of contents; on success its presentation
    // references move into `info`. False when the schema cannot be loaded
    // or the document fails its rules.
    bool ValidateTableOfContentsFile(const char* path, TableOfContentsInfo* info);
    // A package presentation document; false when the schema cannot be
    // loaded or the document has no Presentation with a Version.
    bool ValidatePresentationFile(const char* path);
    // A presentation's movie metadata against the table of contents'
    // identifiers; on success `identifiers` receives its track identifiers
    // (the caller owns them).
    bool ValidateMovieMetadataFile(const char* path, const char* mdSchemaName, const char* mddeceSchemaName,
                                   std::vector<TrackIdentifier*>* identifiers, const std::string& contentId,
                                   const std::string& sourceCmpid);
    // The video details of a subtitle track file (-f) and the description of
    // the standalone subtitle mode (-w): each Track becomes a subtitle track
    // description in the registry. False only when the schema cannot be
    // loaded.
    bool ValidateVideoProfileFile(const char* path);
    bool ValidateSubtitleAnalyzerInputFile(const char* path);
    // One timed-text document, parsed twice: against the profile's schemas
    // alone, then, when the video frame rate is known, by the subtitle
    // document handler, which verifies it against the timing model. False
    // only when a schema cannot be loaded.
    bool ValidateSubtitleFile(const char* path, TrackBox* track, const std::vector<std::string>& imageFiles,
                              TimingModel& model, bool isText);
    // One timed-text document of a container's subtitle sample, as
    // ValidateSubtitleFile, read from the sample's bytes that the caller
    // holds: the document's and each image's, each named by the path of
    // its file in the data directory, whether that was written or not.
    bool ValidateSubtitleSample(const SampleFile& document, TrackBox* track, const std::vector<SampleFile>& images,
                                TimingModel& model, bool isText);

    // From now on the documents are read from this open file rather than
    // opened by their paths, which only name them in the findings: what is
    // parsed is the file the caller opened and checked. The descriptor stays
    // the caller's; -1 opens documents by their paths again.
    void ReadDocumentsFrom(int descriptor) { m_DocumentDescriptor = descriptor; }
    // With `written` set, the documents are files that the run wrote itself
    // (metadata documents, a package's documents, the samples of a subtitle
    // track): each is opened again where the run holds its directory
    // (OutputFile::ReadBack), never through its path, which only names it.
    // One that can no longer be had there ends the run. The subtitle
    // descriptions are opened there too, and one that is not there is told
    // as by its path: the run may not have written it.
    void ReadWrittenDocuments(bool written) { m_WrittenDocuments = written; }

    // From now on the timed-text documents are validated against the schema
    // grammars kept in `grammars` (null: loaded for each document), loaded
    // there by the first document that needs them. They must outlive this
    // analyzer.
    void ShareGrammars(SchemaGrammars* grammars) { m_Grammars = grammars; }

    // Schema name stems of the timed-text documents, null-ended; each file is
    // the stem followed by SCHEMA_VERSION and ".xsd". The two unversioned
    // schemas follow them. The XML namespace schema is found by its name and
    // namespace whatever the order, so no import of it is ever fetched.
    static const char* const SUBTITLE_TEXT_SCHEMA_STEMS[];
    static const char* const SUBTITLE_IMAGE_SCHEMA_STEMS[];
    static const char* const SUBTITLE_COMMON_SCHEMAS[];
    static constexpr const char* SCHEMA_VERSION = "1.0.7";

    // The bounds on the markup of every document parsed, kept on its bytes
    // before the parser reads them (see MarkupBounds); a document that passes
    // one is read no further, with an 'XML ' 37 that says which and where,
    // and its checks that depend on its content are not made. The parser's
    // work and memory grow faster than a document's bytes in its start tags
    // and namespaces, not so in its number of elements.
    //
    // The documents verified (the metadata of a container or a package, a
    // timed-text document, an MPD) have a few attributes on an element, some
    // thirty at most (a style with all its properties), and ten or so
    // namespace declarations, nearly all on the root; a start tag's work
    // grows with its attributes times the declarations in force.
    static constexpr size_t MAX_ATTRIBUTES = 512;  // on one element, namespace declarations counted
    static constexpr size_t MAX_NAMESPACE_DECLARATIONS = 256;  // in force at once
    // Their texts are titles, descriptions, identifiers and the lines of a
    // subtitle, a key's data at most: a few kilobytes. The parser holds the
    // text of an element up to its next tag whole, as each tag, comment and
    // other piece of markup, twice over in its own characters.
    static constexpr uint64_t MAX_PIECE_BYTES = uint64_t(4) << 20;
    // They use some hundred names of elements and attributes (a metadata
    // document of every part of its schema some hundreds; the MPDs and
    // subtitle documents at hand under fifty), each element in one
    // namespace, or a vocabulary in a few versions of its namespace. The
    // parser pools each element by its local name and namespace in 29
    // chains that never widen (see ElementPool), and names can be chosen to
    // fall in one: the look-up of the element met first walks every other of
    // its chain, some 3.5 ns each, so that 1,000 names in one chain, the one
    // met first repeated after them over 64 MB, took 56-70 CPU s. The local
    // names of a document spread over the chains, some 35 in each for 1,024
    // and under 60 in the fullest (a few for those of real documents): a
    // chain holds 64 at most.
    // A local name in many namespaces is as many elements of its chain, so
    // the walk is bounded too: the elements met again walk 64 elements of
    // their chains each at most, on average, as the first of 64 local names
    // of one chain does when it is repeated (10 CPU s over 64 MB), where
    // the elements of real documents walk a few.
    static constexpr size_t MAX_NAMES = 1024;
    static constexpr size_t MAX_CHAINED_NAMES = 64;
    static constexpr size_t MAX_CHAIN_WALK = 64;
    // Their longest lists are the tracks of a metadata document (100,000 in
    // the largest the benchmark reads), the paragraphs of a timed-text
    // division (some thousands) and the segments of a timeline (tens of
    // thousands where none repeats); the parser holds some 13 bytes a child.
    static constexpr uint64_t MAX_CHILDREN = uint64_t(1) << 20;
    static MarkupBounds::Limits DocumentLimits();
    // What a document's encoding is chosen from.
    static constexpr size_t HEAD_BYTES = 4096;

    BitReader* m_BitReader;
    std::string m_SchemaDirectory;
    xercesc::SAX2XMLReader* m_Parser = nullptr;
    XmlAnalyzerErrorHandler m_ErrorHandler;
    // The bounds each document is parsed within.
    MarkupBounds::Limits m_DocumentLimits = DocumentLimits();

    // The bytes of the last document parsed that went on to the parser.
    uint64_t BytesParsed() const { return m_BytesParsed; }
    // Whether the last document parsed was read no further than a bound.
    bool StoppedAtBound() const { return m_StoppedAtBound; }

protected:
    // Parses the document at `path` (always as a local file, or the open
    // file of ReadDocumentsFrom, or the bytes of the sample that
    // ValidateSubtitleSample holds, which `path` names) with the handler (or none) as content
    // handler, no deeper than ElementDepthGuard allows and within the
    // document bounds. A failure thrown through the parser is a finding,
    // never an exception for the caller. False when the document was read
    // no further than a bound: the handler saw part of it. With `grammars`
    // false the reader runs without the cached grammars, and would then read
    // the declarations of an internal subset (the markup of its entities, the
    // attributes it gives elements), which the bounds do not see: such a
    // subset is refused at its "[" instead. With the grammars, the reader
    // refuses it itself.
    bool ParseDocument(const char* path, xercesc::ContentHandler* handler, bool grammars = true);
    bool ParseDocument(xercesc::SAX2XMLReader& reader, const char* path, xercesc::ContentHandler* handler,
                       bool grammars);

private:
    // The two documents of the subtitle description handler, each against
    // its one schema.
    bool ValidateSubtitleDescription(const char* path, const char* schema);
    // ValidateSubtitleFile and ValidateSubtitleSample: the images are the
    // files `imageFiles` and the held `heldImages`, in that order.
    bool ValidateTimedText(const char* path, TrackBox* track, const std::vector<std::string>& imageFiles,
                           const std::vector<SampleFile>& heldImages, TimingModel& model, bool isText);
    // A new reader with the timed-text schemas of the profile loaded, or
    // shared from m_Grammars; false, with the findings of the loading, when
    // one cannot be loaded.
    bool LoadSubtitleSchemas(bool isText);
    // A reader with the system's settings, validating against the cached
    // grammars (and those of `pool` when given).
    xercesc::SAX2XMLReader* MakeReader(xercesc::XMLGrammarPool* pool);
    // The reader of a document's own rules: namespace-aware, without
    // validation or grammars. The one the documents of a shared pool share,
    // or else the document's reader turned so.
    xercesc::SAX2XMLReader& RulesReader();
    static void WithoutGrammars(xercesc::SAX2XMLReader& reader);

    // An 'XML ' 37 for the document at `path`, read up to `byte` of `line`
    // and no further: `bound` says why.
    void NoteBoundPassed(const char* path, uint64_t line, uint64_t byte, const std::string& bound);

    XmlParserHardening m_Hardening;
    int m_DocumentDescriptor = -1;
    bool m_WrittenDocuments = false;
    // The document of ValidateSubtitleSample while it is verified.
    const SampleFile* m_HeldDocument = nullptr;
    uint64_t m_BytesParsed = 0;
    bool m_StoppedAtBound = false;
    SchemaGrammars* m_Grammars = nullptr;
    // The locked pool that m_Parser was made over for the documents that
    // share it, and their rules reader; null while m_Parser is another's.
    xercesc::XMLGrammarPool* m_DocumentPool = nullptr;
    xercesc::SAX2XMLReader* m_RulesParser = nullptr;
    // The distinct names of the documents the readers read since they were
    // made, counted by their bounds: what the readers' pools may hold.
    uint64_t m_NamesPooled = 0;
    // And the elements they pooled, in each chain of the readers' pools.
    ElementPool m_Pooled;
};
