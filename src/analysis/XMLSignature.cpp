#include "analysis/XMLSignature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include "analysis/CanonicalXmlWriter.h"
#include "analysis/CryptoPPBase64.h"
#include "analysis/ReportMarkupBounds.h"
#include "analysis/SignedReportReader.h"
#include "core/BitReader.h"
#include "core/Console.h"
#include "core/OutputFile.h"
#include "core/RegularFile.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"
#include "xml/BoundedInputSource.h"

using namespace XERCES_CPP_NAMESPACE;

namespace {

// UTF-8 text of a library message. Converted here rather than by the XML
// library, so that it also works when that library failed to start.
std::string Narrow(const XMLCh* text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (size_t i = 0; text[i] != 0; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Narrow(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

// Xerces-C and xml-security-c are started once for the whole process, with
// the system's own provider, by whoever owns it (the entry point, the test
// program, a fuzz target): Xerces rebuilds its tables at every start, and a
// run can sign many reports. A caller that did not start them gets the
// failure line of a library that cannot start.
bool LibrariesRunning()
{
    if (XMLPlatformUtils::fgMemoryManager != nullptr && XSECPlatformUtils::initCount > 0)
        return true;
    Console::PrintError("Error initiaizing Xerces or XSEC: %s\n", "the XML libraries were not started");
    return false;
}

const XMLSize_t REPORT_ENTITY_EXPANSION_LIMIT = 100;
// The report as the parser names it: it is read from the file opened for
// it, and nothing in it is looked up relative to where it lies. Absolute, so
// that the name is not completed from the working directory.
const XMLCh REPORT_SYSTEM_ID[] = u"/report.xml";
// The report is a few levels deep (the signature itself is the deepest part,
// six levels below the root): anything much deeper is no report, and is
// refused before more of it is read.
const unsigned REPORT_MAX_DEPTH = 16;
// Far above the largest report an analysis writes: a report is signed only
// up to this size.
const uint64_t REPORT_MAX_BYTES = uint64_t(1) << 30;

// Thrown from the parser's callbacks to end the parse of a report that is not
// of the shape the system writes; the reason says why.
struct ReportRefused {
    std::string m_Reason;
};

// The SAX2 reader of the XML library, for reports. A report never declares a
// document type, so the declaration is refused as soon as it is met, before
// any definition in it, internal or external, is read; a report is XML 1.0,
// and one declared another version is refused before anything after its
// declaration is read; and elements nested past the bound end the parse
// before the document grows any deeper.
template <class Parser>
class ReportShapedParser : public Parser {
public:
    void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool, const bool) override
    {
        throw ReportRefused{"the report has a document type declaration"};
    }
    // The version is refused from the report's first bytes already
    // (ReportMarkupBounds::ChooseEncoding), unless its declaration runs past
    // them: the parser has read no more than the declaration here.
    void XMLDecl(const XMLCh* const versionStr, const XMLCh* const encodingStr, const XMLCh* const standaloneStr,
                 const XMLCh* const actualEncodingStr) override
    {
        const std::string version = Narrow(versionStr);
        if (version != "1.0")
            throw ReportRefused{"the report is declared XML version " + QuotedText(version) +
                                "; a report is XML 1.0"};
        Parser::XMLDecl(versionStr, encodingStr, standaloneStr, actualEncodingStr);
    }
    void startElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const RefVectorOf<XMLAttr>& attrList, const XMLSize_t attrCount, const bool isEmpty,
                      const bool isRoot) override
    {
        // An empty element is ended from the base's startElement, through
        // endElement below, so every element counts here.
        if (++m_Depth > REPORT_MAX_DEPTH)
            throw ReportRefused{"the report nests elements more than " + std::to_string(REPORT_MAX_DEPTH) +
                                " levels deep"};
        Parser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    }
    void endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override
    {
        --m_Depth;
        Parser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

private:
    unsigned m_Depth = 0;
};

// The first bytes of a report, from which its encoding is chosen: far more
// than its XML declaration takes.
const size_t REPORT_HEAD_BYTES = 4096;

// Hands the report open at `file`, `size` bytes long, to `parse` as an
// input source. The report is read as it is: no validation, no schema, no
// external DTD, no external entities, and a bound on entity expansion so
// that a crafted file cannot exhaust memory (the caller sets these on its
// parser). It is read from the file open, never by a path handed to the
// parser as a system identifier: a path such as "http://host/report.xml"
// would be fetched over the network. A report not of the shape the system
// writes (a document type declaration, deep nesting, an element of many
// attributes, a long piece of markup, an encoding whose markup is not
// ASCII, an outsized file) is refused with its reason in `refusal` and no
// message: the caller gives the verdict. Any
// other failure is one line on standard error. True when `parse` ran to its
// end; it is given the file's descriptor and size too. The messages name the
// report `name`; `bytesRead` is what the parser was given of it. A read of
// the report that fails ends the run as one of an input, or of an output
// (the report being signed) when `output`.
template <class Parse>
bool ReadOpenReport(int file, uint64_t size, const char* name, bool output, std::string& refusal, uint64_t& bytesRead,
                    Parse parse)
{
    bytesRead = 0;
    if (size > REPORT_MAX_BYTES) {
        refusal = "the report is larger than " + std::to_string(REPORT_MAX_BYTES) + " bytes";
        return false;
    }
    // A head that cannot be read whole leaves the report in UTF-8, which the
    // parser then reads it in; the read of the report itself notes a failure.
    unsigned char head[REPORT_HEAD_BYTES];
    ReportMarkupBounds::Encoding encoding;
    if (!ReportMarkupBounds::ChooseEncoding(head, ReadAt(file, head, sizeof head, 0), encoding, refusal))
        return false;
    ReportMarkupBounds bounds(encoding.m_Units);
    std::string message;
    try {
        // Read from the file opened here, by the path's own bytes: handed to
        // the XML library, a path is converted to text first, and a name that
        // is not UTF-8 (an input named in another code page) could not be
        // opened at all.
        BoundedInputSource source(REPORT_SYSTEM_ID, file, name, encoding, bounds);
        if (output)
            source.ReadsOutput();
        message = parse(source, file, size);
        bytesRead = bounds.BytesPassed();
        // A report cut short by a failed read is no report: the check, or
        // the signing, cannot be made.
        BitReader::CheckReadFailures();
        if (bounds.Stopped()) {
            refusal = bounds.Refusal();
            return false;
        }
        if (message.empty())
            return true;
    } catch (const RunFailure&) {
        throw;
    } catch (const ReportRefused& refused) {
        bytesRead = bounds.BytesPassed();
        refusal = refused.m_Reason;
        return false;
    } catch (const XMLException& e) {
        message = Narrow(e.getMessage());
    } catch (const SAXException& e) {
        message = Narrow(e.getMessage());
    } catch (...) {
        BitReader::CheckReadFailures();
        Console::PrintError("Unidentified error parsing file (%s)\n", PrintableName(name).c_str());
        return false;
    }
    bytesRead = bounds.BytesPassed();
    // What the parser took for a document cut short may be a read that failed.
    BitReader::CheckReadFailures();
    // Or the end of what the bounds let it read: the report is refused there.
    if (bounds.Stopped()) {
        refusal = bounds.Refusal();
        return false;
    }
    Console::PrintError("Error parsing file (%s): %s\n", PrintableName(name).c_str(), message.c_str());
    return false;
}

// ReadOpenReport for the report at `path`, opened here.
template <class Parse>
bool ReadReport(const char* path, const char* name, bool output, std::string& refusal, uint64_t& bytesRead,
                Parse parse)
{
    bytesRead = 0;
    // Only a regular file is opened: a FIFO would hold the run in the open.
    std::string reason;
    uint64_t size = 0;
    const ClosedFile file{OpenRegularFile(path, reason, &size)};
    if (file.m_File < 0) {
        Console::PrintError("Error parsing file (%s): %s\n", PrintableName(name).c_str(), reason.c_str());
        return false;
    }
    return ReadOpenReport(file.m_File, size, name, output, refusal, bytesRead, parse);
}

// Sets up `reader` for a report: read as it is, with no validation, no
// schema, no external DTD, no external entities and a bound on entity
// expansion so that a crafted file cannot exhaust memory; `handler` gets the
// content and, so that the document type declaration is refused, the lexical
// events. The objects given must outlive the parse.
void SetUpReader(SAX2XMLReaderImpl& reader, DefaultHandler& handler, HandlerBase& errors, SecurityManager& limits)
{
    limits.setEntityExpansionLimit(REPORT_ENTITY_EXPANSION_LIMIT);
    reader.setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader.setFeature(XMLUni::fgXercesSchema, false);
    reader.setFeature(XMLUni::fgXercesLoadSchema, false);
    reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader.setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, true);
    reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader.setProperty(XMLUni::fgXercesSecurityManager, &limits);
    reader.setContentHandler(&handler);
    // The reader tells of a document type declaration only to a lexical
    // handler; without one the refusal above would never be reached.
    reader.setLexicalHandler(&handler);
    reader.setErrorHandler(&errors);  // HandlerBase ends the parse at the first fatal error
}

const std::string DSIG_NAMESPACE = "http://www.w3.org/2000/09/xmldsig#";
const std::string C14N_METHOD = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

// SignedInfo of a report's signature with the digest of the report: as it is
// written into the report (`inherited` null), or in its canonical form, the
// text the signature value is computed over: with `inherited`, what it
// inherits from the signature element and the root (their namespace
// declarations, the root's attributes in the xml namespace), and empty
// elements with end tags.
std::string SignedInfo(const std::string& digest, const std::string* inherited)
{
    const bool canonical = inherited != nullptr;
    const auto method = [&](const std::string& name, const std::string& algorithm) {
        const std::string start = "<ds:" + name + " Algorithm=\"" + algorithm + "\"";
        return (canonical ? start + "></ds:" + name + ">" : start + "/>") + "\n";
    };
    return "<ds:SignedInfo" + (canonical ? *inherited : std::string()) + ">\n" +
           method("CanonicalizationMethod", C14N_METHOD) + method("SignatureMethod", DSIG_NAMESPACE + "hmac-sha1") +
           "<ds:Reference URI=\"\">\n"
           "<ds:Transforms>\n" +
           method("Transform", DSIG_NAMESPACE + "enveloped-signature") +
           "</ds:Transforms>\n" +
           method("DigestMethod", DSIG_NAMESPACE + "sha1") + "<ds:DigestValue>" + digest +
           "</ds:DigestValue>\n"
           "</ds:Reference>\n"
           "</ds:SignedInfo>";
}

// Base64 as the signature values are written: with a line feed at the end
// (and after every 72 characters, which a 20-byte value never reaches).
std::string Base64Lines(const CryptoPP::byte* bytes, size_t length)
{
    std::string text;
    CryptoPP::StringSource(bytes, length, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), true, CryptoPPBase64::LINE_LENGTH));
    return text;
}

// The signature element of a report whose canonical form has the SHA-1
// `digest`, in the layout the signature library writes it; `inherited` as
// SignedInfo takes it.
std::string SignatureElement(const CryptoPP::byte (&digest)[CryptoPP::SHA1::DIGESTSIZE], const std::string& inherited)
{
    std::string digestText = Base64Lines(digest, sizeof digest);
    digestText.pop_back();  // the digest value is written without its line feed
    const std::string canonical = SignedInfo(digestText, &inherited);
    CryptoPP::HMAC<CryptoPP::SHA1> hmac(reinterpret_cast<const CryptoPP::byte*>(XMLKey::Value), XMLKey::LENGTH);
    CryptoPP::byte value[CryptoPP::SHA1::DIGESTSIZE];
    hmac.CalculateDigest(value, reinterpret_cast<const CryptoPP::byte*>(canonical.data()), canonical.size());
    return "<ds:Signature xmlns:ds=\"" + DSIG_NAMESPACE + "\">\n" + SignedInfo(digestText, nullptr) +
           "\n"
           "<ds:SignatureValue>" +
           Base64Lines(value, sizeof value) +
           "</ds:SignatureValue>\n"
           "<ds:KeyInfo>\n"
           "<ds:KeyName>" +
           XMLSignature::KEY_NAME +
           "</ds:KeyName>\n"
           "</ds:KeyInfo>\n"
           "</ds:Signature>";
}

// The text of a report read through a SAX2 reader in its canonical form,
// with the enveloped signature taken out (what is left of it are the line
// feeds around it at the end of the root), straight into a SHA-1; and where
// in the file the root element ends. The content that the writer gives in
// canonical form (`content`, not null) was left out of what the parser
// reads: it goes in after the start tag that ends where it begins, which
// then holds nothing else.
class ReportDigest : public CanonicalXmlWriter {
public:
    ReportDigest(const SAX2XMLReaderImpl& reader, CryptoPP::SHA1& hash,
                 const XMLSignature::WrittenContent* content = nullptr)
        : CanonicalXmlWriter([&hash](const char* bytes, size_t length) {
              hash.Update(reinterpret_cast<const CryptoPP::byte*>(bytes), length);
          }),
          m_Reader(reader),
          m_Content(content)
    {
        SetRootTail("\n\n");
    }

    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const Attributes& attributes) override
    {
        RefuseInsideWrittenContent();
        CanonicalXmlWriter::startElement(uri, localname, qname, attributes);
        if (m_Content && m_ContentDepth == 0 && m_Reader.getSrcOffset() == m_Content->m_Begin) {
            m_ContentDepth = Depth();
            m_Content->m_Canonical([this](const char* bytes, size_t length) { PutCanonical(bytes, length); });
        }
    }

    void characters(const XMLCh* const chars, const XMLSize_t length) override
    {
        if (length != 0)
            RefuseInsideWrittenContent();
        CanonicalXmlWriter::characters(chars, length);
    }

    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override
    {
        RefuseInsideWrittenContent();
        CanonicalXmlWriter::processingInstruction(target, data);
    }

    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override
    {
        if (m_ContentDepth != 0 && Depth() == m_ContentDepth)
            m_ContentClosed = true;
        CanonicalXmlWriter::endElement(uri, localname, qname);
        if (Depth() == 0) {
            m_ParsedToRootEnd = m_Reader.getSrcOffset();
            m_RootEnd = m_ParsedToRootEnd + (m_ContentDepth != 0 ? m_Content->m_End - m_Content->m_Begin : 0);
            m_RootName = Narrow(qname);
        }
    }

    // The offset in the file just past the root element's end tag (or its
    // empty-element tag), and its name as written.
    uint64_t RootEnd() const { return m_RootEnd; }
    const std::string& RootName() const { return m_RootName; }
    // The bytes up to there that the parser read.
    uint64_t ParsedToRootEnd() const { return m_ParsedToRootEnd; }
    // Whether the writer's content, if any, went in where it was to go.
    bool ContentPlaced() const { return !m_Content || m_ContentClosed; }

private:
    void RefuseInsideWrittenContent() const
    {
        if (m_ContentDepth != 0 && !m_ContentClosed)
            throw ReportRefused{"the element of the written content holds more than that content"};
    }

    const SAX2XMLReaderImpl& m_Reader;
    const XMLSignature::WrittenContent* m_Content;
    size_t m_ContentDepth = 0;  // of the element that holds it, once it went in
    bool m_ContentClosed = false;
    uint64_t m_RootEnd = 0;
    uint64_t m_ParsedToRootEnd = 0;
    std::string m_RootName;
};

uint64_t& BytesParsedWhenSigning()
{
    static uint64_t bytes = 0;
    return bytes;
}

// The signature goes into the file where the root element ends: the bytes
// from there to the end of the file are rewritten, the rest stays as it was
// written. Reports end a few bytes after their root; this is far more, and
// small enough to hold.
const uint64_t REPORT_MAX_TAIL = 64 * 1024;

// Where and how the signature is put into the file: the bytes from `m_At` to
// the end of the file, `m_Old`, give way to `m_New`.
struct SignedTail {
    uint64_t m_At = 0;
    std::string m_Old;
    std::string m_New;
    uint64_t m_Size = 0;
    dev_t m_Device = 0;
    ino_t m_Inode = 0;
};

// Whether `length` bytes of the open report `name` were read into `bytes`
// from `offset`; a read that failed is noted as one of the report, an
// output, which ends the run once the parse has returned.
bool ReadWhole(int file, char* bytes, size_t length, uint64_t offset, const char* name)
{
    errno = 0;
    if (ReadAt(file, bytes, length, offset) == length)
        return true;
    if (errno != 0)
        BitReader::NoteReadFailure(name, errno, true);
    return false;
}

// Finds the end of the root element in the open report `name` and builds
// the new tail of the file around `signature`; the reason when the file is
// not laid out as read.
std::string PlaceSignature(int file, const char* name, uint64_t size, const ReportDigest& digest,
                           const std::string& signature, SignedTail& tail)
{
    const uint64_t end = digest.RootEnd();
    const std::string endTag = "</" + digest.RootName();
    std::string window(size_t(std::min(end, REPORT_MAX_TAIL)), '\0');
    const uint64_t windowAt = end - window.size();
    struct stat info;
    if (end > size || size - end > REPORT_MAX_TAIL || !ReadWhole(file, &window[0], window.size(), windowAt, name) ||
        ::fstat(file, &info) != 0)
        return "the end of the report's root element cannot be read";
    tail.m_Size = size;
    tail.m_Device = info.st_dev;
    tail.m_Inode = info.st_ino;
    const size_t empty = window.size() >= 2 && window.compare(window.size() - 2, 2, "/>") == 0 ? 2 : 0;
    if (empty != 0) {
        // A root without content gets content and an end tag.
        tail.m_At = end - 2;
        tail.m_New = ">\n" + signature + "\n" + endTag + ">";
    } else {
        // The end tag is the last markup before its end: "</", the name,
        // white space and ">". In an encoding that does not write these as
        // ASCII, they are not found and the file is left alone.
        const size_t start = window.rfind('<');
        if (start == std::string::npos || window.compare(start, endTag.size(), endTag) != 0 ||
            window.find_first_not_of(" \t\r\n", start + endTag.size()) != window.size() - 1 || window.back() != '>')
            return "the end tag of the report's root element is not where it was read";
        tail.m_At = windowAt + start;
        tail.m_New = "\n" + signature + "\n";
    }
    tail.m_Old.resize(size_t(size - tail.m_At));
    if (!ReadWhole(file, &tail.m_Old[0], tail.m_Old.size(), tail.m_At, name))
        return "the end of the report cannot be read";
    tail.m_New += tail.m_Old.substr(empty);
    return std::string();
}

bool WriteWhole(int file, const std::string& bytes, uint64_t offset)
{
    return WriteAt(file, bytes.data(), bytes.size(), offset) == bytes.size();
}

// Puts the new tail into the report open for writing at `file` (-1: its
// open failed, errno says why), the file as it was read, and closes it. A
// write that fails part of the way (a full disk) is undone: the old tail is
// written back and the file cut to its old size. False with the reason in
// `message`.
bool WriteTail(int file, const SignedTail& tail, std::string& message)
{
    if (file < 0) {
        message = std::strerror(errno);
        return false;
    }
    struct stat info;
    bool written = false;
    int error = 0;
    if (::fstat(file, &info) != 0 || info.st_dev != tail.m_Device || info.st_ino != tail.m_Inode ||
        uint64_t(info.st_size) != tail.m_Size) {
        message = "the file changed while it was signed";
    } else {
        errno = 0;
        written = WriteWhole(file, tail.m_New, tail.m_At);
        error = errno;
        if (!written && (!WriteWhole(file, tail.m_Old, tail.m_At) || ::ftruncate(file, off_t(tail.m_Size)) != 0))
            message = "; the report may be cut short";
    }
    // A full disk may show only when the file is closed.
    errno = 0;
    if (::close(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written)
        return true;
    if (error != 0 || message.empty())
        message = (error != 0 ? std::strerror(error) : "the data could not all be written") + message;
    return false;
}

// Signs the report open for reading and writing at `file`, which it closes,
// or where there is none (-1) the report at `path`.
bool SignReport(const char* path, int file, const char* name, const XMLSignature::WrittenContent* content,
                bool& unwritten)
{
    ClosedFile held{file};
    CryptoPP::SHA1 hash;
    ReportShapedParser<SAX2XMLReaderImpl> reader;
    ReportDigest digest(reader, hash, content);
    HandlerBase errors;
    SecurityManager limits;
    SetUpReader(reader, digest, errors, limits);
    reader.setFeature(XMLUni::fgXercesCalculateSrcOfs, true);

    // The report is read once, through the parser's buffer, and its canonical
    // form goes into the digest as it is read: no part of it is held beyond
    // the element being read and the end of the file, so a report of any
    // length is signed in the same small memory.
    std::string refusal;
    SignedTail tail;
    uint64_t bytesRead = 0;
    const auto sign = [&](DescriptorInputSource& source, int report, uint64_t size) {
        if (content) {
            if (content->m_Begin > content->m_End || content->m_End > size)
                return std::string("the written content lies outside the report");
            source.LeaveOut(content->m_Begin, content->m_End);
        }
        reader.parse(source);
        digest.Flush();
        BytesParsedWhenSigning() += digest.ParsedToRootEnd();
        if (digest.RootName().empty())
            return std::string("the file holds no XML document");
        if (!digest.ContentPlaced())
            return std::string("the written content is not the content of an element of the report");
        CryptoPP::byte value[CryptoPP::SHA1::DIGESTSIZE];
        hash.Final(value);
        const std::string signature =
            SignatureElement(value, digest.InheritedByRootChild("ds", DSIG_NAMESPACE));
        return PlaceSignature(report, name, size, digest, signature, tail);
    };
    bool placed = false;
    if (held.m_File < 0) {
        placed = ReadReport(path, name, true, refusal, bytesRead, sign);
    } else {
        struct stat info;
        if (::fstat(held.m_File, &info) != 0)
            Console::PrintError("Error parsing file (%s): %s\n", PrintableName(name).c_str(), std::strerror(errno));
        else
            placed = ReadOpenReport(held.m_File, uint64_t(info.st_size), name, true, refusal, bytesRead, sign);
    }
    if (!placed) {
        if (!refusal.empty())
            Console::PrintError("Error parsing file (%s): %s\n", PrintableName(name).c_str(), refusal.c_str());
        return false;
    }
    std::string message;
    const int writing = held.m_File >= 0 ? std::exchange(held.m_File, -1)
                                         : ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (WriteTail(writing, tail, message))
        return true;
    // Said as every output that cannot be written says it.
    unwritten = true;
    OutputFile::ReportWriteFailure(name, message);
    return false;
}

int VerifyReport(const char* path, XMLSignature::Effort& effort)
{
    ReportShapedParser<SAX2XMLReaderImpl> reader;
    SignedReportReader report;
    HandlerBase errors;
    SecurityManager limits;
    SetUpReader(reader, report, errors, limits);

    // The report is read once, through the parser's buffer: its canonical
    // form is digested as it is read and only the signature element's shape
    // is kept, so a report of any length is checked in the same small memory.
    std::string refusal;
    const auto check = [&](InputSource& source, int, uint64_t) {
        reader.parse(source);
        return std::string(report.Elements() != 0 ? "" : "the file holds no XML document");
    };
    const bool read = ReadReport(path, path, false, refusal, effort.m_BytesRead, check);
    effort.m_Elements = report.Elements();
    effort.m_ElementsKept = report.ElementsKept();
    effort.m_BindingSteps = report.BindingSteps();
    if (!read && !refusal.empty()) {
        Console::PrintError("Signature verification FAILED: %s\n", refusal.c_str());
        return 1;
    }
    if (!read)
        return -1;
    switch (report.Finish()) {
    case SignedReportReader::Verdict::VALID:
        Console::PrintError("Signature verfication PASSED.\n");
        return 0;
    case SignedReportReader::Verdict::INVALID:
        Console::PrintError("Signature verification FAILED.\n");
        return 1;
    case SignedReportReader::Verdict::REFUSED:
        Console::PrintError("Signature verification FAILED: %s\n", report.Reason().c_str());
        return 1;
    case SignedReportReader::Verdict::NO_SIGNATURE:
    case SignedReportReader::Verdict::INCOMPLETE:
        break;
    }
    Console::PrintError("Error validating report file: %s\n", report.Reason().c_str());
    return -1;
}

bool SignChecked(const char* path, int file, const char* name, const XMLSignature::WrittenContent* content,
                 bool* unwritten)
{
    bool notWritten = false;
    if (unwritten)
        *unwritten = false;
    else
        unwritten = &notWritten;
    if (path == nullptr)
        path = "";
    if (name == nullptr)
        name = path;
    if (!LibrariesRunning()) {
        const ClosedFile unused{file};
        return false;
    }
    // Whatever escapes the library calls ends here, after the parser and the
    // document are gone.
    try {
        return SignReport(path, file, name, content, *unwritten);
    } catch (const RunFailure&) {
        throw;
    } catch (...) {
        Console::PrintError("Error signing report file: unexpected failure\n");
        return false;
    }
}

}  // namespace

bool XMLSignature::Sign(const char* path, const char* name)
{
    return SignChecked(path, -1, name, nullptr, nullptr);
}

bool XMLSignature::Sign(const char* path, const char* name, const WrittenContent& content, bool* unwritten)
{
    return SignChecked(path, -1, name, &content, unwritten);
}

bool XMLSignature::Sign(int file, const char* name, const WrittenContent& content, bool* unwritten)
{
    return SignChecked(nullptr, file, name, &content, unwritten);
}

uint64_t XMLSignature::BytesParsedWhenSigning()
{
    return ::BytesParsedWhenSigning();
}

int XMLSignature::Verify(const char* path)
{
    Effort effort;
    return Verify(path, effort);
}

int XMLSignature::Verify(const char* path, Effort& effort)
{
    effort = Effort();
    if (path == nullptr)
        path = "";
    if (!LibrariesRunning())
        return -1;
    try {
        return VerifyReport(path, effort);
    } catch (const RunFailure&) {
        throw;
    } catch (...) {
        Console::PrintError("Error validating report file: unexpected failure\n");
        return -1;
    }
}
