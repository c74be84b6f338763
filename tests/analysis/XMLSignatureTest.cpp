// Signing a report in place and checking its signature, seen from the files
// and the lines on standard error.

#include "analysis/XMLSignature.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>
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
const std::string FAILED = "Signature verification FAILED.\n";

struct Outcome {
    int status;
    std::string err;
};

Outcome VerifyCapturing(const std::string& path)
{
    testing::internal::CaptureStderr();
    const int status = XMLSignature::Verify(path.c_str());
    return {status, testing::internal::GetCapturedStderr()};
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

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("no \"" + from + "\" in the text");
    return text.replace(at, from.size(), to);
}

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
    XMLPlatformUtils::Initialize();
    XSECPlatformUtils::Initialise(new CryptoPPProvider);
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
    XSECPlatformUtils::Terminate();
    XMLPlatformUtils::Terminate();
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

    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
        "<ZOVAzovezuvReport date=\"Thu Jan  1 00:00:00 2015\" sourceFile=\"movie.uvu\" "
        "sourceSHA1=\"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\">\n" +
        REPORT_BODY +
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
        "</ZOVAzovezuvReport>";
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
        {"a digest algorithm the provider lacks", "xmldsig#sha1\"", "xmlenc#sha256\"", -1, cannot},
        {"MD5 as the digest algorithm", "http://www.w3.org/2000/09/xmldsig#sha1\"",
         "http://www.w3.org/2001/04/xmldsig-more#md5\"", -1, cannot},
        {"a signature algorithm the provider lacks", "xmldsig#hmac-sha1", "xmldsig-more#hmac-sha256", -1, cannot},
        {"a truncated HMAC", "hmac-sha1\"/>",
         "hmac-sha1\"><ds:HMACOutputLength>8</ds:HMACOutputLength></ds:SignatureMethod>", -1, cannot},
        {"a reference to another file", "URI=\"\"", "URI=\"file:///etc/hostname\"", -1, cannot},
        {"a reference to the network", "URI=\"\"", "URI=\"http://127.0.0.1:9/report.xml\"", -1, cannot},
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
    std::string entities = "<?xml version=\"1.0\"?>\n<!DOCTYPE R [<!ENTITY a0 \"xxxxxxxxxx\">";
    for (int i = 1; i < 10; ++i) {
        entities += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            entities += "&a" + std::to_string(i - 1) + ";";
        entities += "\">";
    }
    entities += "]>\n<R>&a9;</R>\n";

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
        {"an external entity", "<!DOCTYPE R [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n<R>&x;</R>\n"},
        {"entities that expand a billionfold", entities},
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
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    const Outcome directory = VerifyCapturing(dir.Path());
#if defined(__SANITIZE_ADDRESS__)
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
        testing::ExitedWithCode(0), "^Error writing signed report file \\(" + path + "\\): [^\n]+\n$");
}

}  // namespace
