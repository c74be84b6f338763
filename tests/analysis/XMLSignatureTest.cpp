// Signing a report in place and checking its signature, seen from the files
// and the lines on standard error.

#include "analysis/XMLSignature.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
// gcc names an AddressSanitizer build with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define NIVORA_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NIVORA_LEAK_CHECKED 1
#endif
#endif
#if defined(NIVORA_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include "analysis/CryptoPPKeyHMAC.h"
#include "analysis/CryptoPPProvider.h"
#include "analysis/ReportMarkupBounds.h"
#include "core/Error.h"
#include "core/Utilities.h"
#include "support/CanonicalXml.h"
#include "support/GuardedFifo.h"
#include "support/LoopbackListener.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

namespace {

using namespace XERCES_CPP_NAMESPACE;

// A short report in the layout the container analysis writes.
const std::string REPORT_HEAD =
    "<?xml version=\"1.0\"?>\n"
    "<ZOVAzovezuvReport sourceFile=\"movie.uvu\"\n"
    "                   sourceSHA1=\"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\"\n"
    "                   date=\"Thu Jan  1 00:00:00 2015\">\n";
const std::string REPORT_BODY =
    "  <Verifier version=\"2.0\"/>\n"
    "  <Verifier build=\"07\"/>\n"
    "  <Compliant>YES</Compliant>\n"
    "\n"
    "  <ErrorCount>0</ErrorCount>\n"
    "  <WarningCount>1</WarningCount>\n"
    "\n"
    "  <Messages>\n"
    "    <Warning code=\"BOX .4\">size &amp; end &lt; 8</Warning>\n"
    "  </Messages>\n";
const std::string REPORT = REPORT_HEAD + REPORT_BODY + "</ZOVAzovezuvReport>\n";

const std::string PASSED = "Signature verfication PASSED.\n";
const std::string REFUSED = "Signature verification FAILED: ";
const std::string FAILED = "Signature verification FAILED.\n";

struct Outcome {
    int status;
    std::string err;
};

Outcome VerifyCapturing(const std::string& path, XMLSignature::Effort& effort)
{
    testing::internal::CaptureStderr();
    const int status = XMLSignature::Verify(path.c_str(), effort);
    return {status, testing::internal::GetCapturedStderr()};
}

Outcome VerifyCapturing(const std::string& path)
{
    XMLSignature::Effort effort;
    return VerifyCapturing(path, effort);
}

struct SignOutcome {
    bool signedOk;
    std::string err;
};

SignOutcome SignCapturing(const std::string& path)
{
    testing::internal::CaptureStderr();
    const bool ok = XMLSignature::Sign(path.c_str());
    return {ok, testing::internal::GetCapturedStderr()};
}

bool StartsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

size_t LineCount(const std::string& text)
{
    size_t count = 0;
    for (char c : text)
        count += c == '\n';
    return count;
}

// Where the `n`th attribute value of the start tag at `tag` opens, in a tag
// whose values hold no quotes.
size_t ValueOpening(const std::string& text, size_t tag, size_t n)
{
    size_t at = tag;
    for (size_t quote = 0; quote < 2 * n - 1; ++quote)
        at = text.find('"', at) + 1;
    return at - 1;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("no \"" + from + "\" in the text");
    return text.replace(at, from.size(), to);
}

using Edit = std::pair<std::string, std::string>;

// `text` with each edit made in turn, on the first occurrence.
std::string Edited(std::string text, const std::vector<Edit>& edits)
{
    for (const Edit& edit : edits)
        text = Replaced(text, edit.first, edit.second);
    return text;
}

// A signed report changed by edits, and the status its check ends with.
struct EditedReport {
    const char* what;
    std::vector<Edit> edits;
    int status;
};

std::string Between(const std::string& text, const std::string& open, const std::string& close)
{
    const size_t begin = text.find(open);
    const size_t end = begin == std::string::npos ? begin : text.find(close, begin + open.size());
    if (end == std::string::npos)
        return std::string();
    return text.substr(begin + open.size(), end - begin - open.size());
}

std::string Base64(const std::string& bytes)
{
    std::string out;
    CryptoPP::StringSource(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
    return out;
}

std::string Sha1(const std::string& text)
{
    std::string out;
    CryptoPP::SHA1 sha;
    CryptoPP::StringSource(text, true, new CryptoPP::HashFilter(sha, new CryptoPP::StringSink(out)));
    return out;
}

std::string HmacSha1(const std::string& key, const std::string& text)
{
    std::string out;
    CryptoPP::HMAC<CryptoPP::SHA1> hmac(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
    CryptoPP::StringSource(text, true, new CryptoPP::HashFilter(hmac, new CryptoPP::StringSink(out)));
    return out;
}

// Signs the report at `path` the way the system does, but with the given key,
// straight through the libraries.
void SignWithKey(const std::string& path, const std::string& key)
{
    {
        XercesDOMParser parser;
        parser.parse(path.c_str());
        DOMDocument* document = parser.getDocument();
        ASSERT_NE(document, nullptr);
        DOMElement* root = document->getDocumentElement();
        XSECProvider provider;
        DSIGSignature* signature = provider.newSignature();
        signature->setDSIGNSPrefix(u"ds");
        DOMElement* element = signature->createBlankSignature(document, DSIGConstants::s_unicodeStrURIC14N_NOC,
                                                              DSIGConstants::s_unicodeStrURIHMAC_SHA1);
        root->appendChild(document->createTextNode(u"\n"));
        root->appendChild(element);
        root->appendChild(document->createTextNode(u"\n"));
        signature->createReference(u"", DSIGConstants::s_unicodeStrURISHA1)->appendEnvelopedSignatureTransform();
        CryptoPPKeyHMAC* hmacKey = new CryptoPPKeyHMAC;
        std::vector<unsigned char> bytes(key.begin(), key.end());
        hmacKey->setKey(bytes.data(), static_cast<unsigned int>(bytes.size()));
        signature->setSigningKey(hmacKey);
        signature->appendKeyName(u"Sgsjc Hpn: Kyf lkd kqtztwu");
        signature->sign();
        provider.releaseSignature(signature);

        DOMImplementationLS* ls =
            static_cast<DOMImplementationLS*>(DOMImplementationRegistry::getDOMImplementation(u"LS"));
        DOMLSSerializer* serializer = ls->createLSSerializer();
        DOMLSOutput* output = ls->createLSOutput();
        LocalFileFormatTarget target(path.c_str());
        output->setByteStream(&target);
        serializer->write(document, output);
        output->release();
        serializer->release();
    }
}

TEST(XMLSignature, SignedReportVerifies)
{
    test::TempDir dir;
    const std::string path = dir.Write("VerifierReport_movie.xml", REPORT);

    const SignOutcome sign = SignCapturing(path);
    EXPECT_TRUE(sign.signedOk);
    EXPECT_EQ(sign.err, "");

    const Outcome check = VerifyCapturing(path);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, PASSED);
}

// The path is the file system's bytes, whatever they are: a report in a
// directory or under a name that is not UTF-8 (an input named in Latin-1, an
// output directory of another code page) could not be opened, its signing
// failed and the report of a whole analysis was removed.
TEST(XMLSignature, ReportsAtPathsOfAnyBytesAreSignedAndChecked)
{
    test::TempDir dir;
    struct Case {
        const char* what;
        std::string directory;
        std::string name;
    } const cases[] = {
        {"a Latin-1 name", "", "VerifierReport_caf\xe9.xml"},
        {"a directory of bytes that are never UTF-8", "out\xff\xfe", "VerifierReport_movie.xml"},
        {"a lone continuation byte in both", "\x80", "VerifierReport_\x80.xml"},
    };
    for (const Case& c : cases) {
        std::string path = dir.Path();
        if (!c.directory.empty()) {
            path += "/" + c.directory;
            if (::mkdir(path.c_str(), 0777) != 0) {
                std::printf("Skipped %s: the file system takes no such name\n", c.what);
                continue;
            }
        }
        path += "/" + c.name;
        {
            std::ofstream out(path, std::ios::binary);
            out << REPORT;
            if (!out) {
                std::printf("Skipped %s: the file system takes no such name\n", c.what);
                continue;
            }
        }
        const SignOutcome sign = SignCapturing(path);
        EXPECT_TRUE(sign.signedOk) << c.what;
        EXPECT_EQ(sign.err, "") << c.what;
        EXPECT_NE(test::TempDir::Read(path).find("<ds:SignatureValue>"), std::string::npos) << c.what;
        const Outcome check = VerifyCapturing(path);
        EXPECT_EQ(check.status, 0) << c.what;
        EXPECT_EQ(check.err, PASSED) << c.what;
    }
}

TEST(XMLSignature, ManyEscapedCharactersAreNotEntityExpansions)
{
    // File names and details from the file are escaped in the report; the
    // bound on entity expansion must not count them.
    std::string body;
    for (int i = 0; i < 2000; ++i)
        body += "    <Warning code=\"BOX .4\">a &amp; b &lt; c &gt; d &quot; e &apos;</Warning>\n";
    test::TempDir dir;
    const std::string path = dir.Write("VerifierReport_escaped.xml", REPORT_HEAD + body + "</ZOVAzovezuvReport>\n");
    const SignOutcome sign = SignCapturing(path);
    EXPECT_TRUE(sign.signedOk) << sign.err;
    const Outcome check = VerifyCapturing(path);
    EXPECT_EQ(check.status, 0) << check.err;
}

// The whole rewritten file, with its digest and signature value worked out
// here from the canonical forms: the report without the signature element,
// and SignedInfo with the namespace declaration it inherits.
TEST(XMLSignature, SignedFileHoldsAnEnvelopedHmacSha1SignatureOverTheCanonicalReport)
{
    test::TempDir dir;
    const std::string path = dir.Write("VerifierReport_movie.xml", REPORT);
    ASSERT_TRUE(SignCapturing(path).signedOk);
    const std::string signedText = test::TempDir::Read(path);

    const std::string canonicalBody = Replaced(Replaced(REPORT_BODY, "<Verifier version=\"2.0\"/>",
                                                        "<Verifier version=\"2.0\"></Verifier>"),
                                               "<Verifier build=\"07\"/>", "<Verifier build=\"07\"></Verifier>");
    const std::string canonicalReport =
        "<ZOVAzovezuvReport date=\"Thu Jan  1 00:00:00 2015\" sourceFile=\"movie.uvu\" "
        "sourceSHA1=\"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\">\n" +
        canonicalBody + "\n\n</ZOVAzovezuvReport>";
    const std::string digest = Base64(Sha1(canonicalReport));

    const std::string DS = "http://www.w3.org/2000/09/xmldsig#";
    const std::string C14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
    const std::string canonicalSignedInfo =
        "<ds:SignedInfo xmlns:ds=\"" + DS + "\">\n"
        "<ds:CanonicalizationMethod Algorithm=\"" + C14N + "\"></ds:CanonicalizationMethod>\n"
        "<ds:SignatureMethod Algorithm=\"" + DS + "hmac-sha1\"></ds:SignatureMethod>\n"
        "<ds:Reference URI=\"\">\n"
        "<ds:Transforms>\n"
        "<ds:Transform Algorithm=\"" + DS + "enveloped-signature\"></ds:Transform>\n"
        "</ds:Transforms>\n"
        "<ds:DigestMethod Algorithm=\"" + DS + "sha1\"></ds:DigestMethod>\n"
        "<ds:DigestValue>" + digest + "</ds:DigestValue>\n"
        "</ds:Reference>\n"
        "</ds:SignedInfo>";
    const std::string reportKey(XMLKey::Value, 7);
    const std::string signatureValue = Base64(HmacSha1(reportKey, canonicalSignedInfo));

    // The report stays as it was written; the signature goes in before the
    // end tag of its root, between two line feeds.
    const std::string expected =
        REPORT_HEAD + REPORT_BODY +
        "\n"
        "<ds:Signature xmlns:ds=\"" + DS + "\">\n"
        "<ds:SignedInfo>\n"
        "<ds:CanonicalizationMethod Algorithm=\"" + C14N + "\"/>\n"
        "<ds:SignatureMethod Algorithm=\"" + DS + "hmac-sha1\"/>\n"
        "<ds:Reference URI=\"\">\n"
        "<ds:Transforms>\n"
        "<ds:Transform Algorithm=\"" + DS + "enveloped-signature\"/>\n"
        "</ds:Transforms>\n"
        "<ds:DigestMethod Algorithm=\"" + DS + "sha1\"/>\n"
        "<ds:DigestValue>" + digest + "</ds:DigestValue>\n"
        "</ds:Reference>\n"
        "</ds:SignedInfo>\n"
        "<ds:SignatureValue>" + signatureValue + "\n"
        "</ds:SignatureValue>\n"
        "<ds:KeyInfo>\n"
        "<ds:KeyName>Sgsjc Hpn: Kyf lkd kqtztwu</ds:KeyName>\n"
        "</ds:KeyInfo>\n"
        "</ds:Signature>\n"
        "</ZOVAzovezuvReport>\n";
    EXPECT_EQ(signedText, expected);
}

TEST(XMLSignature, SignatureIsTheLastChildOfTheRootBetweenLineFeeds)
{
    test::TempDir dir;
    // No white space before the end tag: the two line feeds are the signature's own.
    const std::string path = dir.Write("r.xml", "<Report><A>1</A><B/></Report>");
    ASSERT_TRUE(SignCapturing(path).signedOk);

    XMLPlatformUtils::Initialize();
    {
        XercesDOMParser parser;
        parser.setDoNamespaces(true);
        parser.parse(path.c_str());
        ASSERT_NE(parser.getDocument(), nullptr);
        const DOMElement* root = parser.getDocument()->getDocumentElement();
        ASSERT_NE(root, nullptr);
        const DOMNode* after = root->getLastChild();
        ASSERT_NE(after, nullptr);
        const DOMNode* signature = after->getPreviousSibling();
        ASSERT_NE(signature, nullptr);
        const DOMNode* before = signature->getPreviousSibling();
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(after->getNodeType(), DOMNode::TEXT_NODE);
        EXPECT_EQ(std::u16string(after->getNodeValue()), u"\n");
        EXPECT_EQ(std::u16string(signature->getNodeName()), u"ds:Signature");
        EXPECT_EQ(std::u16string(signature->getNamespaceURI()), u"http://www.w3.org/2000/09/xmldsig#");
        EXPECT_EQ(before->getNodeType(), DOMNode::TEXT_NODE);
        EXPECT_EQ(std::u16string(before->getNodeValue()), u"\n");
        EXPECT_EQ(std::u16string(before->getPreviousSibling()->getNodeName()), u"B");
    }
    XMLPlatformUtils::Terminate();

    EXPECT_EQ(VerifyCapturing(path).status, 0);
}

TEST(XMLSignature, ChangesToTheSignedReportAreDetected)
{
    test::TempDir dir;
    const std::string path = dir.Write("signed.xml", REPORT);
    ASSERT_TRUE(SignCapturing(path).signedOk);
    const std::string signedText = test::TempDir::Read(path);
    const std::string value = Between(signedText, "<ds:SignatureValue>", "</ds:SignatureValue>");
    ASSERT_FALSE(value.empty());
    const size_t signatureBegin = signedText.find("<ds:Signature ");
    const size_t signatureEnd = signedText.find("</ds:Signature>") + std::strlen("</ds:Signature>");
    ASSERT_NE(signatureBegin, std::string::npos);
    const std::string signature = signedText.substr(signatureBegin, signatureEnd - signatureBegin);

    const std::string passed = PASSED;
    const std::string failed = FAILED;
    const std::string cannot = "Error validating report file: ";
    struct Case {
        const char* what;
        std::string from;
        std::string to;
        int status;
        std::string err;  // whole text, or the beginning of the one line for -1
    } const cases[] = {
        {"unchanged", "", "", 0, passed},
        {"one character inside an element", "<Compliant>YES<", "<Compliant>YEs<", 1, failed},
        {"one character of an attribute", "movie.uvu", "movie.uvv", 1, failed},
        {"an escaped character", "&amp;", "&amp;&amp;", 1, failed},
        {"white space between elements", "  <Compliant>", "   <Compliant>", 1, failed},
        {"an element removed", "  <ErrorCount>0</ErrorCount>\n", "", 1, failed},
        {"an element added", "</Messages>", "</Messages><Compliant>YES</Compliant>", 1, failed},
        {"the digest value", "<ds:DigestValue>", "<ds:DigestValue>A", 1, failed},
        {"the signature value", value, "AAAA" + value.substr(4), 1, failed},
        {"a shortened signature value", value, value.substr(0, 8), 1, failed},
        {"the key name, which is not signed", "Sgsjc", "Other", 0, passed},
        // The decoder skips what is not Base64.
        {"characters outside Base64 in the signature value", value, "!" + value + " ", 0, passed},
        // Canonical XML without comments: a comment is not part of what is signed.
        {"a comment added", "<Messages>", "<Messages><!-- note -->", 0, passed},
        {"an empty signature value", value, "", -1, cannot},
        {"the signature removed", signature, "", -1, cannot},
    };
    for (const Case& c : cases) {
        const std::string changed = c.from.empty() ? signedText : Replaced(signedText, c.from, c.to);
        const std::string file = dir.Write("changed.xml", changed);
        const Outcome check = VerifyCapturing(file);
        EXPECT_EQ(check.status, c.status) << c.what;
        if (c.status == -1) {
            EXPECT_TRUE(StartsWith(check.err, c.err)) << c.what << ": " << check.err;
            EXPECT_EQ(LineCount(check.err), 1u) << c.what << ": " << check.err;
        } else {
            EXPECT_EQ(check.err, c.err) << c.what;
        }
    }
}

TEST(XMLSignature, ReportWithoutSignatureCannotBeChecked)
{
    test::TempDir dir;
    const std::string path = dir.Write("unsigned.xml", REPORT);
    const Outcome check = VerifyCapturing(path);
    EXPECT_EQ(check.status, -1);
    EXPECT_TRUE(StartsWith(check.err, "Error validating report file: ")) << check.err;
    EXPECT_GT(check.err.size(), std::strlen("Error validating report file: \n"));  // the library's reason
    EXPECT_EQ(LineCount(check.err), 1u) << check.err;
}

// Inputs that are not reports at all: one line on standard error naming the
// file, -1 from the check, false from signing, and the file left as it was.
TEST(XMLSignature, FilesThatAreNotReportsAreRefusedAndLeftAlone)
{
    std::string binary;
    for (int i = 0; i < 512; ++i)
        binary += char((i * 151 + 7) & 0xFF);

    struct Case {
        const char* what;
        std::string content;
    } const cases[] = {
        {"an empty file", ""},
        {"binary data", binary},
        {"a report cut short", REPORT.substr(0, REPORT.size() / 2)},
        // Such a file would otherwise be signed up to the error and rewritten
        // without the rest.
        {"a report with an unescaped ampersand", Replaced(REPORT, "&amp;", "&")},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Write("input.xml", c.content);
        const std::string head = "Error parsing file (" + path + "): ";

        const Outcome check = VerifyCapturing(path);
        EXPECT_EQ(check.status, -1) << c.what;
        EXPECT_TRUE(StartsWith(check.err, head)) << c.what << ": " << check.err;
        EXPECT_EQ(LineCount(check.err), 1u) << c.what << ": " << check.err;

        const SignOutcome sign = SignCapturing(path);
        EXPECT_FALSE(sign.signedOk) << c.what;
        EXPECT_TRUE(StartsWith(sign.err, head)) << c.what << ": " << sign.err;
        EXPECT_EQ(LineCount(sign.err), 1u) << c.what << ": " << sign.err;
        EXPECT_EQ(test::TempDir::Read(path), c.content) << c.what;
    }
}

// Shapes that no report of this system has are refused before they can cost
// anything: a document type declaration (whatever it declares, nothing of it
// is read: no element is), elements nested past a few levels (refused at the
// seventeenth level, not after 40,000), a file larger than any report (not
// read at all). The check ends with status 1 and the reason; signing refuses
// too and leaves the file alone.
TEST(XMLSignature, ShapesNoReportHasAreRefusedBeforeTheyAreRead)
{
    std::string entities = "<?xml version=\"1.0\"?>\n<!DOCTYPE R [<!ENTITY a0 \"xxxxxxxxxx\">";
    for (int i = 1; i < 10; ++i) {
        entities += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            entities += "&a" + std::to_string(i - 1) + ";";
        entities += "\">";
    }
    entities += "]>\n<R>&a9;</R>\n";
    std::string deep = REPORT;
    const std::string opening = "<Messages>";
    std::string nested;
    for (int i = 0; i < 40000; ++i)
        nested += "<n>";
    for (int i = 0; i < 40000; ++i)
        nested += "</n>";
    deep = Replaced(deep, opening, opening + nested);
    std::string sixteen = REPORT;
    std::string fourteen;  // the root and Messages make sixteen levels
    for (int i = 0; i < 14; ++i)
        fourteen += "<n>";
    for (int i = 0; i < 14; ++i)
        fourteen += "</n>";
    sixteen = Replaced(sixteen, opening, opening + fourteen);

    // The parser holds a start tag whole, and its work on one grows with the
    // square of its attributes: a root of 120,000 namespaced attributes took
    // minutes, one of a million plain attributes and one attribute value of
    // 60 MB over 600 MB.
    const std::string rootEnd = "date=\"Thu Jan  1 00:00:00 2015\"";
    std::string namespaced;
    for (int i = 0; i < 10000; ++i) {
        const std::string n = std::to_string(i);
        namespaced += " xmlns:n" + n + "=\"u:" + n + "\" n" + n + ":a=\"" + n + "\"";
    }
    std::string plain = "<e";
    for (int i = 0; i < 100000; ++i)
        plain += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    plain += "/>";
    std::string most;  // the root has three of its own
    for (size_t i = 3; i < ReportMarkupBounds::MAX_ATTRIBUTES; ++i)
        most += " a" + std::to_string(i) + "=\"\"";
    const std::string warning = "<Warning code=\"BOX .4";
    const std::string mebibytes2(2 << 20, 'x');
    const std::string longest(ReportMarkupBounds::MAX_MARKUP_BYTES - warning.size() - 2, 'x');
    std::string utf16 = "\xFF\xFE";
    for (const char c : REPORT) {
        utf16 += c;
        utf16 += '\0';
    }

    const std::string doctype = "the report has a document type declaration";
    const std::string attributes = "the report has an element of more than 64 attributes";
    const auto longer = [](const std::string& piece) {
        return "the report has " + piece + " longer than 1048576 bytes";
    };
    struct Case {
        const char* what;
        std::string content;
        std::string reason;  // empty: read, and only then refused for having no signature
        uint64_t elements;   // read before the verdict
        // The bytes the parser was given: where the report was cut at a
        // bound, the whole report where it was read whole; 0 where the
        // parser ends the report itself.
        uint64_t bytesRead;
    };
    const std::string withNamespaced = Replaced(REPORT, rootEnd, rootEnd + namespaced);
    const std::string withPlain = Replaced(REPORT, opening, opening + plain);
    const std::string withLongValue = Replaced(REPORT, warning, warning + mebibytes2);
    const auto markupAt = [](const std::string& content, const std::string& piece) {
        return content.find(piece) + ReportMarkupBounds::MAX_MARKUP_BYTES;
    };
    const std::string withComment = Replaced(REPORT, opening, opening + "<!--" + mebibytes2 + "-->");
    const std::string withCData = Replaced(REPORT, opening, opening + "<![CDATA[" + mebibytes2 + "]]>");
    const std::string withInstruction = Replaced(REPORT, opening, opening + "<?p " + mebibytes2 + "?>");
    const std::string withMost = Replaced(REPORT, rootEnd, rootEnd + most);
    const std::string withLongest = Replaced(REPORT, warning, warning + longest);
    // The parser pools every element name, at some 300 bytes each: 32 MB of
    // names took 1 GiB. The report has 11 names up to its Messages, and the
    // element past the bound is cut at the end of its start tag, where its
    // namespace is known.
    std::string names;
    for (size_t i = 11; i < ReportMarkupBounds::MAX_NAMES + 200; ++i)
        names += "<n" + std::to_string(i) + "/>";
    const std::string withNames = Replaced(REPORT, opening, opening + names);
    const std::string pastNames = "<n" + std::to_string(ReportMarkupBounds::MAX_NAMES);
    const Case cases[] = {
        {"an external entity", "<!DOCTYPE R [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n<R>&x;</R>\n", doctype, 0, 0},
        {"an external subset", "<!DOCTYPE R SYSTEM \"http://127.0.0.1:9/r.dtd\">\n<R/>\n", doctype, 0, 0},
        {"an internal subset alone", "<!DOCTYPE R [<!ELEMENT R EMPTY>]>\n<R/>\n", doctype, 0, 0},
        {"a declaration without subset", "<!DOCTYPE R>\n<R/>\n", doctype, 0, 0},
        {"entities that would expand a billionfold", entities, doctype, 0, 0},
        // The root, the five elements before Messages, Messages and 14 levels.
        {"elements nested 40,000 levels deep", deep, "the report nests elements more than 16 levels deep", 21, 0},
        {"elements nested 16 levels deep", sixteen, "", 22, sixteen.size()},
        // Cut at the value of the 65th attribute: the root has three before.
        {"a root of 20,000 namespaced attributes", withNamespaced, attributes, 0,
         ValueOpening(withNamespaced, withNamespaced.find("<ZOVA"), 65)},
        {"an element of 100,000 attributes", withPlain, attributes, 7,
         ValueOpening(withPlain, withPlain.find("<e "), 65)},
        {"an attribute value of 2 MiB", withLongValue, longer("a start tag"), 7, markupAt(withLongValue, warning)},
        {"a comment of 2 MiB", withComment, longer("a comment"), 7, markupAt(withComment, "<!--")},
        {"a CDATA section of 2 MiB", withCData, longer("a CDATA section"), 7, markupAt(withCData, "<![CDATA[")},
        {"a processing instruction of 2 MiB", withInstruction, longer("a processing instruction"), 7,
         markupAt(withInstruction, "<?p ")},
        {"a report in UTF-7", Replaced(REPORT, "<?xml version=\"1.0\"", "<?xml version=\"1.0\" encoding=\"UTF-7\""),
         "the report is written in \"UTF-7\"; a report is read in UTF-8, UTF-16 or a single-byte encoding that "
         "extends ASCII",
         0, 0},
        {"a report in an encoding the parser does not know",
         Replaced(REPORT, "<?xml version=\"1.0\"", "<?xml version=\"1.0\" encoding=\"ISO-8859-16\""),
         "the report is written in \"ISO-8859-16\", an encoding the XML parser does not know", 0, 0},
        {"a report of bytes declared UTF-16",
         Replaced(REPORT, "<?xml version=\"1.0\"", "<?xml version=\"1.0\" encoding=\"UTF-16\""),
         "the report declares \"UTF-16\", an encoding of 16-bit units, but is written in 8-bit bytes", 0, 0},
        {"a report of 1,200 distinct names", withNames,
         "the report has more than 1024 distinct names of elements in their namespaces and of attributes",
         7 + ReportMarkupBounds::MAX_NAMES - 11, withNames.find(pastNames + "/>") + pastNames.size() + 1},
        {"an element of as many attributes as one may have", withMost, "", 8, withMost.size()},
        {"a start tag as long as one may be", withLongest, "", 8, withLongest.size()},
        {"a report in UTF-16", utf16, "", 8, utf16.size()},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Write("input.xml", c.content);
        XMLSignature::Effort effort;
        const Outcome check = VerifyCapturing(path, effort);
        EXPECT_EQ(effort.m_Elements, c.elements) << c.what;
        if (c.bytesRead != 0)
            EXPECT_EQ(effort.m_BytesRead, c.bytesRead) << c.what;
        if (c.reason.empty()) {
            EXPECT_NE(check.status, 1) << c.what << ": " << check.err;
            continue;
        }
        EXPECT_EQ(check.status, 1) << c.what;
        EXPECT_EQ(check.err, REFUSED + c.reason + "\n") << c.what;

        const SignOutcome sign = SignCapturing(path);
        EXPECT_FALSE(sign.signedOk) << c.what;
        EXPECT_EQ(sign.err, "Error parsing file (" + path + "): " + c.reason + "\n") << c.what;
        EXPECT_EQ(test::TempDir::Read(path), c.content) << c.what;
    }

    // A file past the size bound, made sparse so that it costs no disk.
    const std::string huge = dir.File("huge.xml");
    {
        std::ofstream out(huge);
        out << REPORT;
    }
    ASSERT_EQ(::truncate(huge.c_str(), (off_t(1) << 30) + 1), 0);
    XMLSignature::Effort effort;
    const Outcome check = VerifyCapturing(huge, effort);
    EXPECT_EQ(effort.m_Elements, 0u);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, REFUSED + "the report is larger than 1073741824 bytes\n");
}

// A FIFO (or any path that is not a regular file) is refused without being
// opened: the open would wait for a writer for ever.
TEST(XMLSignature, WhatIsNotARegularFileIsRefusedUnopened)
{
    test::TempDir dir;
    test::GuardedFifo fifo(dir.File("report.xml"));
    const Outcome check = VerifyCapturing(fifo.Path());
    EXPECT_FALSE(fifo.ReaderSeen());
    EXPECT_EQ(check.status, -1);
    EXPECT_EQ(check.err, "Error parsing file (" + fifo.Path() + "): Not a regular file (a FIFO)\n");
    const Outcome directory = VerifyCapturing(dir.Path());
    EXPECT_EQ(directory.status, -1);
    EXPECT_EQ(directory.err, "Error parsing file (" + dir.Path() + "): Is a directory\n");
}

TEST(XMLSignature, MissingFileIsReportedByName)
{
    test::TempDir dir;
    const std::string path = dir.File("no-such-report.xml");
    const std::string head = "Error parsing file (" + path + "): ";

    const Outcome check = VerifyCapturing(path);
    EXPECT_EQ(check.status, -1);
    EXPECT_TRUE(StartsWith(check.err, head)) << check.err;
    EXPECT_EQ(LineCount(check.err), 1u) << check.err;

    const SignOutcome sign = SignCapturing(path);
    EXPECT_FALSE(sign.signedOk);
    EXPECT_TRUE(StartsWith(sign.err, head)) << sign.err;
    EXPECT_FALSE(std::filesystem::exists(path));

    // Reading a directory leaks a few bytes inside Xerces-C itself.
#if defined(NIVORA_LEAK_CHECKED)
    __lsan_disable();
#endif
    const Outcome directory = VerifyCapturing(dir.Path());
#if defined(NIVORA_LEAK_CHECKED)
    __lsan_enable();
#endif
    EXPECT_EQ(directory.status, -1);
    EXPECT_TRUE(StartsWith(directory.err, "Error parsing file (" + dir.Path() + "): ")) << directory.err;
}

// The key is the six letters and their terminating NUL. HMAC pads every key
// shorter than the hash block with zero bytes, so the letters alone give the
// same signature; any other key does not.
TEST(XMLSignature, OnlyTheReportKeyVerifies)
{
    struct Case {
        const char* what;
        std::string key;
        int status;
    } const cases[] = {
        {"the report key", std::string("plomvy\0", 7), 0},
        {"the letters without their NUL", "plomvy", 0},
        {"another seventh byte", std::string("plomvy\x01", 7), 1},
        {"another letter", std::string("plomvz\0", 7), 1},
        {"the key name", "Sgsjc Hpn: Kyf lkd kqtztwu", 1},
        {"the empty key", "", 1},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Write("keyed.xml", REPORT);
        SignWithKey(path, c.key);
        const Outcome check = VerifyCapturing(path);
        EXPECT_EQ(check.status, c.status) << c.what;
        EXPECT_EQ(check.err, c.status == 0 ? PASSED : FAILED) << c.what;
    }
}

TEST(XMLSignature, RepeatedCallsInOneProcess)
{
    test::TempDir dir;
    for (int round = 0; round < 4; ++round) {
        const std::string count = std::to_string(round);
        const std::string path =
            dir.Write("report" + count + ".xml", Replaced(REPORT, "<ErrorCount>0<", "<ErrorCount>" + count + "<"));
        EXPECT_EQ(VerifyCapturing(path).status, -1) << round;  // not signed yet
        EXPECT_TRUE(SignCapturing(path).signedOk) << round;
        EXPECT_EQ(VerifyCapturing(path).status, 0) << round;
        EXPECT_FALSE(SignCapturing(dir.File("missing.xml")).signedOk) << round;
        EXPECT_EQ(VerifyCapturing(path).status, 0) << round;
    }
}

// A report that cannot be rewritten keeps its content; signing says so in one line.
TEST(XMLSignature, ReportThatCannotBeWrittenStaysAsItWas)
{
    test::TempDir dir;
    const std::string path = dir.Write("readonly.xml", REPORT);
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(path.c_str(), 0444);
    EXPECT_EXIT(
        {
            // Permissions bind the superuser only after giving it up.
            if (::geteuid() == 0 && ::setuid(65534) != 0)
                std::_Exit(3);
            const bool ok = XMLSignature::Sign(path.c_str());
            std::_Exit(ok ? 1 : (test::TempDir::Read(path) == REPORT ? 0 : 2));
        },
        testing::ExitedWithCode(0), "^Failure to write output file " + path + ": [^\n]+\n$");
}

const std::string DSIG = "http://www.w3.org/2000/09/xmldsig#";
const std::string C14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
const std::string XML_DECLARATION = "<?xml version=\"1.0\"?>\n";

// The canonical form (Canonical XML 1.0, no comments) of the first SignedInfo
// of a signed text in the layout the serializer writes: the namespace
// declaration it inherits, comments dropped, empty elements written out.
std::string CanonicalSignedInfo(const std::string& text)
{
    const std::string open = "<ds:SignedInfo";
    const std::string close = "</ds:SignedInfo>";
    const size_t begin = text.find(open);
    const size_t end = text.find(close, begin);
    if (begin == std::string::npos || end == std::string::npos)
        return std::string();
    std::string info = text.substr(begin, end + close.size() - begin);
    info.insert(open.size(), " xmlns:ds=\"" + DSIG + "\"");
    info = std::regex_replace(info, std::regex("<!--[\\s\\S]*?-->"), "");
    return std::regex_replace(info, std::regex("<(ds:[A-Za-z0-9]+)([^<>]*)/>"), "<$1$2></$1>");
}

// The signed text with a first signature value that holds for its SignedInfo
// under the report key: the HMAC-SHA1, cut to its first `bytes` bytes.
std::string Resigned(const std::string& text, size_t bytes)
{
    const std::string hmac = HmacSha1(std::string(XMLKey::Value, XMLKey::LENGTH), CanonicalSignedInfo(text));
    const std::string open = "<ds:SignatureValue>";
    const size_t begin = text.find(open);
    const size_t end = text.find("</ds:SignatureValue>", begin);
    if (begin == std::string::npos || end == std::string::npos)
        return text;
    return text.substr(0, begin + open.size()) + Base64(hmac.substr(0, bytes)) + text.substr(end);
}

// What the signature library makes of the report at `path` by itself, keyed
// with the report key: 0 valid, 1 not valid, -1 refused.
int LibraryAloneVerdict(const std::string& path)
{
    int verdict = -1;
    {
        XercesDOMParser parser;
        parser.setDoNamespaces(true);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        parser.parse(path.c_str());
        XSECProvider provider;
        try {
            DSIGSignature* signature = provider.newSignatureFromDOM(parser.getDocument());
            try {
                signature->load();
                CryptoPPKeyHMAC* key = new CryptoPPKeyHMAC;
                unsigned char bytes[XMLKey::LENGTH];
                std::memcpy(bytes, XMLKey::Value, XMLKey::LENGTH);
                key->setKey(bytes, XMLKey::LENGTH);
                signature->setSigningKey(key);
                verdict = signature->verify() ? 0 : 1;
            } catch (...) {
            }
            provider.releaseSignature(signature);
        } catch (...) {
        }
    }
    return verdict;
}

// Signatures that differ from the one Sign writes, each with a signature value
// that holds for its SignedInfo: the verdict comes from the structure alone.
// Where the library by itself would take the forged report as valid, the test
// shows that too.
TEST(XMLSignature, SignaturesOtherThanTheOneSignWritesAreRefused)
{
    test::TempDir dir;
    const std::string path = dir.Write("signed.xml", REPORT);
    ASSERT_TRUE(SignCapturing(path).signedOk);
    const std::string signedText = test::TempDir::Read(path);
    ASSERT_TRUE(StartsWith(signedText, XML_DECLARATION));

    auto element = [&](const std::string& open, const std::string& close) {
        const size_t begin = signedText.find(open);
        const size_t end = signedText.find(close, begin);
        return begin == std::string::npos || end == std::string::npos
                   ? std::string()
                   : signedText.substr(begin, end + close.size() - begin);
    };
    const std::string signature = element("<ds:Signature ", "</ds:Signature>");
    const std::string reference = element("<ds:Reference ", "</ds:Reference>");
    const std::string keyInfo = element("<ds:KeyInfo>", "</ds:KeyInfo>");
    const std::string transform = element("<ds:Transform ", "/>");
    ASSERT_FALSE(signature.empty());
    ASSERT_FALSE(reference.empty());
    ASSERT_FALSE(keyInfo.empty());
    ASSERT_EQ(transform, "<ds:Transform Algorithm=\"" + DSIG + "enveloped-signature\"/>");
    const std::string rootTagEnd = "date=\"Thu Jan  1 00:00:00 2015\">";
    const std::string hmacMethod = "hmac-sha1\"/>";
    auto truncated = [&](const std::string& bits) {
        return std::make_pair(hmacMethod,
                              "hmac-sha1\"><ds:HMACOutputLength>" + bits + "</ds:HMACOutputLength></ds:SignatureMethod>");
    };
    const std::string longAlgorithm(150, 'a');

    struct Case {
        const char* what;
        std::vector<Edit> edits;  // each replaces the first occurrence, in order
        size_t hmacBytes;         // of the recomputed signature value
        std::string reason;       // empty: the report passes
        bool libraryAlonePasses;
    } const cases[] = {
        // The signature value computed here is the one Sign computes.
        {"re-signed unchanged", {}, 20, "", true},

        {"HMAC-SHA256", {{DSIG + "hmac-sha1", "http://www.w3.org/2001/04/xmldsig-more#hmac-sha256"}}, 20,
         "unexpected signature method \"http://www.w3.org/2001/04/xmldsig-more#hmac-sha256\"", false},
        {"RSA-SHA1", {{DSIG + "hmac-sha1", DSIG + "rsa-sha1"}}, 20,
         "unexpected signature method \"" + DSIG + "rsa-sha1\"", false},
        {"no signature algorithm", {{"<ds:SignatureMethod Algorithm=\"" + DSIG + hmacMethod, "<ds:SignatureMethod/>"}},
         20, "unexpected signature method (none)", false},
        {"HMAC output cut to 0 bits", {truncated("0")}, 0, "truncated signature value (HMACOutputLength \"0\")",
         false},
        {"HMAC output cut to 8 bits", {truncated("8")}, 1, "truncated signature value (HMACOutputLength \"8\")",
         false},
        {"HMAC output cut to 80 bits", {truncated("80")}, 10,
         "truncated signature value (HMACOutputLength \"80\")", false},
        {"HMAC output length of the whole HMAC", {truncated("160")}, 20,
         "truncated signature value (HMACOutputLength \"160\")", false},
        {"another element in the signature method",
         {{hmacMethod, "hmac-sha1\"><ds:KeySize>160</ds:KeySize></ds:SignatureMethod>"}}, 20,
         "unexpected element \"ds:KeySize\" in SignatureMethod", false},

        {"Canonical XML with comments", {{C14N + "\"", C14N + "#WithComments\""}}, 20,
         "unexpected canonicalization method \"" + C14N + "#WithComments\"", true},
        {"exclusive canonical XML", {{C14N + "\"", "http://www.w3.org/2001/10/xml-exc-c14n#\""}}, 20,
         "unexpected canonicalization method \"http://www.w3.org/2001/10/xml-exc-c14n#\"", true},

        {"a second reference to the whole document", {{"</ds:Reference>", "</ds:Reference>\n" + reference}}, 20,
         "2 references, expected one", true},
        {"no reference", {{reference + "\n", ""}}, 20, "0 references, expected one", false},
        {"a reference to the whole document with comments", {{"URI=\"\"", "URI=\"#xpointer(/)\""}}, 20,
         "unexpected reference URI \"#xpointer(/)\"", true},
        {"a reference to an element by its Id", {{"URI=\"\"", "URI=\"#report\""}}, 20,
         "unexpected reference URI \"#report\"", false},
        {"a reference without URI", {{" URI=\"\"", ""}}, 20, "unexpected reference URI (none)", false},
        {"a reference to another file", {{"URI=\"\"", "URI=\"file:///etc/hostname\""}}, 20,
         "unexpected reference URI \"file:///etc/hostname\"", false},
        {"a reference to the network", {{"URI=\"\"", "URI=\"http://127.0.0.1:9/report.xml\""}}, 20,
         "unexpected reference URI \"http://127.0.0.1:9/report.xml\"", false},
        {"a reference with an Id", {{"<ds:Reference URI", "<ds:Reference Id=\"r\" URI"}}, 20,
         "unexpected attribute \"Id\" on Reference", true},
        {"a reference to a manifest",
         {{"<ds:Reference URI", "<ds:Reference Type=\"" + DSIG + "Manifest\" URI"}}, 20,
         "unexpected attribute \"Type\" on Reference", false},

        {"a second transform, Canonical XML",
         {{transform, transform + "\n<ds:Transform Algorithm=\"" + C14N + "\"/>"}}, 20, "2 transforms, expected one",
         true},
        {"an XPath transform instead of the enveloped one",
         {{transform, "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
                      "<ds:XPath>not(ancestor-or-self::ds:Signature)</ds:XPath></ds:Transform>"}},
         20, "unexpected transform \"http://www.w3.org/TR/1999/REC-xpath-19991116\"", false},
        {"an XSLT transform instead of the enveloped one",
         {{transform, "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xslt-19991116\"/>"}}, 20,
         "unexpected transform \"http://www.w3.org/TR/1999/REC-xslt-19991116\"", false},
        {"the enveloped transform with content",
         {{transform, "<ds:Transform Algorithm=\"" + DSIG + "enveloped-signature\"><ds:XPath>1</ds:XPath>"
                      "</ds:Transform>"}},
         20, "unexpected element \"ds:XPath\" in Transform", false},
        {"no transform", {{transform + "\n", ""}}, 20, "0 transforms, expected one", false},
        {"no Transforms element", {{"<ds:Transforms>\n" + transform + "\n</ds:Transforms>\n", ""}}, 20,
         "missing Transforms in Reference", false},

        {"a SHA-256 digest", {{DSIG + "sha1\"", "http://www.w3.org/2001/04/xmlenc#sha256\""}}, 20,
         "unexpected digest method \"http://www.w3.org/2001/04/xmlenc#sha256\"", false},
        {"an MD5 digest", {{DSIG + "sha1\"", "http://www.w3.org/2001/04/xmldsig-more#md5\""}}, 20,
         "unexpected digest method \"http://www.w3.org/2001/04/xmldsig-more#md5\"", false},

        {"a second signature", {{signature, signature + "\n" + signature}}, 20,
         "the report holds 2 signatures, expected one", false},
        {"the signature moved to the top of the report", {{signature, ""}, {rootTagEnd, rootTagEnd + signature}}, 20,
         "the signature is not the last element of the report", true},
        {"the signature inside another element", {{signature, ""}, {"</Messages>", signature + "</Messages>"}}, 20,
         "the signature is not the last element of the report", false},
        {"an element after the signature", {{"</ds:Signature>", "</ds:Signature><Note/>"}}, 20,
         "the signature is not the last element of the report", false},
        {"the signature as the whole document", {{signedText, XML_DECLARATION + signature}}, 20,
         "the signature is not the last element of the report", false},

        {"an Object in the signature", {{keyInfo, keyInfo + "<ds:Object>note</ds:Object>"}}, 20,
         "unexpected element \"ds:Object\" in Signature", true},
        {"no KeyInfo", {{keyInfo + "\n", ""}}, 20, "missing KeyInfo in Signature", true},
        {"a key fetched from elsewhere",
         {{"<ds:KeyInfo>", "<ds:KeyInfo><ds:RetrievalMethod URI=\"http://127.0.0.1:9/key\"/>"}}, 20,
         "unexpected element \"ds:RetrievalMethod\" in KeyInfo", false},
        {"an attribute on SignedInfo", {{"<ds:SignedInfo>", "<ds:SignedInfo Id=\"s\">"}}, 20,
         "unexpected attribute \"Id\" on SignedInfo", true},
        {"text in SignedInfo", {{"<ds:SignedInfo>", "<ds:SignedInfo>note"}}, 20,
         "unexpected text in \"ds:SignedInfo\"", true},
        {"a comment in SignedInfo", {{"<ds:SignedInfo>", "<ds:SignedInfo><!-- note -->"}}, 20,
         "unexpected comment in the signature", true},
        {"a CDATA section", {{">Sgsjc Hpn: Kyf lkd kqtztwu<", "><![CDATA[Sgsjc Hpn: Kyf lkd kqtztwu]]><"}}, 20,
         "unexpected CDATA section in the signature", false},
        {"an entity reference",
         {{XML_DECLARATION, XML_DECLARATION + "<!DOCTYPE ZOVAzovezuvReport [<!ENTITY name \"Sgsjc\">]>"},
          {">Sgsjc ", ">&name; "}},
         20, "the report has a document type declaration", false},

        // Text from the file is shown on one line and cut short.
        {"line breaks and escapes in an algorithm", {{DSIG + "hmac-sha1", "x&#10;y&#13;&#9;&#x85;z"}}, 20,
         "unexpected signature method \"x?y???z\"", false},
        {"a long algorithm", {{DSIG + "hmac-sha1", longAlgorithm}}, 20,
         "unexpected signature method \"" + longAlgorithm.substr(0, 100) + "...\"", false},
    };
    for (const Case& c : cases) {
        const std::string forged = Resigned(Edited(signedText, c.edits), c.hmacBytes);
        const std::string file = dir.Write("forged.xml", forged);

        const Outcome check = VerifyCapturing(file);
        EXPECT_EQ(check.status, c.reason.empty() ? 0 : 1) << c.what;
        EXPECT_EQ(check.err, c.reason.empty() ? PASSED : REFUSED + c.reason + "\n") << c.what;
        if (c.libraryAlonePasses) {
            EXPECT_EQ(LibraryAloneVerdict(file), 0) << c.what;
        }
    }
}

// The check of a forged report ends the -a run with status 1.
TEST(XMLSignature, ForgedReportEndsTheReportCheckWithStatusOne)
{
    test::TempDir dir;
    const std::string path = dir.Write("VerifierReport_movie.xml", REPORT);
    ASSERT_TRUE(SignCapturing(path).signedOk);
    const std::string forged = Resigned(
        Replaced(test::TempDir::Read(path), "hmac-sha1\"/>",
                 "hmac-sha1\"><ds:HMACOutputLength>8</ds:HMACOutputLength></ds:SignatureMethod>"),
        1);
    dir.Write("forged.xml", forged);

    const test::ProcessResult run = test::RunVerifier({"-a", "forged.xml"}, dir.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, REFUSED + "truncated signature value (HMACOutputLength \"8\")\n");

    const test::ProcessResult valid = test::RunVerifier({"-a", "VerifierReport_movie.xml"}, dir.Path());
    EXPECT_EQ(valid.status, 0);
    EXPECT_EQ(valid.err, PASSED);
}

// A signature whose digest, signature value or key name is empty cannot be
// checked: the run ends with status 255 and a line that says which, and none
// of it reaches the signature library, which would fail on it only after
// allocating what it never releases.
TEST(XMLSignature, EmptyValuesCannotBeChecked)
{
    test::TempDir dir;
    const std::string path = dir.Write("VerifierReport_movie.xml", REPORT);
    ASSERT_TRUE(SignCapturing(path).signedOk);
    const std::string signedText = test::TempDir::Read(path);
    for (const std::string name : {"DigestValue", "SignatureValue", "KeyName"}) {
        const std::string open = "<ds:" + name + ">";
        const std::string close = "</ds:" + name + ">";
        const std::string element = open + Between(signedText, open, close) + close;
        for (const std::string& empty : {open + close, "<ds:" + name + "/>"}) {
            SCOPED_TRACE(empty);
            dir.Write("emptied.xml", Replaced(signedText, element, empty));
            const test::ProcessResult run = test::RunVerifier({"-a", "emptied.xml"}, dir.Path());
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.err, "Error validating report file: the signature's " + name + " is empty\n");
        }
    }
}

// A document type declaration in a report may name definitions in other
// files. Read, they would change the report (default attributes, entity
// text). A report never has one: it is refused before anything it names is
// read, by the check and by signing, with a signature that holds otherwise.
TEST(XMLSignature, DefinitionsOutsideTheReportAreNeverRead)
{
    test::TempDir dir;
    // Each would make a signed report fail if it were read.
    const std::string dtd = dir.Write("defaults.dtd", "<!ATTLIST Compliant checkedBy CDATA \"someone else\">\n");
    const std::string entity = dir.Write("answer.ent", "YES");
    const std::string missing = dir.File("missing.dtd");

    const std::string path = dir.Write("signed.xml", REPORT);
    ASSERT_TRUE(SignCapturing(path).signedOk);
    const std::string signedText = test::TempDir::Read(path);
    ASSERT_TRUE(StartsWith(signedText, XML_DECLARATION));
    const std::string body = signedText.substr(XML_DECLARATION.size());

    struct Case {
        const char* what;
        std::string doctype;
        std::string from;  // a change to the signed report besides the declaration
        std::string to;
    } const cases[] = {
        {"an external subset", "<!DOCTYPE ZOVAzovezuvReport SYSTEM \"" + dtd + "\">", "", ""},
        {"an external subset by URL", "<!DOCTYPE ZOVAzovezuvReport SYSTEM \"file://" + dtd + "\">", "", ""},
        {"an external subset by public name",
         "<!DOCTYPE ZOVAzovezuvReport PUBLIC \"-//Nobody//Defaults//EN\" \"" + dtd + "\">", "", ""},
        {"an external subset that does not exist", "<!DOCTYPE ZOVAzovezuvReport SYSTEM \"" + missing + "\">", "", ""},
        {"an external subset beside an internal one",
         "<!DOCTYPE ZOVAzovezuvReport SYSTEM \"" + dtd + "\" [<!ENTITY unused \"x\">]>", "", ""},
        {"an external entity never referenced",
         "<!DOCTYPE ZOVAzovezuvReport [<!ENTITY e SYSTEM \"" + entity + "\">]>", "", ""},
        {"an external entity in the content", "<!DOCTYPE ZOVAzovezuvReport [<!ENTITY e SYSTEM \"" + entity + "\">]>",
         "<Compliant>YES<", "<Compliant>&e;<"},
        {"an external parameter entity",
         "<!DOCTYPE ZOVAzovezuvReport [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]>", "", ""},
    };
    for (const Case& c : cases) {
        std::string report = XML_DECLARATION + c.doctype + body;
        if (!c.from.empty())
            report = Replaced(report, c.from, c.to);
        const std::string file = dir.Write("report.xml", report);
        const Outcome check = VerifyCapturing(file);
        EXPECT_EQ(check.status, 1) << c.what;
        EXPECT_EQ(check.err, REFUSED + "the report has a document type declaration\n") << c.what;
    }

    // Signing refuses such a file too: what it would sign is not a report.
    const std::string withSubset =
        dir.Write("with-subset.xml", Replaced(REPORT, "<?xml version=\"1.0\"?>\n",
                                              "<?xml version=\"1.0\"?>\n<!DOCTYPE ZOVAzovezuvReport SYSTEM \"" + dtd +
                                                  "\">\n"));
    const std::string before = test::TempDir::Read(withSubset);
    EXPECT_FALSE(SignCapturing(withSubset).signedOk);
    EXPECT_EQ(test::TempDir::Read(withSubset), before);
}

// Nothing in a report, nor the path of the report itself, makes the check or
// signing reach out to the network.
TEST(XMLSignature, NothingIsFetchedOverTheNetwork)
{
    test::LoopbackListener listener;
    ASSERT_TRUE(listener.Listening());
    test::TempDir dir;

    // The path is a local file even where it reads as a URL.
    const std::string url = listener.Url("report.xml");
    const Outcome byUrl = VerifyCapturing(url);
    EXPECT_EQ(byUrl.status, -1);
    EXPECT_TRUE(StartsWith(byUrl.err, "Error parsing file (" + url + "): ")) << byUrl.err;
    const SignOutcome signByUrl = SignCapturing(url);
    EXPECT_FALSE(signByUrl.signedOk);
    EXPECT_TRUE(StartsWith(signByUrl.err, "Error parsing file (" + url + "): ")) << signByUrl.err;

    // A schema location is not followed.
    const std::string withSchema =
        dir.Write("schema.xml", Replaced(REPORT, "<Messages>",
                                         "<Messages xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                         "xsi:noNamespaceSchemaLocation=\"" +
                                             listener.Url("report.xsd") + "\">"));
    ASSERT_TRUE(SignCapturing(withSchema).signedOk);
    const std::string signedText = test::TempDir::Read(withSchema);
    EXPECT_EQ(VerifyCapturing(withSchema).status, 0);

    const std::string entity = "<!DOCTYPE ZOVAzovezuvReport [<!ENTITY e SYSTEM \"" + listener.Url("e.ent") + "\">]>";
    const EditedReport cases[] = {
        {"an external subset",
         {{XML_DECLARATION, XML_DECLARATION + "<!DOCTYPE ZOVAzovezuvReport SYSTEM \"" + listener.Url("r.dtd") + "\">"}},
         1},
        {"an external parameter entity",
         {{XML_DECLARATION, XML_DECLARATION + "<!DOCTYPE ZOVAzovezuvReport [<!ENTITY % p SYSTEM \"" +
                                listener.Url("p.ent") + "\"> %p;]>"}},
         1},
        {"an external entity never referenced", {{XML_DECLARATION, XML_DECLARATION + entity}}, 1},
        {"an external entity in the content",
         {{XML_DECLARATION, XML_DECLARATION + entity}, {"<Compliant>YES<", "<Compliant>&e;<"}}, 1},
        {"a reference to the network", {{"URI=\"\"", "URI=\"" + listener.Url("report.xml") + "\""}}, 1},
        {"a key fetched from the network",
         {{"<ds:KeyInfo>", "<ds:KeyInfo><ds:RetrievalMethod URI=\"" + listener.Url("key") + "\"/>"}}, 1},
    };
    for (const EditedReport& c : cases)
        EXPECT_EQ(VerifyCapturing(dir.Write("report.xml", Edited(signedText, c.edits))).status, c.status) << c.what;
    EXPECT_EQ(listener.Connections(), 0);
}

// A long report in the layout the container analysis writes: thousands of
// findings with escaped characters, non-ASCII text, carriage returns and tabs
// in attribute values and text, CDATA sections and empty elements.
std::string LongReport(size_t findings)
{
    std::string text = REPORT_HEAD +
                       "  <Verifier version=\"2.0\"/>\n"
                       "  <Verifier build=\"07\"/>\n"
                       "  <Compliant>NO</Compliant>\n\n"
                       "  <ConfigurationOptions>\n"
                       "    <configurationFile></configurationFile>\n"
                       "    <streamDirectory>/data/caf\xc3\xa9 &amp; co &lt;2&gt;</streamDirectory>\n"
                       "  </ConfigurationOptions>\n\n"
                       "  <Tracks>\n"
                       "    <Track id=\"1\" type=\"vide\" width=\"1920\" height=\"1080\" encrypted=\"no\"/>\n"
                       "  </Tracks>\n\n"
                       "  <Messages>\n";
    for (size_t i = 0; i < findings; ++i) {
        const std::string n = std::to_string(i * 977);
        if (i % 10 == 9) {
            text += "    <warning file_offset=\"none\" error_code=\"BOX .4\" note=\"\"/>\n";
            continue;
        }
        text += "    <error file_offset=\"" + n + "\" error_code=\"trun.15\" specification=\"DECE &amp; &quot;CFF&quot;\" "
                "section=\"2.&lt;3&gt;\" note=\"tab&#9;cr&#13;lf&#10;end\" raw=\"a\tb\r\nc\">\n"
                "      <![CDATA[\r\n        size & end < 8 ]]]]><![CDATA[> caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9d\x84\x9e " +
                n + "\r\n      ]]>\n"
                "    </error>\n";
    }
    return text + "  </Messages>\n</ZOVAzovezuvReport>\n";
}

// The program that checks XML signatures independently of the libraries used
// here, when it is installed.
std::string Xmlsec1()
{
    for (const char* path : {"/usr/bin/xmlsec1", "/usr/local/bin/xmlsec1"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return std::string();
}

// Signing reads the report as a stream and puts the signature into the file;
// the signed report is the document that signing the whole report in memory
// with the signature library gave (the same canonical form, digest and
// signature value), and both the check and xmlsec1 take its signature.
// Attributes with a namespace prefix were digested by that signing in the
// order of their names, not of their namespaces, and its own check refused
// the signature; there the signature is only checked.
TEST(XMLSignature, SignedReportIsTheDocumentTheLibrarySigned)
{
    const std::string xmlsec1 = Xmlsec1();
    if (xmlsec1.empty())
        std::printf("xmlsec1 is not installed: signatures are not checked by it here\n");
    test::TempDir dir;
    const std::string keyFile = dir.Write("report.key", std::string(XMLKey::Value, XMLKey::LENGTH));
    struct Case {
        const char* what;
        std::string report;
        bool asInMemory = true;
    } const cases[] = {
        {"the short report", REPORT},
        {"a long report", LongReport(3000)},
        {"an empty root", "<?xml version=\"1.0\"?>\n<ZOVAzovezuvReport a=\"1\"/>\n"},
        {"no line feed at the end", REPORT_HEAD + REPORT_BODY + "</ZOVAzovezuvReport>"},
        {"white space in the end tag", REPORT_HEAD + REPORT_BODY + "</ZOVAzovezuvReport \n >\n\n"},
        {"comments and processing instructions around the root",
         "<?xml version=\"1.0\"?>\n<!-- a -->\n<?first x?>\n" + REPORT_HEAD.substr(22) + REPORT_BODY +
             "<!-- in --><?in x?></ZOVAzovezuvReport>\n<!-- </ZOVAzovezuvReport> -->\n<?last y?>\n"},
        {"carriage returns and line feeds",
         Replaced(Replaced(REPORT, "  <Compliant>", "\r\n  <Compliant>"), "</Messages>\n", "</Messages>\r\r\n")},
        {"a Latin-1 report",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<ZOVAzovezuvReport f=\"caf\xe9\">\xe9t\xe9</ZOVAzovezuvReport>\n"},
        // Other names of the same encodings, as xmlsec1 takes them too.
        {"a report declared latin1",
         "<?xml version=\"1.0\" encoding=\"latin1\"?>\n<ZOVAzovezuvReport f=\"caf\xe9\">\xe9t\xe9</ZOVAzovezuvReport>\n"},
        {"a report declared UTF8",
         "<?xml version=\"1.0\" encoding=\"UTF8\"?>\n<ZOVAzovezuvReport f=\"caf\xc3\xa9\">\xc3\xa9t\xc3\xa9</ZOVAzovezuvReport>\n"},
        {"a default namespace", "<R xmlns=\"http://example.com/r\"><a xmlns=\"\"/><b/></R>"},
        {"namespaces and the language on the root",
         "<R xmlns=\"http://example.com/r\" xmlns:p=\"http://p\" xmlns:ds=\"http://other\" xml:lang=\"en\" "
         "xml:space=\"preserve\"><a xmlns=\"\"/><p:b/></R>"},
        {"attributes with a namespace prefix",
         "<R><T xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><K z=\"1\" xsi:type=\"t\"/></T></R>", false},
        // The library orders "u:10" before "u:1", and its check refused such
        // a report; the canonical order, xmlsec1's, is that of the characters.
        {"attributes of namespaces named alike",
         "<R xmlns:a=\"u:1\" xmlns:b=\"u:10\" xmlns:c=\"u:2\" c:x=\"3\" b:x=\"2\" a:x=\"1\"/>", false},
    };
    for (const Case& c : cases) {
        const std::string streamed = dir.Write("streamed.xml", c.report);
        const std::string whole = dir.Write("whole.xml", c.report);
        const SignOutcome sign = SignCapturing(streamed);
        ASSERT_TRUE(sign.signedOk) << c.what << ": " << sign.err;
        EXPECT_EQ(sign.err, "") << c.what;
        const std::string streamedText = test::TempDir::Read(streamed);
        if (c.asInMemory) {
            SignWithKey(whole, std::string(XMLKey::Value, XMLKey::LENGTH));
            const std::string wholeText = test::TempDir::Read(whole);
            const std::string digest = Between(streamedText, "<ds:DigestValue>", "</ds:DigestValue>");
            EXPECT_FALSE(digest.empty()) << c.what;
            EXPECT_EQ(digest, Between(wholeText, "<ds:DigestValue>", "</ds:DigestValue>")) << c.what;
            EXPECT_EQ(Between(streamedText, "<ds:SignatureValue>", "</ds:SignatureValue>"),
                      Between(wholeText, "<ds:SignatureValue>", "</ds:SignatureValue>"))
                << c.what;
            EXPECT_EQ(test::LibraryCanonicalXml(streamedText), test::LibraryCanonicalXml(wholeText)) << c.what;
        }

        const Outcome check = VerifyCapturing(streamed);
        EXPECT_EQ(check.status, 0) << c.what;
        EXPECT_EQ(check.err, PASSED) << c.what;
        if (!xmlsec1.empty()) {
            const test::ProcessResult run = test::RunProgram(
                xmlsec1, {"--verify", "--hmackey:" + std::string(XMLSignature::KEY_NAME), keyFile, streamed});
            EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        }
    }
}

// The -a run takes the signature of a long report.
TEST(XMLSignature, LongSignedReportPassesTheReportCheck)
{
    test::TempDir dir;
    const std::string path = dir.Write("VerifierReport_long.xml", LongReport(3000));
    ASSERT_TRUE(SignCapturing(path).signedOk);
    const test::ProcessResult run = test::RunVerifier({"-a", "VerifierReport_long.xml"}, dir.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, PASSED);
}

// The writer of a report gives the canonical form of its findings itself:
// the report is signed without them being read back, and its signature is
// the one that signing the whole file by reading it gives. A place that is
// not the whole content of one element is refused, and the file left as it
// was.
TEST(XMLSignature, ContentTheWriterGivesIsSignedWithoutBeingRead)
{
    std::string messages = "\n";
    std::string canonical = "\n";
    const char* const details[] = {"plain", "end ]]> marker", "line\r\nends\r", "a & b < c > \"d\"",
                                   "caf\xc3\xa9 \xff"};
    for (unsigned i = 0; i < 500; ++i) {
        const Error finding(fourCC('t', 'k', 'h', 'd'), 3, i % 3 == 0 ? SEVERITY_ERROR : SEVERITY_WARNING, i * 97,
                            "%s", details[i % 5]);
        finding.AppendXml(messages, 2);
        finding.AppendCanonicalXml(canonical, 2);
    }
    messages += "  ";
    canonical += "  ";
    const std::string head = REPORT_HEAD + "  <Verifier version=\"2.0\"/>\n\n  <Messages>";
    const std::string tail = "</Messages>\n</ZOVAzovezuvReport>\n";
    const std::string report = head + messages + tail;
    XMLSignature::WrittenContent content;
    content.m_Begin = head.size();
    content.m_End = head.size() + messages.size();
    content.m_Canonical = [&](const std::function<void(const char*, size_t)>& sink) {
        sink(canonical.data(), canonical.size());
    };

    test::TempDir dir;
    const std::string read = dir.Write("read.xml", report);
    const std::string given = dir.Write("given.xml", report);
    ASSERT_TRUE(SignCapturing(read).signedOk);
    const uint64_t parsedBefore = XMLSignature::BytesParsedWhenSigning();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(XMLSignature::Sign(given.c_str(), nullptr, content));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Of the findings, the parser read nothing.
    EXPECT_EQ(XMLSignature::BytesParsedWhenSigning() - parsedBefore, report.size() - messages.size() - 1);
    EXPECT_EQ(test::TempDir::Read(given), test::TempDir::Read(read));
    const Outcome check = VerifyCapturing(given);
    EXPECT_EQ(check.status, 0) << check.err;

    struct Misplaced {
        const char* what;
        uint64_t begin;
        uint64_t end;
        const char* reason;
    };
    const uint64_t begin = head.size();
    const uint64_t end = head.size() + messages.size();
    const Misplaced cases[] = {
        {"a byte after the start tag", begin + 1, end, "the written content is not the content of an element of the report"},
        {"a byte short of the end tag", begin, end - 1, "the element of the written content holds more than that content"},
        {"into the end tag", begin, end + 1, nullptr},
        {"into the start tag", begin - 1, end, nullptr},
        {"past the end of the file", begin, report.size() + 1, "the written content lies outside the report"},
        {"ending before it begins", end, begin, "the written content lies outside the report"},
        {"the content of the root", REPORT_HEAD.size(), report.size() - std::string("</ZOVAzovezuvReport>\n").size(),
         "the written content is not the content of an element of the report"},
    };
    for (const Misplaced& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Write("misplaced.xml", report);
        XMLSignature::WrittenContent misplaced = content;
        misplaced.m_Begin = c.begin;
        misplaced.m_End = c.end;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(XMLSignature::Sign(path.c_str(), "the report", misplaced));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(StartsWith(err, "Error parsing file (the report): ")) << err;
        if (c.reason)
            EXPECT_EQ(err, std::string("Error parsing file (the report): ") + c.reason + "\n");
        EXPECT_EQ(test::TempDir::Read(path), report);
    }
}

// A disk that fills up while the signed report is written leaves the report
// as it was, with one line that says why, not cut short.
TEST(XMLSignature, WriteThatFailsPartWayLeavesTheReportAsItWas)
{
    test::TempDir dir;
    const std::string report = LongReport(50);
    const std::string path = dir.Write("full.xml", report);
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = report.size() + 100;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                std::_Exit(3);
            const bool ok = XMLSignature::Sign(path.c_str());
            std::_Exit(ok ? 1 : (test::TempDir::Read(path) == report ? 0 : 2));
        },
        testing::ExitedWithCode(0), "^Failure to write output file " + path + ": File too large\n$");
}

// The signature is written into the file as ASCII: a report in an encoding
// that writes its markup otherwise is refused, and left as it was.
TEST(XMLSignature, ReportInAnEncodingOtherThanAsciiMarkupIsLeftAlone)
{
    std::string utf16 = "\xff\xfe";
    for (const char c : std::string("<R>x</R>\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    test::TempDir dir;
    const std::string path = dir.Write("utf16.xml", utf16);
    const SignOutcome sign = SignCapturing(path);
    EXPECT_FALSE(sign.signedOk);
    EXPECT_EQ(sign.err, "Error parsing file (" + path +
                            "): the end tag of the report's root element is not where it was read\n");
    EXPECT_EQ(test::TempDir::Read(path), utf16);
}

// A report is checked in one pass that holds of it only what the check of its
// signature element's shape needs: whatever its length, and however many
// namespace declarations it has, each attribute and declaration costs a few
// steps, and of its elements only the signature's are kept. A report of
// 168 MB took 1,850 MB when it was read into one document tree. (An element
// has at most 64 attributes, its declarations among them: a root of
// thousands of them is refused.)
TEST(XMLSignature, CheckKeepsOnlyTheSignatureAndCostsLittlePerDeclaration)
{
    // As many as the root may have besides its sourceFile.
    const uint64_t DECLARATIONS = ReportMarkupBounds::MAX_ATTRIBUTES - 1;
    const uint64_t PAIRS = DECLARATIONS / 2;  // a declaration and an attribute in its namespace
    const uint64_t ELEMENTS = 20000;
    const std::string root = "<?xml version=\"1.0\"?>\n<ZOVAzovezuvReport sourceFile=\"movie.uvu\"";
    const std::string end = "</ZOVAzovezuvReport>\n";
    std::string declarations;
    std::string attributes;
    for (uint64_t i = 0; i < DECLARATIONS; ++i) {
        const std::string n = std::to_string(i);
        declarations += " xmlns:n" + n + "=\"u:" + n + "\"";
        if (i < PAIRS)
            attributes += " xmlns:n" + n + "=\"u:" + n + "\" n" + n + ":a=\"" + n + "\"";
    }
    std::string inNamespaces;
    std::string declaring;
    std::string empty;
    for (uint64_t i = 0; i < ELEMENTS; ++i) {
        const std::string n = std::to_string(i);
        inNamespaces += "<n" + std::to_string(i % DECLARATIONS) + ":e/>";
        // Of one prefix, to namespaces that come back: the parser pools
        // the element once in each, and the distinct names are bounded
        // apart.
        declaring += "<n:e xmlns:n=\"u:" + std::to_string(i % 500) + "\" n:a=\"" + n + "\"/>";
        empty += "<e/><e/><e/><e/><e/>";
    }
    const uint64_t SIGNATURE = 12;  // elements
    struct Case {
        const char* what;
        std::string report;
        uint64_t elements;      // the root's, the signature's included
        uint64_t declarations;  // in the report
    } const cases[] = {
        {"a long report", LongReport(3000), 1 + 9 + 3000 + SIGNATURE, 0},
        {"a root of as many attributes and declarations as it may have", root + attributes + ">\n" + end,
         1 + SIGNATURE, PAIRS},
        {"declarations on the root over many elements", root + declarations + ">\n" + inNamespaces + "\n" + end,
         1 + ELEMENTS + SIGNATURE, DECLARATIONS},
        {"thousands of declarations, one on each of many elements", root + ">\n" + declaring + "\n" + end,
         1 + ELEMENTS + SIGNATURE, ELEMENTS},
        {"many empty elements", root + ">\n" + empty + "\n" + end, 1 + 5 * ELEMENTS + SIGNATURE, 0},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Write("report.xml", c.report);
        ASSERT_TRUE(SignCapturing(path).signedOk) << c.what;
        XMLSignature::Effort effort;
        const Outcome check = VerifyCapturing(path, effort);
        EXPECT_EQ(check.status, 0) << c.what;
        EXPECT_EQ(check.err, PASSED) << c.what;
        EXPECT_EQ(effort.m_Elements, c.elements) << c.what;
        EXPECT_EQ(effort.m_ElementsKept, SIGNATURE) << c.what;
        // Each declaration is bound and undone for the report's form; one on
        // the root is also bound for SignedInfo's, and rendered once by the
        // root and once by SignedInfo; the signature adds its own.
        EXPECT_LE(effort.m_BindingSteps, 5 * c.declarations + 2) << c.what;
    }

    // The signature element itself is kept in a small memory whatever it holds.
    const std::string path = dir.Write("signed.xml", REPORT);
    ASSERT_TRUE(SignCapturing(path).signedOk);
    const std::string signedText = test::TempDir::Read(path);
    const std::string keyName = "<ds:KeyName>Sgsjc Hpn: Kyf lkd kqtztwu</ds:KeyName>";
    std::string keyNames;
    for (int i = 0; i < 20000; ++i)
        keyNames += keyName;
    // Outside SignedInfo, so not signed itself.
    const std::string value = Between(signedText, "<ds:SignatureValue>", "</ds:SignatureValue>");
    ASSERT_EQ(value.size(), 29u);
    std::string spreadValue;
    for (const char c : value)
        spreadValue += c + std::string(2000, ' ') + "\n";
    struct Signature {
        const char* what;
        std::string from;
        std::string to;
        int status;
        std::string err;
    } const signatures[] = {
        {"thousands of key names", keyName, keyNames, 1,
         REFUSED + "unexpected element \"ds:KeyName\" in KeyInfo\n"},
        {"a signature value spread over many lines", value, spreadValue, 0, PASSED},
    };
    for (const Signature& c : signatures) {
        const std::string file = dir.Write("changed.xml", Replaced(signedText, c.from, c.to));
        XMLSignature::Effort effort;
        const Outcome check = VerifyCapturing(file, effort);
        EXPECT_EQ(check.status, c.status) << c.what;
        EXPECT_EQ(check.err, c.err) << c.what;
        EXPECT_LE(effort.m_ElementsKept, SIGNATURE + 3) << c.what;
    }
}

// Canonical XML without comments is what is signed: a report written
// otherwise but with the same canonical form (attributes in another order,
// other white space inside tags, other quotes, character references,
// CDATA sections, empty elements written out, comments, redundant namespace
// declarations, another XML declaration, CR LF line ends) still passes, and a
// change to that form fails, as the signature library finds on the whole
// document in memory and xmlsec1 finds too.
TEST(XMLSignature, OnlyChangesToTheCanonicalFormFail)
{
    const std::string xmlsec1 = Xmlsec1();
    test::TempDir dir;
    const std::string keyFile = dir.Write("report.key", std::string(XMLKey::Value, XMLKey::LENGTH));
    const std::string XSI = "http://www.w3.org/2001/XMLSchema-instance";
    const std::string report =
        Replaced(REPORT, "<Messages>", "<Messages xmlns:xsi=\"" + XSI + "\" xsi:type=\"list\" kind=\"all\">");
    const std::string path = dir.Write("signed.xml", report);
    ASSERT_TRUE(SignCapturing(path).signedOk);
    const std::string signedText = test::TempDir::Read(path);
    const std::string rootTag = REPORT_HEAD.substr(XML_DECLARATION.size(), REPORT_HEAD.size() - XML_DECLARATION.size() - 1);

    const EditedReport cases[] = {
        {"attributes in another order",
         {{rootTag, "<ZOVAzovezuvReport date=\"Thu Jan  1 00:00:00 2015\" sourceFile=\"movie.uvu\" "
                    "sourceSHA1=\"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\">"},
          {"xsi:type=\"list\" kind=\"all\"", "kind=\"all\" xsi:type=\"list\""}},
         0},
        {"white space inside tags",
         {{"<Compliant>YES</Compliant>", "<Compliant \n\t>YES</Compliant  >"}, {"kind=\"all\"", "kind \n= \"all\""}},
         0},
        {"other quotes", {{"code=\"BOX .4\"", "code='BOX .4'"}}, 0},
        {"character references", {{">YES<", ">&#89;&#x45;S<"}, {"&amp;", "&#38;"}, {"\"2.0\"", "\"&#50;.0\""}}, 0},
        {"a CDATA section", {{">YES<", "><![CDATA[YES]]><"}}, 0},
        {"an empty element written out", {{"<Verifier version=\"2.0\"/>", "<Verifier version=\"2.0\"></Verifier>"}}, 0},
        {"a comment inside and outside the root", {{"<Messages", "<!-- a --><Messages"}, {"</ds:Signature>\n</", "</ds:Signature>\n<!-- b --></"}}, 0},
        {"a redundant namespace declaration", {{"<Warning ", "<Warning xmlns:xsi=\"" + XSI + "\" "}}, 0},
        {"another XML declaration", {{XML_DECLARATION, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"}}, 0},
        {"CR LF line ends", {{"\n  <Compliant>", "\r\n  <Compliant>"}}, 0},
        {"an empty signature element written out",
         {{DSIG + "sha1\"/>", DSIG + "sha1\"></ds:DigestMethod>"}, {"<ds:SignedInfo>", "<ds:SignedInfo >"}}, 0},
        {"a redundant declaration in the signature",
         {{"<ds:SignedInfo>", "<ds:SignedInfo xmlns:ds=\"" + DSIG + "\">"}}, 0},

        {"a processing instruction", {{"<Messages", "<?note x?><Messages"}}, 1},
        {"a namespace bound to another name", {{"<Warning ", "<Warning xmlns:xsi=\"http://other\" "}}, 1},
        {"a declaration taken away", {{" xmlns:xsi=\"" + XSI + "\"", " xmlns:xsi=\"" + XSI + "\" xmlns:p=\"http://p\""}}, 1},
        {"a line end written as a reference", {{"\n  <Compliant>", "&#13;\n  <Compliant>"}}, 1},
        {"a tab in an attribute", {{"Jan  1", "Jan&#9; 1"}}, 1},
        {"the signature's namespace declared on the root",
         {{"date=\"Thu Jan  1 00:00:00 2015\">", "date=\"Thu Jan  1 00:00:00 2015\" xmlns:ds=\"" + DSIG + "\">"}}, 1},
    };
    for (const EditedReport& c : cases) {
        const std::string file = dir.Write("changed.xml", Edited(signedText, c.edits));
        const Outcome check = VerifyCapturing(file);
        EXPECT_EQ(check.status, c.status) << c.what;
        EXPECT_EQ(check.err, c.status == 0 ? PASSED : FAILED) << c.what;
        EXPECT_EQ(LibraryAloneVerdict(file), c.status) << c.what;
        if (!xmlsec1.empty()) {
            const test::ProcessResult run = test::RunProgram(
                xmlsec1, {"--verify", "--hmackey:" + std::string(XMLSignature::KEY_NAME), keyFile, file});
            EXPECT_EQ(run.status == 0, c.status == 0) << c.what << ": " << run.err;
        }
    }
}

// `text`, UTF-8, in UTF-16 little-endian after its byte order mark.
std::string Utf16LittleEndian(const std::string& text)
{
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        uint32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
        for (size_t k = 1; k < length; ++k)
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += char(c & 0xFF);
        out += char(c >> 8);
        i += length;
    }
    return out;
}

// The system writes XML 1.0. Read as XML 1.1, NEL (U+0085) and U+2028 end
// lines as line feeds do: a signed report whose declaration was made 1.1 and
// whose line feeds were written as either has the canonical form of the
// report that was signed, and passed the check, while xmlsec1, which reads
// XML 1.0, refuses it. A report declared of another version is refused with
// the reason before anything after its declaration is read, in whatever
// encoding, and where its declaration runs past the bytes the encoding is
// chosen from.
TEST(XMLSignature, ReportsDeclaredOfAnotherXmlVersionAreRefused)
{
    const std::string xmlsec1 = Xmlsec1();
    test::TempDir dir;
    const std::string keyFile = dir.Write("report.key", std::string(XMLKey::Value, XMLKey::LENGTH));
    const std::string path = dir.Write("signed.xml", REPORT);
    ASSERT_TRUE(SignCapturing(path).signedOk);
    const std::string signedText = test::TempDir::Read(path);
    ASSERT_EQ(signedText.compare(0, XML_DECLARATION.size(), XML_DECLARATION), 0);
    // The report after its declaration's line feed, its line feeds written as `end`.
    const auto endedBy = [&](const std::string& end) {
        std::string text;
        for (size_t i = XML_DECLARATION.size(); i < signedText.size(); ++i)
            text += signedText[i] == '\n' ? end : std::string(1, signedText[i]);
        return text;
    };
    const std::string NEL = "\xC2\x85";
    const std::string LINE_SEPARATOR = "\xE2\x80\xA8";
    const std::string LONG_OPENING = "<?xml" + std::string(5000, ' ');
    struct Case {
        const char* what;
        std::string content;
        std::string version;  // the version refused; empty: the report passes
        bool xmlsec1Refuses;
    };
    const Case cases[] = {
        {"1.0", signedText, "", false},
        {"1.0 past the first bytes", LONG_OPENING + "version=\"1.0\"?>\n" + endedBy("\n"), "", false},
        {"1.1 with NEL line ends", "<?xml version=\"1.1\"?>" + NEL + endedBy(NEL), "1.1", true},
        {"1.1 with U+2028 line ends", "<?xml version=\"1.1\"?>" + LINE_SEPARATOR + endedBy(LINE_SEPARATOR), "1.1",
         true},
        {"1.1", "<?xml version=\"1.1\"?>\n" + endedBy("\n"), "1.1", false},
        {"an unknown version", "<?xml version=\"1.7\"?>\n" + endedBy("\n"), "1.7", false},
        {"1.1 with NEL line ends in UTF-16",
         Utf16LittleEndian("<?xml version=\"1.1\" encoding=\"UTF-16\"?>" + NEL + endedBy(NEL)), "1.1", true},
        {"1.1 with NEL line ends past the first bytes", LONG_OPENING + "version=\"1.1\"?>" + NEL + endedBy(NEL), "1.1",
         true},
    };
    for (const Case& c : cases) {
        const std::string file = dir.Write("changed.xml", c.content);
        XMLSignature::Effort effort;
        const Outcome check = VerifyCapturing(file, effort);
        if (c.version.empty()) {
            EXPECT_EQ(check.status, 0) << c.what;
            EXPECT_EQ(check.err, PASSED) << c.what;
        } else {
            EXPECT_EQ(check.status, 1) << c.what;
            EXPECT_EQ(check.err, REFUSED + "the report is declared XML version \"" + c.version +
                                     "\"; a report is XML 1.0\n")
                << c.what;
            EXPECT_EQ(effort.m_Elements, 0u) << c.what;
        }
        if (!xmlsec1.empty() && (c.version.empty() || c.xmlsec1Refuses)) {
            const test::ProcessResult run = test::RunProgram(
                xmlsec1, {"--verify", "--hmackey:" + std::string(XMLSignature::KEY_NAME), keyFile, file});
            EXPECT_EQ(run.status == 0, c.version.empty()) << c.what << ": " << run.err;
        }
    }
}

}  // namespace
