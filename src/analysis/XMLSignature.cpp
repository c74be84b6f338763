#include "analysis/XMLSignature.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/framework/XSECURIResolver.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include "analysis/CryptoPPKeyHMAC.h"
#include "analysis/CryptoPPProvider.h"

using namespace XERCES_CPP_NAMESPACE;

namespace {

const XMLCh LINE_FEED[] = u"\n";
const XMLCh NO_URI[] = u"";
const XMLCh DS_PREFIX[] = u"ds";
const XMLCh LS_FEATURE[] = u"LS";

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

std::u16string Widen(const char* ascii)
{
    return std::u16string(ascii, ascii + std::strlen(ascii));
}

// Xerces-C and xml-security-c, started with the system's own provider for the
// life of the object and terminated again in reverse order.
class LibrarySession {
public:
    LibrarySession() = default;
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;
    ~LibrarySession()
    {
        if (m_Xsec)
            XSECPlatformUtils::Terminate();
        if (m_Xerces)
            XMLPlatformUtils::Terminate();
    }

    // False, after the failure line, when either library cannot start.
    bool Start()
    {
        std::string message;
        try {
            XMLPlatformUtils::Initialize("en_US");
            m_Xerces = true;
            std::unique_ptr<CryptoPPProvider> provider(new CryptoPPProvider);
            XSECPlatformUtils::Initialise(provider.get());
            m_Xsec = true;
            // The library owns the provider it took and deletes it when it
            // terminates. One that it did not take (the library was already
            // running) is ours to delete.
            if (XSECPlatformUtils::g_cryptoProvider == provider.get())
                provider.release();
            return true;
        } catch (const XMLException& e) {
            message = Narrow(e.getMessage());
        } catch (const XSECException& e) {
            message = Narrow(e.getMsg());
        } catch (const XSECCryptoException& e) {
            message = Narrow(e.getMsg());
        } catch (const std::bad_alloc&) {
            message = "out of memory";
        }
        std::fprintf(stderr, "Error initiaizing Xerces or XSEC: %s\n", message.c_str());
        return false;
    }

private:
    bool m_Xerces = false;
    bool m_Xsec = false;
};

// The parser, its error handler and its limits, which must outlive the parse
// and the document.
struct ReportParser {
    HandlerBase errors;  // ends the parse at the first fatal error by throwing it
    SecurityManager limits;
    XercesDOMParser parser;
};

// Reads the report into the parser's DOM document and returns its root
// element, or null after the failure line. The report is read as it is: no
// validation, no schema, no external DTD, no external entities, and a bound on
// entity expansion so that a crafted file cannot exhaust memory. A file that
// is not well-formed is refused as a whole: left to itself the parser keeps
// the part before the error, and signing that part would rewrite the report
// without the rest.
DOMElement* ParseReport(ReportParser& reader, const char* path, bool namespaces)
{
    XercesDOMParser& parser = reader.parser;
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setDoNamespaces(namespaces);
    parser.setDisableDefaultEntityResolution(true);
    parser.setSecurityManager(&reader.limits);
    parser.setErrorHandler(&reader.errors);

    std::string message;
    try {
        parser.parse(path);
        DOMDocument* document = parser.getDocument();
        DOMElement* root = document != nullptr ? document->getDocumentElement() : nullptr;
        if (root != nullptr)
            return root;
        message = "the file holds no XML document";
    } catch (const XMLException& e) {
        message = Narrow(e.getMessage());
    } catch (const SAXException& e) {
        message = Narrow(e.getMessage());
    } catch (const DOMException& e) {
        message = Narrow(e.getMessage());
    } catch (...) {
        std::fprintf(stderr, "Unidentified error parsing file (%s)\n", path);
        return nullptr;
    }
    std::fprintf(stderr, "Error parsing file (%s): %s\n", path, message.c_str());
    return nullptr;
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

// Builds the enveloped signature, appends it to the root element between two
// line feeds and signs. False, after the failure line, when that cannot be
// done; the document may then hold a partial signature and must not be written.
bool AddSignature(DOMDocument* document, DOMElement* root)
{
    std::string message;
    try {
        XSECProvider provider;
        HeldSignature signature(provider, provider.newSignature());
        signature->setDSIGNSPrefix(DS_PREFIX);
        DOMElement* signatureElement = signature->createBlankSignature(
            document, DSIGConstants::s_unicodeStrURIC14N_NOC, DSIGConstants::s_unicodeStrURIHMAC_SHA1);

        root->appendChild(document->createTextNode(LINE_FEED));
        root->appendChild(signatureElement);
        root->appendChild(document->createTextNode(LINE_FEED));

        DSIGReference* reference = signature->createReference(NO_URI, DSIGConstants::s_unicodeStrURISHA1);
        reference->appendEnvelopedSignatureTransform();

        signature->setSigningKey(NewReportKey());
        signature->appendKeyName(Widen(XMLSignature::KEY_NAME).c_str());

        signature->sign();
        return true;
    } catch (const XSECException& e) {
        message = Narrow(e.getMsg());
    } catch (const XSECCryptoException& e) {
        message = Narrow(e.getMsg());
    } catch (const XMLException& e) {
        message = Narrow(e.getMessage());
    } catch (const DOMException& e) {
        message = Narrow(e.getMessage());
    }
    std::fprintf(stderr, "Error signing report file: %s\n", message.c_str());
    return false;
}

struct Releaser {
    template <class T>
    void operator()(T* object) const
    {
        object->release();
    }
};

// Rewrites the report with its signature. The whole document is serialized
// before the file is touched, so a failure of the serializer leaves the report
// on disk as it was.
bool WriteInPlace(DOMDocument* document, const char* path)
{
    std::string message;
    try {
        DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(LS_FEATURE);
        if (implementation == nullptr) {
            message = "no DOM serializer";
        } else {
            std::unique_ptr<DOMLSSerializer, Releaser> serializer(
                static_cast<DOMImplementationLS*>(implementation)->createLSSerializer());
            std::unique_ptr<DOMLSOutput, Releaser> output(
                static_cast<DOMImplementationLS*>(implementation)->createLSOutput());
            MemBufFormatTarget text;
            output->setByteStream(&text);
            if (!serializer->write(document, output.get())) {
                message = "the document cannot be serialized";
            } else {
                LocalFileFormatTarget file(path);
                file.writeChars(text.getRawBuffer(), text.getLen(), nullptr);
                file.flush();
                return true;
            }
        }
    } catch (const XMLException& e) {
        message = Narrow(e.getMessage());
    } catch (const DOMException& e) {
        message = Narrow(e.getMessage());
    } catch (const std::bad_alloc&) {
        message = "out of memory";
    }
    std::fprintf(stderr, "Error writing signed report file (%s): %s\n", path, message.c_str());
    return false;
}

bool SignReport(const char* path)
{
    ReportParser reader;
    DOMElement* root = ParseReport(reader, path, false);
    if (root == nullptr)
        return false;
    DOMDocument* document = root->getOwnerDocument();
    if (!AddSignature(document, root))
        return false;
    return WriteInPlace(document, path);
}

int VerifyReport(const char* path)
{
    ReportParser reader;
    DOMElement* root = ParseReport(reader, path, true);
    if (root == nullptr)
        return -1;

    std::string message;
    try {
        XSECProvider provider;
        LocalOnlyResolver resolver;
        provider.setDefaultURIResolver(&resolver);  // each signature takes a copy
        HeldSignature signature(provider, provider.newSignatureFromDOM(root->getOwnerDocument()));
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

bool XMLSignature::Sign(const char* path)
{
    if (path == nullptr)
        path = "";
    LibrarySession session;
    if (!session.Start())
        return false;
    // Whatever escapes the library calls ends here, after the parser and the
    // document are gone and before the libraries terminate.
    try {
        return SignReport(path);
    } catch (...) {
        std::fprintf(stderr, "Error signing report file: unexpected failure\n");
        return false;
    }
}

int XMLSignature::Verify(const char* path)
{
    if (path == nullptr)
        path = "";
    LibrarySession session;
    if (!session.Start())
        return -1;
    try {
        return VerifyReport(path);
    } catch (...) {
        std::fprintf(stderr, "Error validating report file: unexpected failure\n");
        return -1;
    }
}
