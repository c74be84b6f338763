#include "xml/XmlAnalyzer.h"

#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>

#include "core/BitReader.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/OutputDirectory.h"
#include "core/OutputFile.h"
#include "core/RegularFile.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"
#include "package/MediaPresentationDescHandler.h"
#include "subtitles/SampleFile.h"
#include "subtitles/SubtitleAnalyzerMetadataHandler.h"
#include "subtitles/SubtitleHandler.h"
#include "subtitles/TimingModel.h"
#include "xml/BoundedInputSource.h"
#include "xml/DescriptorInputSource.h"
#include "xml/ElementDepthGuard.h"
#include "xml/MovieMetadataHandler.h"
#include "xml/OptionalMetadataHandler.h"
#include "xml/PresentationHandler.h"
#include "xml/RequiredMetadataHandler.h"
#include "xml/SchemaGrammars.h"
#include "xml/TableOfContentsHandler.h"
#include "xml/Utf8Text.h"

using namespace xercesc;

namespace {

const uint32_t XML_SOURCE = fourCC('X', 'M', 'L', ' ');

// Schema digests by full path, read once however many files a run verifies
// (the registry forgets its digests with each file); a file changed since
// is read again.
struct CachedDigest {
    off_t m_Size = 0;
    struct timespec m_Modified = {};
    std::string m_Digest;
};

std::map<std::string, CachedDigest>& DigestCache()
{
    static std::map<std::string, CachedDigest> digests;
    return digests;
}

uint64_t& SchemasLoadedCount()
{
    static uint64_t schemas = 0;
    return schemas;
}

uint64_t& ReadersMadeCount()
{
    static uint64_t readers = 0;
    return readers;
}

bool IsReadableFile(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // No descriptor left is no fault of the file: the run fails.
        if (DescriptorsRanOut(errno))
            BitReader::InputReadFailure(path, errno);
        return false;
    }
    std::fclose(file);
    return true;
}

struct TranscodedText {
    explicit TranscodedText(const char* text) : m_Text(XMLString::transcode(text)) {}
    ~TranscodedText() { XMLString::release(&m_Text); }
    TranscodedText(const TranscodedText&) = delete;
    TranscodedText& operator=(const TranscodedText&) = delete;
    XMLCh* m_Text;
};

// Runs a call into the library. What it throws (the library's exceptions, or
// memory running out in a handler) ends the call as a finding: the caller of
// a validation never sees an exception.
template <class Call>
void CallLibrary(XmlAnalyzerErrorHandler& errors, Call call)
{
    try {
        call();
    } catch (const XMLException& e) {
        errors.ParseAborted(Utf8(e.getMessage()).c_str());
    } catch (const SAXException& e) {
        errors.ParseAborted(Utf8(e.getMessage()).c_str());
    } catch (const OutOfMemoryException&) {
        errors.ParseAborted("out of memory");
    } catch (const std::bad_alloc&) {
        errors.ParseAborted("out of memory");
    }
}

// The first bytes of the open `file`, up to XmlAnalyzer::HEAD_BYTES: fewer
// only at its end or where a read fails, which is noted as the parser's own
// reads note theirs (of an output of the run's, when `output`).
size_t ReadHead(int file, const char* path, unsigned char* head, bool output)
{
    size_t length = 0;
    while (length < XmlAnalyzer::HEAD_BYTES) {
        const ssize_t got = ::pread(file, head + length, XmlAnalyzer::HEAD_BYTES - length, off_t(length));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            BitReader::NoteReadFailure(path, errno, output);
        if (got <= 0)
            break;
        length += size_t(got);
    }
    return length;
}

}  // namespace

const char* const XmlAnalyzer::SUBTITLE_TEXT_SCHEMA_STEMS[] = {
    "cff-tt-meta-",
    "cff-tt-text-ttaf1-dfxp-",
    "cff-tt-text-ttaf1-dfxp-animation-",
    "cff-tt-text-ttaf1-dfxp-content-",
    "cff-tt-text-ttaf1-dfxp-datatypes-",
    "cff-tt-text-ttaf1-dfxp-document-",
    "cff-tt-text-ttaf1-dfxp-head-",
    "cff-tt-text-ttaf1-dfxp-layout-",
    "cff-tt-text-ttaf1-dfxp-metadata-attribs-",
    "cff-tt-text-ttaf1-dfxp-metadata-items-",
    "cff-tt-text-ttaf1-dfxp-metadata-",
    "cff-tt-text-ttaf1-dfxp-parameter-attribs-",
    "cff-tt-text-ttaf1-dfxp-parameter-items-",
    "cff-tt-text-ttaf1-dfxp-parameters-",
    "cff-tt-text-ttaf1-dfxp-styling-attribs-",
    "cff-tt-text-ttaf1-dfxp-styling-",
    "cff-tt-text-ttaf1-dfxp-timing-attribs-",
    nullptr,
};

const char* const XmlAnalyzer::SUBTITLE_IMAGE_SCHEMA_STEMS[] = {
    "cff-tt-meta-",
    "cff-tt-image-ttaf1-dfxp-",
    "cff-tt-image-ttaf1-dfxp-animation-",
    "cff-tt-image-ttaf1-dfxp-content-",
    "cff-tt-image-ttaf1-dfxp-datatypes-",
    "cff-tt-image-ttaf1-dfxp-document-",
    "cff-tt-image-ttaf1-dfxp-head-",
    "cff-tt-image-ttaf1-dfxp-layout-",
    "cff-tt-image-ttaf1-dfxp-metadata-attribs-",
    "cff-tt-image-ttaf1-dfxp-metadata-items-",
    "cff-tt-image-ttaf1-dfxp-metadata-",
    "cff-tt-image-ttaf1-dfxp-parameter-attribs-",
    "cff-tt-image-ttaf1-dfxp-parameter-items-",
    "cff-tt-image-ttaf1-dfxp-parameters-",
    "cff-tt-image-ttaf1-dfxp-styling-attribs-",
    "cff-tt-image-ttaf1-dfxp-styling-",
    "cff-tt-image-ttaf1-dfxp-timing-attribs-",
    "cff-tt-image-smpte-tt-",
    nullptr,
};

const char* const XmlAnalyzer::MPD_SCHEMAS[] = {
    "xml.xsd",
    "xlink.xsd",
    "cenc.xsd",
    "DASH-MPD.xsd",
    nullptr,
};

const char* const XmlAnalyzer::SUBTITLE_COMMON_SCHEMAS[] = {
    "ttaf1-dfxp-core-attribs.xsd",
    "xml.xsd",
    nullptr,
};

XmlAnalyzer::XmlAnalyzer(BitReader* reader, const char* schemaDirectory)
    : m_BitReader(reader), m_SchemaDirectory(schemaDirectory ? schemaDirectory : ""), m_Hardening(m_SchemaDirectory)
{
    m_ErrorHandler.m_Errors.clear();
    try {
        Initialize();
    } catch (const XMLException& e) {
        Console::PrintError("*** INTERNAL ERROR *** - XmlAnalyzer() error: \n%s\n", Utf8(e.getMessage()).c_str());
        throw RunFailure(-1);
    }
}

XmlAnalyzer::~XmlAnalyzer()
{
    Uninitialize();
}

bool XmlAnalyzer::Initialize()
{
    m_ErrorHandler.m_Errors.clear();
    delete m_Parser;
    m_Parser = nullptr;
    return ResetParser();
}

void XmlAnalyzer::Uninitialize()
{
    m_ErrorHandler.m_Errors.clear();
    delete m_Parser;
    m_Parser = nullptr;
    delete m_RulesParser;
    m_RulesParser = nullptr;
    m_DocumentPool = nullptr;
}

bool XmlAnalyzer::ResetParser(XMLGrammarPool* pool)
{
    m_NamesPooled = 0;
    m_Pooled = ElementPool();
    delete m_Parser;
    m_Parser = nullptr;
    delete m_RulesParser;
    m_RulesParser = nullptr;
    m_DocumentPool = nullptr;
    m_Parser = MakeReader(pool);
    m_ErrorHandler.BeginCall();
    return true;
}

SAX2XMLReader* XmlAnalyzer::MakeReader(XMLGrammarPool* pool)
{
    ++ReadersMadeCount();
    // Without a shared pool each reader caches only what its call loads.
    SAX2XMLReader* reader = pool ? XMLReaderFactory::createXMLReader(XMLPlatformUtils::fgMemoryManager, pool)
                                 : XMLReaderFactory::createXMLReader(XMLPlatformUtils::fgMemoryManager);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(XMLUni::fgSAX2CoreValidation, true);
    reader->setFeature(XMLUni::fgXercesDynamic, false);
    reader->setFeature(XMLUni::fgXercesSchema, true);
    reader->setFeature(XMLUni::fgXercesSchemaFullChecking, true);
    reader->setFeature(XMLUni::fgXercesLoadSchema, false);
    reader->setFeature(XMLUni::fgXercesCacheGrammarFromParse, true);
    reader->setFeature(XMLUni::fgXercesUseCachedGrammarInParse, true);
    if (!m_Hardening.Apply(*reader)) {
        // Without the resolver nothing beyond the document is reachable at
        // all; the schemas' own imports then fail with diagnostics.
        Console::Print("Internal warning: the XML reader takes no entity resolver; schema imports are not resolved\n");
    }
    reader->setErrorHandler(&m_ErrorHandler);
    return reader;
}

void XmlAnalyzer::WithoutGrammars(SAX2XMLReader& reader)
{
    reader.setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader.setFeature(XMLUni::fgXercesSchema, false);
    reader.setFeature(XMLUni::fgXercesSchemaFullChecking, false);
    reader.setFeature(XMLUni::fgXercesCacheGrammarFromParse, false);
    reader.setFeature(XMLUni::fgXercesUseCachedGrammarInParse, false);
}

SAX2XMLReader& XmlAnalyzer::RulesReader()
{
    if (!m_DocumentPool) {
        WithoutGrammars(*m_Parser);
        return *m_Parser;
    }
    if (!m_RulesParser) {
        m_RulesParser = MakeReader(m_DocumentPool);
        WithoutGrammars(*m_RulesParser);
    }
    return *m_RulesParser;
}

uint64_t XmlAnalyzer::ReadersMade()
{
    return ReadersMadeCount();
}

bool XmlAnalyzer::LoadSchema(const char* name)
{
    const std::string path = m_SchemaDirectory + "/" + name;
    Grammar* grammar = nullptr;
    // A file that is not there is not handed to the library, which would
    // add a diagnostic of its own to the one finding that says so.
    if (IsReadableFile(path)) {
        CallLibrary(m_ErrorHandler, [&] {
            // Read by the path's own bytes, as the documents are.
            const TranscodedText localPath(path.c_str());
            DescriptorInputSource source(localPath.m_Text, path);
            ++SchemasLoadedCount();
            grammar = m_Parser->loadGrammar(source, Grammar::SchemaGrammarType, true);
        });
        BitReader::CheckReadFailures();
    }
    if (!grammar) {
        m_ErrorHandler.m_Errors.push_back(Error(XML_SOURCE, 1, SEVERITY_ERROR, 0, "Schema file: %s", path.c_str()));
        return false;
    }
    std::map<std::string, std::string>& digests = FileProperties::GlobalFileProperties().m_SchemaSHA1s;
    if (digests.count(name) == 0) {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0)
            return true;
        CachedDigest& cached = DigestCache()[path];
        if (cached.m_Digest.empty() || cached.m_Size != info.st_size ||
            cached.m_Modified.tv_sec != info.st_mtim.tv_sec || cached.m_Modified.tv_nsec != info.st_mtim.tv_nsec) {
            std::string digest;
            if (!CalculateSchemaSHA1(name, digest)) {
                DigestCache().erase(path);
                return true;
            }
            cached = {info.st_size, info.st_mtim, digest};
        }
        digests[name] = cached.m_Digest;
    }
    return true;
}

bool XmlAnalyzer::LoadSchemas(const char* const* names, bool addVersion)
{
    for (const char* const* name = names; name && *name; ++name) {
        const std::string file = addVersion ? std::string(*name) + SCHEMA_VERSION + ".xsd" : std::string(*name);
        if (!LoadSchema(file.c_str()))
            return false;
    }
    return true;
}

uint64_t XmlAnalyzer::SchemasLoaded()
{
    return SchemasLoadedCount();
}

bool XmlAnalyzer::CalculateSchemaSHA1(const char* name, std::string& digest)
{
    const std::string path = m_SchemaDirectory + "/" + name;
    try {
        CryptoPP::SHA1 hash;
        std::string hex;
        CryptoPP::FileSource(path.c_str(), true,
                             new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true)));
        digest += hex;
        return true;
    } catch (...) {
        return false;
    }
}

MarkupBounds::Limits XmlAnalyzer::DocumentLimits()
{
    MarkupBounds::Limits limits;
    limits.m_Attributes = MAX_ATTRIBUTES;
    limits.m_MarkupBytes = MAX_PIECE_BYTES;
    limits.m_Declarations = MAX_NAMESPACE_DECLARATIONS;
    limits.m_TextBytes = MAX_PIECE_BYTES;
    limits.m_Names = MAX_NAMES;
    limits.m_ChainedNames = MAX_CHAINED_NAMES;
    limits.m_ChainWalk = MAX_CHAIN_WALK;
    limits.m_Children = MAX_CHILDREN;
    return limits;
}

void XmlAnalyzer::NoteBoundPassed(const char* path, uint64_t line, uint64_t byte, const std::string& bound)
{
    m_ErrorHandler.m_Errors.push_back(Error(XML_SOURCE, 37, SEVERITY_ERROR, line, "%s, line %llu, byte %llu: %s", path,
                                            static_cast<unsigned long long>(line),
                                            static_cast<unsigned long long>(byte), bound.c_str()));
    m_ErrorHandler.m_FatalError = true;
    m_StoppedAtBound = true;
}

bool XmlAnalyzer::ParseDocument(const char* path, ContentHandler* handler, bool grammars)
{
    return ParseDocument(*m_Parser, path, handler, grammars);
}

bool XmlAnalyzer::ParseDocument(SAX2XMLReader& reader, const char* path, ContentHandler* handler, bool grammars)
{
    m_BytesParsed = 0;
    m_StoppedAtBound = false;
    // The encoding is chosen from the document's first bytes, as the parser
    // would; a document that cannot be opened keeps UTF-8 here and fails in
    // the parser's own words, one whose read fails ends the run as the
    // parser's reads do. One that the run wrote is read where it wrote it.
    const ClosedFile written{!m_HeldDocument && m_DocumentDescriptor < 0 && m_WrittenDocuments ? OutputFile::ReadBack(path)
                                                                                             : -1};
    const int descriptor = written.m_File >= 0 ? written.m_File : m_DocumentDescriptor;
    // A document the run wrote (and a description it wrote, read through
    // m_DocumentDescriptor) is an output: a read of it that fails is one of
    // an output.
    const bool output = m_WrittenDocuments && !m_HeldDocument;
    unsigned char head[HEAD_BYTES];
    size_t headLength = 0;
    if (m_HeldDocument) {
        headLength = size_t(std::min<uint64_t>(HEAD_BYTES, m_HeldDocument->m_Size));
        if (headLength != 0)
            std::memcpy(head, m_HeldDocument->m_Bytes, headLength);
    } else if (descriptor >= 0) {
        headLength = ReadHead(descriptor, path, head, output);
    } else {
        std::string reason;
        const int file = OpenRegularFile(path, reason);
        if (file >= 0) {
            headLength = ReadHead(file, path, head, false);
            ::close(file);
        } else {
            // No descriptor left is no fault of the document: the run fails.
            BitReader::CheckOpenFailure(path, reason);
        }
    }
    BitReader::CheckReadFailures();
    MarkupBounds::Encoding encoding;
    std::string refusal;
    if (!MarkupBounds::ChooseEncoding(head, headLength, "document", encoding, refusal)) {
        NoteBoundPassed(path, 1, 0, refusal);
        return false;
    }
    MarkupBounds::Limits limits = m_DocumentLimits;
    limits.m_InternalSubset = grammars;
    MarkupBounds bounds(encoding, limits, "document");
    bounds.PoolInto(&m_Pooled);
    // What the parser says of the end a bound gave it is not of the document.
    const auto stopped = [this] { m_ErrorHandler.Silence(); };

    ElementDepthGuard guard(handler);
    reader.setContentHandler(&guard);
    CallLibrary(m_ErrorHandler, [&] {
        const TranscodedText localPath(path);
        // Handed over as a system identifier, a path such as
        // "http://host/x.xml" would be fetched: documents are local files,
        // opened by the bytes of their paths. Converted to the parser's text,
        // a name that is not UTF-8 would name no file.
        if (m_HeldDocument) {
            BoundedInputSource source(localPath.m_Text, m_HeldDocument->m_Bytes, m_HeldDocument->m_Size, encoding,
                                      bounds, stopped);
            reader.parse(source);
        } else if (descriptor >= 0) {
            BoundedInputSource source(localPath.m_Text, descriptor, path, encoding, bounds, stopped);
            if (output)
                source.ReadsOutput();
            reader.parse(source);
        } else {
            BoundedInputSource source(localPath.m_Text, std::string(path), encoding, bounds, stopped);
            reader.parse(source);
        }
    });
    reader.setContentHandler(nullptr);
    m_NamesPooled += bounds.NamesCounted();
    m_BytesParsed = bounds.BytesPassed();
    // A document cut short by a failed read is no document to report on.
    BitReader::CheckReadFailures();
    m_ErrorHandler.NoteUnlistedDiagnostics();
    if (!bounds.Stopped())
        return true;
    NoteBoundPassed(path, bounds.Line(), bounds.BytesPassed(), bounds.Refusal());
    return false;
}

bool XmlAnalyzer::ValidateRequiredMetadataFile(const char* path, const char* mdSchemaName, const char* mddeceSchemaName)
{
    RequiredMetadataRecord record;
    const bool loaded = ReadRequiredMetadataFile(path, mdSchemaName, mddeceSchemaName, record);
    m_ErrorHandler.m_Errors = record.ApplyToFile();
    return loaded;
}

bool XmlAnalyzer::ReadRequiredMetadataFile(const char* path, const char* mdSchemaName, const char* mddeceSchemaName,
                                           RequiredMetadataRecord& record)
{
    ResetParser();
    const char* const schemas[] = {mdSchemaName, mddeceSchemaName, nullptr};
    const bool loaded = LoadSchemas(schemas, false);
    if (loaded) {
        RequiredMetadataHandler handler(m_BitReader, m_ErrorHandler.m_Errors, record);
        // A document read no further than a bound is not checked by its content.
        if (ParseDocument(path, &handler))
            handler.Validate();
    }
    record.FinishReading(m_ErrorHandler.m_Errors, schemas);
    return loaded;
}

bool XmlAnalyzer::ValidateOptionalMetadataFile(const char* path, const char* mdSchemaName, const char* mddeceSchemaName)
{
    ResetParser();
    const char* const schemas[] = {mdSchemaName, mddeceSchemaName, nullptr};
    if (!LoadSchemas(schemas, false))
        return false;
    OptionalMetadataHandler handler(m_ErrorHandler.m_Errors);
    if (ParseDocument(path, &handler))
        handler.Validate();
    return true;
}

bool XmlAnalyzer::ValidateMediaPresentationDescFile(const char* path)
{
    ResetParser();
    if (!LoadSchemas(MPD_SCHEMAS, false))
        return false;
    MediaPresentationDescHandler handler(m_ErrorHandler.m_Errors);
    // Read no further than a bound, the description fails as one that is
    // not well-formed does.
    if (!ParseDocument(path, &handler) || m_ErrorHandler.m_FatalError)
        return false;
    handler.Validate();
    return true;
}

bool XmlAnalyzer::ValidateTableOfContentsFile(const char* path, TableOfContentsInfo* info)
{
    ResetParser();
    const char* const schemas[] = {"ST-2053a-Media-Package-TableOfContents.xsd", nullptr};
    if (!LoadSchemas(schemas, false))
        return false;
    TableOfContentsHandler handler(m_ErrorHandler.m_Errors);
    if (!ParseDocument(path, &handler))
        return false;
    return handler.Validate(info);
}

bool XmlAnalyzer::ValidatePresentationFile(const char* path)
{
    ResetParser();
    const char* const schemas[] = {"ST-2053c-Media-Package-PresentationRef.xsd", nullptr};
    if (!LoadSchemas(schemas, false))
        return false;
    PresentationHandler handler(m_ErrorHandler.m_Errors);
    if (!ParseDocument(path, &handler))
        return false;
    return handler.Validate();
}

bool XmlAnalyzer::ValidateMovieMetadataFile(const char* path, const char* mdSchemaName, const char* mddeceSchemaName,
                                            std::vector<TrackIdentifier*>* identifiers, const std::string& contentId,
                                            const std::string& sourceCmpid)
{
    ResetParser();
    const char* const schemas[] = {mdSchemaName, mddeceSchemaName, "manifest-v1.0.xsd", nullptr};
    if (!LoadSchemas(schemas, false))
        return false;
    MovieMetadataHandler handler(m_ErrorHandler.m_Errors);
    if (!ParseDocument(path, &handler))
        return false;
    return handler.Validate(identifiers, contentId, sourceCmpid);
}

bool XmlAnalyzer::ValidateSubtitleDescription(const char* path, const char* schema)
{
    ResetParser();
    const char* const schemas[] = {schema, nullptr};
    if (!LoadSchemas(schemas, false))
        return false;
    // The description and the video details are named by the user: a FIFO
    // would hold the parser's open until some other process wrote to it.
    std::string reason;
    const int file =
        m_WrittenDocuments ? OutputDirectory::OpenFile(path, O_RDONLY, reason) : OpenRegularFile(path, reason);
    if (file < 0) {
        m_ErrorHandler.ParseAborted(PathFailure(path, reason).c_str());
        return false;
    }
    // The parse reads the file checked here, whatever the path names by then.
    const int previous = m_DocumentDescriptor;
    m_DocumentDescriptor = file;
    SubtitleAnalyzerMetadataHandler handler(m_ErrorHandler.m_Errors);
    const bool whole = ParseDocument(path, &handler);
    m_DocumentDescriptor = previous;
    ::close(file);
    if (whole)
        handler.Validate();
    return true;
}

bool XmlAnalyzer::ValidateVideoProfileFile(const char* path)
{
    return ValidateSubtitleDescription(path, "video-details-schema.xsd");
}

bool XmlAnalyzer::ValidateSubtitleAnalyzerInputFile(const char* path)
{
    return ValidateSubtitleDescription(path, "subtitle-analyzer-schema.xsd");
}

bool XmlAnalyzer::LoadSubtitleSchemas(bool isText)
{
    // Named only where they are loaded: a track's documents after its first
    // share what that one loaded.
    const auto schemaFiles = [isText] {
        std::vector<std::string> files;
        for (const char* const* stem = isText ? SUBTITLE_TEXT_SCHEMA_STEMS : SUBTITLE_IMAGE_SCHEMA_STEMS; *stem;
             ++stem)
            files.push_back(std::string(*stem) + SCHEMA_VERSION + ".xsd");
        for (const char* const* name = SUBTITLE_COMMON_SCHEMAS; *name; ++name)
            files.push_back(*name);
        return files;
    };
    if (!m_Grammars) {
        ResetParser();
        for (const std::string& file : schemaFiles()) {
            if (!LoadSchema(file.c_str()))
                return false;
        }
        return true;
    }
    const std::string key = m_SchemaDirectory + (isText ? "\ntext" : "\nimage");
    const SchemaGrammars::Set* shared = m_Grammars->Find(key);
    if (!shared) {
        SchemaGrammars::Set& set = m_Grammars->Add(key);
        ResetParser(set.m_Pool);
        const std::map<std::string, std::string>& digests = FileProperties::GlobalFileProperties().m_SchemaSHA1s;
        set.m_Loaded = true;
        for (const std::string& file : schemaFiles()) {
            if (!LoadSchema(file.c_str())) {
                set.m_Loaded = false;
                break;
            }
            const auto digest = digests.find(file);
            if (digest != digests.end())
                set.m_Digests.emplace_back(file, digest->second);
        }
        set.m_FatalError = m_ErrorHandler.m_FatalError;
        set.m_Findings = m_ErrorHandler.m_Errors;
        SchemaGrammars::Lock(set);
        shared = &set;
    }
    // Every document has the outcome of the loading as if it had loaded the
    // schemas itself: their findings, and their digests for the report. The
    // documents of the locked pool share its readers, made once by the first
    // (not the reader that loaded it): a reader made for each document cost
    // more than the parse of a small one, and what a parse meets of a
    // document stays that parse's own, as the pool takes no more grammars.
    // The readers keep the name of every element that no schema declares
    // from document to document, in pools whose look-up walks chains that
    // grow with them: they are made again once the documents they read
    // could have put in them more names than one document may hold, or more
    // elements in one chain than a look-up may walk on average, so that no
    // look-up walks more than that past the document's own elements.
    if (m_DocumentPool != shared->m_Pool || !m_Parser || m_NamesPooled > MAX_NAMES ||
        m_Pooled.MostElements() > MAX_CHAIN_WALK) {
        ResetParser(shared->m_Pool);
        m_DocumentPool = shared->m_Pool;
    } else {
        m_ErrorHandler.BeginCall();
    }
    m_ErrorHandler.m_Errors = shared->m_Findings;
    m_ErrorHandler.m_FatalError = shared->m_FatalError;
    std::map<std::string, std::string>& digests = FileProperties::GlobalFileProperties().m_SchemaSHA1s;
    for (const auto& [name, digest] : shared->m_Digests)
        digests.emplace(name, digest);
    return shared->m_Loaded;
}

bool XmlAnalyzer::ValidateSubtitleFile(const char* path, TrackBox* track, const std::vector<std::string>& imageFiles,
                                       TimingModel& model, bool isText)
{
    return ValidateTimedText(path, track, imageFiles, {}, model, isText);
}

bool XmlAnalyzer::ValidateSubtitleSample(const SampleFile& document, TrackBox* track,
                                         const std::vector<SampleFile>& images, TimingModel& model, bool isText)
{
    // Held for this document only, however its verification ends.
    struct Held {
        Held(const SampleFile*& held, const SampleFile& document) : m_Held(held) { m_Held = &document; }
        ~Held() { m_Held = nullptr; }
        const SampleFile*& m_Held;
    } held(m_HeldDocument, document);
    return ValidateTimedText(document.m_Path.c_str(), track, {}, images, model, isText);
}

bool XmlAnalyzer::ValidateTimedText(const char* path, TrackBox* track, const std::vector<std::string>& imageFiles,
                                    const std::vector<SampleFile>& heldImages, TimingModel& model, bool isText)
{
    if (!LoadSubtitleSchemas(isText))
        return false;
    // First the schemas alone. A document read no further than a bound is
    // not checked by its own rules; the track's timing moves on past it as
    // past a document without content, so that the documents after it start
    // where they do after one read whole.
    if (!ParseDocument(path, nullptr)) {
        model.AddEmptyFragment();
        return true;
    }
    std::vector<Error> findings;
    findings.swap(m_ErrorHandler.m_Errors);

    // Then the document's own rules, on a namespace-aware parse without
    // validation, when its times can be read at all.
    std::unique_ptr<SubtitleHandler> handler(new SubtitleHandler(findings, track, imageFiles, model, isText, heldImages));
    if (handler->m_FrameRateKnown) {
        if (ParseDocument(RulesReader(), path, handler.get(), false))
            handler->Validate();
        else
            model.AddEmptyFragment();
    } else {
        findings.push_back(Error(fourCC('S', 'U', 'B', 'T'), 72, SEVERITY_ERROR, NO_OFFSET, nullptr));
    }
    handler.reset();
    std::vector<Error>& errors = m_ErrorHandler.m_Errors;
    errors.insert(errors.end(), std::make_move_iterator(findings.begin()), std::make_move_iterator(findings.end()));
    return true;
}
