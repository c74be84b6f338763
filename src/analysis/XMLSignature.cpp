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
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/framework/XSECURIResolver.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include "analysis/CanonicalXmlWriter.h"
#include "analysis/CryptoPPBase64.h"
#include "analysis/CryptoPPKeyHMAC.h"
#include "analysis/CryptoPPProvider.h"
#include "core/RegularFile.h"
#include "core/Utilities.h"
#include "xml/DescriptorInputSource.h"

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
    std::fprintf(stderr, "Error initiaizing Xerces or XSEC: %s\n", "the XML libraries were not started");
    return false;
}

const XMLSize_t REPORT_ENTITY_EXPANSION_LIMIT = 100;
// The report as the parser names it: it is read from the file opened for
// it, and nothing in it is looked up relative to where it lies. Absolute, so
// that the name is not completed from the working directory.
const XMLCh REPORT_SYSTEM_ID[] = u"/report.xml";
// The report is a few levels deep (the signature itself is the deepest part,
// six levels below the root). Canonicalizing a document costs time that grows
// with the square of its nesting, so anything much deeper is refused before.
const unsigned REPORT_MAX_DEPTH = 16;
// Far above the largest report an analysis writes, and small enough for the
// document to be held in memory and canonicalized.
const uint64_t REPORT_MAX_BYTES = uint64_t(1) << 30;

// Thrown from the parser's callbacks to end the parse of a report that is not
// of the shape the system writes; the reason says why.
struct ReportRefused {
    std::string m_Reason;
};

// A parser of reports (the DOM parser or the SAX2 reader of the library). A
// report never declares a document type, so the declaration is refused as
// soon as it is met, before any definition in it, internal or external, is
// read; and elements nested past the bound end the parse before the document
// grows any deeper.
template <class Parser>
class ReportShapedParser : public Parser {
public:
    void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool, const bool) override
    {
        throw ReportRefused{"the report has a document type declaration"};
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

// The parser, its error handler and its limits, which must outlive the parse
// and the document.
struct ReportParser {
    HandlerBase errors;  // ends the parse at the first fatal error by throwing it
    SecurityManager limits;
    ReportShapedParser<XercesDOMParser> parser;
    // Why the report was refused for its shape, when it was.
    std::string refusal;
};

struct ClosedFile {
    int m_File;
    ~ClosedFile()
    {
        if (m_File >= 0)
            ::close(m_File);
    }
};

// Opens the report at `path` and hands it to `parse` as an input source. The
// report is read as it is: no validation, no schema, no external DTD, no
// external entities, and a bound on entity expansion so that a crafted file
// cannot exhaust memory (the caller sets these on its parser). The path is
// always a local file: handed to the parser as a system identifier, a path
// such as "http://host/report.xml" would be fetched over the network. A
// report not of the shape the system writes (a document type declaration,
// deep nesting, an outsized file) is refused with its reason in `refusal`
// and no message: the caller gives the verdict. Any other failure is one line
// on standard error. True when `parse` ran to its end; it is given the file's
// descriptor and size too. The messages name the report `name`.
template <class Parse>
bool ReadReport(const char* path, const char* name, std::string& refusal, Parse parse)
{
    // Only a regular file is opened: a FIFO would hold the run in the open.
    std::string reason;
    uint64_t size = 0;
    const ClosedFile file{OpenRegularFile(path, reason, &size)};
    if (file.m_File < 0) {
        std::fprintf(stderr, "Error parsing file (%s): %s\n", PrintableName(name).c_str(), reason.c_str());
        return false;
    }
    if (size > REPORT_MAX_BYTES) {
        refusal = "the report is larger than " + std::to_string(REPORT_MAX_BYTES) + " bytes";
        return false;
    }
    std::string message;
    try {
        // Read from the file opened here, by the path's own bytes: handed to
        // the XML library, a path is converted to text first, and a name that
        // is not UTF-8 (an input named in another code page) could not be
        // opened at all.
        DescriptorInputSource source(REPORT_SYSTEM_ID, file.m_File);
        message = parse(source, file.m_File, size);
        if (message.empty())
            return true;
    } catch (const ReportRefused& refused) {
        refusal = refused.m_Reason;
        return false;
    } catch (const XMLException& e) {
        message = Narrow(e.getMessage());
    } catch (const SAXException& e) {
        message = Narrow(e.getMessage());
    } catch (const DOMException& e) {
        message = Narrow(e.getMessage());
    } catch (...) {
        std::fprintf(stderr, "Unidentified error parsing file (%s)\n", PrintableName(name).c_str());
        return false;
    }
    std::fprintf(stderr, "Error parsing file (%s): %s\n", PrintableName(name).c_str(), message.c_str());
    return false;
}

// Reads the report into the parser's DOM document and returns its root
// element, or null after the failure line or with the reason of a refusal in
// `reader.refusal`. A file that is not well-formed is refused as a whole:
// left to itself the parser keeps the part before the error.
DOMElement* ParseReport(ReportParser& reader, const char* path)
{
    XercesDOMParser& parser = reader.parser;
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoSchema(false);
    parser.setLoadSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setDoNamespaces(true);
    parser.setDisableDefaultEntityResolution(true);
    // Reports never declare entities of their own: a small bound refuses an
    // expansion bomb at once instead of after tens of thousands of steps.
    reader.limits.setEntityExpansionLimit(REPORT_ENTITY_EXPANSION_LIMIT);
    parser.setSecurityManager(&reader.limits);
    parser.setErrorHandler(&reader.errors);

    DOMElement* root = nullptr;
    ReadReport(path, path, reader.refusal, [&](InputSource& source, int, uint64_t) {
        parser.parse(source);
        DOMDocument* document = parser.getDocument();
        root = document != nullptr ? document->getDocumentElement() : nullptr;
        return std::string(root != nullptr ? "" : "the file holds no XML document");
    });
    return root;
}

// A signature object of `provider`, released through it when the holder goes,
// also when an exception leaves the block: the provider does not release what
// it made when it is destroyed itself.
class HeldSignature {
public:
    HeldSignature(XSECProvider& provider, DSIGSignature* signature) : m_Provider(provider), m_Signature(signature) {}
    HeldSignature(const HeldSignature&) = delete;
    HeldSignature& operator=(const HeldSignature&) = delete;
    ~HeldSignature() { m_Provider.releaseSignature(m_Signature); }
    DSIGSignature* operator->() const { return m_Signature; }

private:
    XSECProvider& m_Provider;
    DSIGSignature* m_Signature;
};

// A report's signature covers the report itself. A reference to anything
// outside it is not followed: checking a report must not read other files or
// reach out to the network because the report says so.
class LocalOnlyResolver : public XSECURIResolver {
public:
    BinInputStream* resolveURI(const XMLCh*) override
    {
        throw XSECException(XSECException::ErrorOpeningURI,
                            "the signature refers to data outside the report, which is not followed");
    }
    void setBaseURI(const XMLCh*) override {}
    XSECURIResolver* clone() override { return new LocalOnlyResolver; }
};

CryptoPPKeyHMAC* NewReportKey()
{
    std::unique_ptr<CryptoPPKeyHMAC> key(new CryptoPPKeyHMAC);
    unsigned char bytes[XMLKey::LENGTH];
    std::memcpy(bytes, XMLKey::Value, XMLKey::LENGTH);
    key->setKey(bytes, XMLKey::LENGTH);
    return key.release();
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
// in the file the root element ends.
class ReportDigest : public CanonicalXmlWriter {
public:
    ReportDigest(const SAX2XMLReaderImpl& reader, CryptoPP::SHA1& hash)
        : CanonicalXmlWriter([&hash](const char* bytes, size_t length) {
              hash.Update(reinterpret_cast<const CryptoPP::byte*>(bytes), length);
          }),
          m_Reader(reader)
    {
        SetRootTail("\n\n");
    }

    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override
    {
        CanonicalXmlWriter::endElement(uri, localname, qname);
        if (Depth() == 0) {
            m_RootEnd = m_Reader.getSrcOffset();
            m_RootName = Narrow(qname);
        }
    }

    // The offset just past the root element's end tag (or its empty-element
    // tag), and its name as written.
    uint64_t RootEnd() const { return m_RootEnd; }
    const std::string& RootName() const { return m_RootName; }

private:
    const SAX2XMLReaderImpl& m_Reader;
    uint64_t m_RootEnd = 0;
    std::string m_RootName;
};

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

// Finds the end of the root element in the open report and builds the new
// tail of the file around `signature`; the reason when the file is not laid
// out as read.
std::string PlaceSignature(int file, uint64_t size, const ReportDigest& digest, const std::string& signature,
                           SignedTail& tail)
{
    const uint64_t end = digest.RootEnd();
    const std::string endTag = "</" + digest.RootName();
    std::string window(size_t(std::min(end, REPORT_MAX_TAIL)), '\0');
    const uint64_t windowAt = end - window.size();
    struct stat info;
    if (end > size || size - end > REPORT_MAX_TAIL || ReadAt(file, &window[0], window.size(), windowAt) != window.size() ||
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
    if (ReadAt(file, &tail.m_Old[0], tail.m_Old.size(), tail.m_At) != tail.m_Old.size())
        return "the end of the report cannot be read";
    tail.m_New += tail.m_Old.substr(empty);
    return std::string();
}

bool WriteWhole(int file, const std::string& bytes, uint64_t offset)
{
    return WriteAt(file, bytes.data(), bytes.size(), offset) == bytes.size();
}

// Puts the new tail into the report, the file found at `path` as it was
// read. A write that fails part of the way (a full disk) is undone: the old
// tail is written back and the file cut to its old size. False with the
// reason in `message`.
bool WriteTail(const char* path, const SignedTail& tail, std::string& message)
{
    const int file = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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

bool SignReport(const char* path, const char* name)
{
    CryptoPP::SHA1 hash;
    ReportShapedParser<SAX2XMLReaderImpl> reader;
    ReportDigest digest(reader, hash);
    HandlerBase errors;  // ends the parse at the first fatal error by throwing it
    SecurityManager limits;
    limits.setEntityExpansionLimit(REPORT_ENTITY_EXPANSION_LIMIT);
    reader.setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader.setFeature(XMLUni::fgXercesSchema, false);
    reader.setFeature(XMLUni::fgXercesLoadSchema, false);
    reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader.setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, true);
    reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader.setFeature(XMLUni::fgXercesCalculateSrcOfs, true);
    reader.setProperty(XMLUni::fgXercesSecurityManager, &limits);
    reader.setContentHandler(&digest);
    // The reader tells of a document type declaration only to a lexical
    // handler; without one the refusal above would never be reached.
    reader.setLexicalHandler(&digest);
    reader.setErrorHandler(&errors);

    // The report is read once, through the parser's buffer, and its canonical
    // form goes into the digest as it is read: no part of it is held beyond
    // the element being read and the end of the file, so a report of any
    // length is signed in the same small memory.
    std::string refusal;
    SignedTail tail;
    const bool placed = ReadReport(path, name, refusal, [&](InputSource& source, int file, uint64_t size) {
        reader.parse(source);
        digest.Flush();
        if (digest.RootName().empty())
            return std::string("the file holds no XML document");
        CryptoPP::byte value[CryptoPP::SHA1::DIGESTSIZE];
        hash.Final(value);
        const std::string signature =
            SignatureElement(value, digest.InheritedByRootChild("ds", DSIG_NAMESPACE));
        return PlaceSignature(file, size, digest, signature, tail);
    });
    if (!placed) {
        if (!refusal.empty())
            std::fprintf(stderr, "Error parsing file (%s): %s\n", PrintableName(name).c_str(), refusal.c_str());
        return false;
    }
    std::string message;
    if (WriteTail(path, tail, message))
        return true;
    std::fprintf(stderr, "Error writing signed report file (%s): %s\n", PrintableName(name).c_str(), message.c_str());
    return false;
}

// Text from the report for a message, quoted and made harmless the way every
// text from a file is shown in a one-line message.
std::string Shown(const XMLCh* text)
{
    if (text == nullptr)
        return "(none)";
    // Only the beginning is converted: enough units for one character more
    // than is shown (two units at most each), so that a cut is still seen.
    constexpr size_t UNITS = 2 * (SHOWN_TEXT_LONGEST + 1);
    std::u16string head;
    for (size_t i = 0; text[i] != 0 && i < UNITS; ++i)
        head += text[i];
    return QuotedText(Narrow(head.c_str()));
}

// Checks that a report's signature is exactly the one this system writes, from
// the DOM and before the signature library reads it. The library accepts far
// more than this (other methods, several references, further transforms,
// fragment references, key retrieval and, depending on its version, truncated
// HMACs), and some of these let anyone make a report pass without the key, or
// make the check read other files. Only what Sign writes
// is accepted: one signature, the last element of the root, holding SignedInfo
// (inclusive Canonical XML 1.0 without comments, HMAC-SHA1 with its full
// output, one Reference to the whole document with the enveloped-signature
// transform alone and a SHA-1 digest), SignatureValue and KeyInfo with one
// KeyName; only elements and text, no other attributes.
class SignatureShape {
public:
    // INCOMPLETE: of the expected shape, but a value that the library reads
    // (the digest, the signature value, the key name) is empty. The library
    // would fail on it after allocating what it does not release; the check
    // cannot be made.
    enum class Verdict { NONE, EXPECTED, REFUSED, INCOMPLETE };

    // NONE when the report holds no signature at all; the signature library
    // says so in its own words.
    Verdict Check(const DOMElement* root)
    {
        DOMNodeList* found =
            root->getOwnerDocument()->getElementsByTagNameNS(DSIGConstants::s_unicodeStrURIDSIG, u"Signature");
        const XMLSize_t count = found->getLength();
        if (count == 0)
            return Verdict::NONE;
        if (count > 1)
            return Refuse("the report holds " + std::to_string(count) + " signatures, expected one");
        m_Signature = static_cast<DOMElement*>(found->item(0));
        if (m_Signature->getParentNode() != root || m_Signature->getNextElementSibling() != nullptr)
            return Refuse("the signature is not the last element of the report");
        if (!SignatureElement() || !OnlyElementsAndText())
            return Verdict::REFUSED;
        for (const DOMElement* value : m_Values) {
            const XMLCh* text = value->getTextContent();
            if (text == nullptr || *text == 0) {
                m_Reason = "the signature's " + Narrow(value->getLocalName()) + " is empty";
                return Verdict::INCOMPLETE;
            }
        }
        return Verdict::EXPECTED;
    }

    DOMElement* Signature() const { return m_Signature; }
    const std::string& Reason() const { return m_Reason; }

private:
    Verdict Refuse(const std::string& reason)
    {
        m_Reason = reason;
        return Verdict::REFUSED;
    }
    bool Fail(const std::string& reason)
    {
        m_Reason = reason;
        return false;
    }

    static bool IsSignatureElement(const DOMNode* node, const XMLCh* localName)
    {
        return node->getNodeType() == DOMNode::ELEMENT_NODE &&
               XMLString::equals(node->getNamespaceURI(), DSIGConstants::s_unicodeStrURIDSIG) &&
               XMLString::equals(node->getLocalName(), localName);
    }

    static bool HoldsText(const DOMNode* element)
    {
        return IsSignatureElement(element, u"DigestValue") || IsSignatureElement(element, u"SignatureValue") ||
               IsSignatureElement(element, u"KeyName");
    }

    static bool IsWhiteSpace(const XMLCh* text)
    {
        for (; text != nullptr && *text != 0; ++text) {
            if (*text != u' ' && *text != u'\t' && *text != u'\n' && *text != u'\r')
                return false;
        }
        return true;
    }

    // Entity references, CDATA sections, comments and processing instructions
    // are read differently by the library's parts (the canonical form, the
    // loader); none of them belongs in a signature, nor does text outside the
    // three values. Walked without recursion: the nesting is the file's choice.
    bool OnlyElementsAndText()
    {
        const DOMNode* node = m_Signature->getFirstChild();
        while (node != nullptr) {
            switch (node->getNodeType()) {
            case DOMNode::ELEMENT_NODE:
                break;
            case DOMNode::TEXT_NODE:
                if (!HoldsText(node->getParentNode()) && !IsWhiteSpace(node->getNodeValue()))
                    return Fail("unexpected text in " + Shown(node->getParentNode()->getNodeName()));
                break;
            case DOMNode::ENTITY_REFERENCE_NODE:
                return Fail("unexpected entity reference in the signature");
            case DOMNode::CDATA_SECTION_NODE:
                return Fail("unexpected CDATA section in the signature");
            case DOMNode::COMMENT_NODE:
                return Fail("unexpected comment in the signature");
            case DOMNode::PROCESSING_INSTRUCTION_NODE:
                return Fail("unexpected processing instruction in the signature");
            default:
                return Fail("unexpected node in the signature");
            }
            if (node->getFirstChild() != nullptr) {
                node = node->getFirstChild();
                continue;
            }
            while (node != m_Signature && node->getNextSibling() == nullptr)
                node = node->getParentNode();
            node = node == m_Signature ? nullptr : node->getNextSibling();
        }
        return true;
    }

    // The element children of `parent` are exactly the signature elements
    // named, in that order; they are put into `children`.
    template <size_t N>
    bool Children(const DOMElement* parent, const XMLCh* const (&names)[N], const DOMElement* (&children)[N])
    {
        const std::string parentName = Narrow(parent->getLocalName());
        const DOMElement* child = parent->getFirstElementChild();
        for (size_t i = 0; i < N; ++i) {
            if (child == nullptr)
                return Fail("missing " + Narrow(names[i]) + " in " + parentName);
            if (!IsSignatureElement(child, names[i])) {
                for (size_t later = i + 1; later < N; ++later) {
                    if (IsSignatureElement(child, names[later]))
                        return Fail("missing " + Narrow(names[i]) + " in " + parentName);
                }
                return Fail("unexpected element " + Shown(child->getNodeName()) + " in " + parentName);
            }
            children[i] = child;
            child = child->getNextElementSibling();
        }
        if (child != nullptr)
            return Fail("unexpected element " + Shown(child->getNodeName()) + " in " + parentName);
        return true;
    }

    bool NoChildren(const DOMElement* element)
    {
        const DOMElement* child = element->getFirstElementChild();
        if (child != nullptr)
            return Fail("unexpected element " + Shown(child->getNodeName()) + " in " +
                        Narrow(element->getLocalName()));
        return true;
    }

    // Namespace declarations aside, `element` holds no attribute but
    // `allowed` (none when null).
    bool Attributes(const DOMElement* element, const XMLCh* allowed)
    {
        const DOMNamedNodeMap* attributes = element->getAttributes();
        for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
            const DOMNode* attribute = attributes->item(i);
            if (XMLString::equals(attribute->getNamespaceURI(), XMLUni::fgXMLNSURIName))
                continue;
            if (allowed != nullptr && attribute->getNamespaceURI() == nullptr &&
                XMLString::equals(attribute->getLocalName(), allowed))
                continue;
            return Fail("unexpected attribute " + Shown(attribute->getNodeName()) + " on " +
                        Narrow(element->getLocalName()));
        }
        return true;
    }

    static const XMLCh* Attribute(const DOMElement* element, const XMLCh* name)
    {
        const DOMAttr* attribute = element->getAttributeNodeNS(nullptr, name);
        return attribute != nullptr ? attribute->getValue() : nullptr;
    }

    // An element naming an algorithm: exactly `expected`, with no parameters.
    bool Method(const DOMElement* element, const XMLCh* expected, const char* what)
    {
        const XMLCh* algorithm = Attribute(element, u"Algorithm");
        if (algorithm == nullptr || !XMLString::equals(algorithm, expected))
            return Fail(std::string("unexpected ") + what + " " + Shown(algorithm));
        return Attributes(element, u"Algorithm") && NoChildren(element);
    }

    size_t CountChildren(const DOMElement* parent, const XMLCh* localName)
    {
        size_t count = 0;
        for (const DOMElement* child = parent->getFirstElementChild(); child != nullptr;
             child = child->getNextElementSibling())
            count += IsSignatureElement(child, localName);
        return count;
    }

    bool SignatureElement()
    {
        static const XMLCh* const NAMES[] = {u"SignedInfo", u"SignatureValue", u"KeyInfo"};
        const DOMElement* children[3];
        return Attributes(m_Signature, nullptr) && Children(m_Signature, NAMES, children) &&
               SignedInfo(children[0]) && Attributes(children[1], nullptr) && NoChildren(children[1]) &&
               Value(children[1]) && KeyInfo(children[2]);
    }

    bool SignedInfo(const DOMElement* signedInfo)
    {
        const size_t references = CountChildren(signedInfo, u"Reference");
        if (references != 1)
            return Fail(std::to_string(references) + " references, expected one");
        static const XMLCh* const NAMES[] = {u"CanonicalizationMethod", u"SignatureMethod", u"Reference"};
        const DOMElement* children[3];
        return Attributes(signedInfo, nullptr) && Children(signedInfo, NAMES, children) &&
               Method(children[0], DSIGConstants::s_unicodeStrURIC14N_NOC, "canonicalization method") &&
               SignatureMethod(children[1]) && Reference(children[2]);
    }

    bool SignatureMethod(const DOMElement* method)
    {
        for (const DOMElement* child = method->getFirstElementChild(); child != nullptr;
             child = child->getNextElementSibling()) {
            if (XMLString::equals(child->getLocalName(), u"HMACOutputLength"))
                return Fail("truncated signature value (HMACOutputLength " + Shown(child->getTextContent()) + ")");
        }
        return Method(method, DSIGConstants::s_unicodeStrURIHMAC_SHA1, "signature method");
    }

    bool Reference(const DOMElement* reference)
    {
        const XMLCh* uri = Attribute(reference, u"URI");
        if (uri == nullptr || *uri != 0)
            return Fail("unexpected reference URI " + Shown(uri));
        if (!Attributes(reference, u"URI"))
            return false;
        static const XMLCh* const NAMES[] = {u"Transforms", u"DigestMethod", u"DigestValue"};
        const DOMElement* children[3];
        return Children(reference, NAMES, children) && Transforms(children[0]) &&
               Method(children[1], DSIGConstants::s_unicodeStrURISHA1, "digest method") &&
               Attributes(children[2], nullptr) && NoChildren(children[2]) && Value(children[2]);
    }

    bool Transforms(const DOMElement* transforms)
    {
        const size_t count = CountChildren(transforms, u"Transform");
        if (count != 1)
            return Fail(std::to_string(count) + " transforms, expected one");
        static const XMLCh* const NAMES[] = {u"Transform"};
        const DOMElement* children[1];
        return Attributes(transforms, nullptr) && Children(transforms, NAMES, children) &&
               Method(children[0], DSIGConstants::s_unicodeStrURIENVELOPE, "transform");
    }

    bool KeyInfo(const DOMElement* keyInfo)
    {
        static const XMLCh* const NAMES[] = {u"KeyName"};
        const DOMElement* children[1];
        return Attributes(keyInfo, nullptr) && Children(keyInfo, NAMES, children) &&
               Attributes(children[0], nullptr) && NoChildren(children[0]) && Value(children[0]);
    }

    // Notes an element whose text the library reads, in document order.
    bool Value(const DOMElement* element)
    {
        m_Values.push_back(element);
        return true;
    }

    DOMElement* m_Signature = nullptr;
    std::string m_Reason;
    // The DigestValue, SignatureValue and KeyName elements, once the shape holds.
    std::vector<const DOMElement*> m_Values;
};

int VerifyReport(const char* path)
{
    ReportParser reader;
    DOMElement* root = ParseReport(reader, path);
    if (root == nullptr && !reader.refusal.empty()) {
        std::fprintf(stderr, "Signature verification FAILED: %s\n", reader.refusal.c_str());
        return 1;
    }
    if (root == nullptr)
        return -1;

    SignatureShape shape;
    const SignatureShape::Verdict verdict = shape.Check(root);
    if (verdict == SignatureShape::Verdict::REFUSED) {
        std::fprintf(stderr, "Signature verification FAILED: %s\n", shape.Reason().c_str());
        return 1;
    }
    if (verdict == SignatureShape::Verdict::INCOMPLETE) {
        std::fprintf(stderr, "Error validating report file: %s\n", shape.Reason().c_str());
        return -1;
    }

    std::string message;
    try {
        XSECProvider provider;
        LocalOnlyResolver resolver;
        provider.setDefaultURIResolver(&resolver);  // each signature takes a copy
        DOMDocument* document = root->getOwnerDocument();
        // The very signature checked above; without one the library says
        // that none was found.
        HeldSignature signature(provider, verdict == SignatureShape::Verdict::EXPECTED
                                              ? provider.newSignatureFromDOM(document, shape.Signature())
                                              : provider.newSignatureFromDOM(document));
        signature->load();
        signature->setSigningKey(NewReportKey());
        const bool valid = signature->verify();
        if (valid) {
            std::fprintf(stderr, "Signature verfication PASSED.\n");
            return 0;
        }
        std::fprintf(stderr, "Signature verification FAILED.\n");
        return 1;
    } catch (const XSECException& e) {
        message = Narrow(e.getMsg());
    } catch (const XSECCryptoException& e) {
        message = Narrow(e.getMsg());
    } catch (const XMLException& e) {
        message = Narrow(e.getMessage());
    } catch (const DOMException& e) {
        message = Narrow(e.getMessage());
    }
    std::fprintf(stderr, "Error validating report file: %s\n", message.c_str());
    return -1;
}

}  // namespace

bool XMLSignature::Sign(const char* path, const char* name)
{
    if (path == nullptr)
        path = "";
    if (name == nullptr)
        name = path;
    if (!LibrariesRunning())
        return false;
    // Whatever escapes the library calls ends here, after the parser and the
    // document are gone.
    try {
        return SignReport(path, name);
    } catch (...) {
        std::fprintf(stderr, "Error signing report file: unexpected failure\n");
        return false;
    }
}

int XMLSignature::Verify(const char* path)
{
    if (path == nullptr)
        path = "";
    if (!LibrariesRunning())
        return -1;
    try {
        return VerifyReport(path);
    } catch (...) {
        std::fprintf(stderr, "Error validating report file: unexpected failure\n");
        return -1;
    }
}
