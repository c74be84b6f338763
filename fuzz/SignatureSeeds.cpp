// Writes the seed corpus of the signature fuzzer: a small report signed by
// the system itself, and that report changed in the ways a forger would try
// (another method, a second reference, a document type, deep nesting, a cut)
// or written otherwise with the same canonical form.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "analysis/XMLSignature.h"
#include "app/XmlLibraries.h"

namespace {

using fuzz::Seed;

const std::string REPORT =
    "<?xml version=\"1.0\"?>\n"
    "<ZOVAzovezuvReport sourceFile=\"movie.uvu\"\n"
    "                   sourceSHA1=\"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\"\n"
    "                   date=\"Thu Jan  1 00:00:00 2015\">\n"
    "  <Verifier version=\"2.0\"/>\n"
    "  <Compliant>YES</Compliant>\n"
    "  <Messages>\n"
    "    <warning error_code=\"BOX .4\" file_offset=\"24\"><![CDATA[size &amp; end]]></warning>\n"
    "  </Messages>\n"
    "</ZOVAzovezuvReport>\n";

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// `report` as the system signs it, through a scratch file.
std::string Signed(const std::string& report = REPORT)
{
    char pattern[] = "/tmp/nivora-signature-seed-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0)
        return std::string();
    ::close(fd);
    {
        std::ofstream out(pattern);
        out << report;
    }
    std::string text;
    if (XMLSignature::Sign(pattern)) {
        std::ifstream in(pattern);
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    ::unlink(pattern);
    return text;
}

std::vector<Seed> Corpus()
{
    std::vector<Seed> seeds;
    const std::string report = Signed();
    if (report.empty()) {
        std::fprintf(stderr, "the seed report could not be signed\n");
        std::exit(1);
    }
    const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "<n>";
    for (int i = 0; i < 40; ++i)
        deep += "</n>";
    seeds.push_back({"signed", Bytes(report)});
    seeds.push_back({"unsigned", Bytes(REPORT)});
    // The signature written into a root that had no content, and into a root
    // that declares namespaces which its SignedInfo inherits.
    seeds.push_back({"signed-empty-root", Bytes(Signed("<?xml version=\"1.0\"?>\n<ZOVAzovezuvReport a=\"1\"/>\n"))});
    seeds.push_back({"signed-namespaces", Bytes(Signed("<R xmlns=\"http://example.com/r\" xml:lang=\"en\"><a/></R>"))});
    seeds.push_back({"changed", Bytes(Replaced(report, "YES", "NO"))});
    seeds.push_back({"other-method", Bytes(Replaced(report, dsig + "hmac-sha1", dsig + "rsa-sha1"))});
    seeds.push_back({"truncated-hmac", Bytes(Replaced(report, "hmac-sha1\"/>",
                                                      "hmac-sha1\"><ds:HMACOutputLength>8</ds:HMACOutputLength>"
                                                      "</ds:SignatureMethod>"))});
    seeds.push_back({"second-reference", Bytes(Replaced(report, "</ds:Reference>",
                                                        "</ds:Reference><ds:Reference URI=\"\"/>"))});
    seeds.push_back({"doctype", Bytes(Replaced(report, "?>\n", "?>\n<!DOCTYPE R [<!ENTITY e \"x\">]>\n"))});
    seeds.push_back({"nested", Bytes(Replaced(report, "<Messages>", "<Messages>" + deep))});
    seeds.push_back({"cut", Bytes(report.substr(0, report.size() / 2))});
    // The same canonical form written otherwise (a comment, character
    // references, another quote, white space in a tag), and nodes that have
    // no place in a signature.
    seeds.push_back({"rewritten", Bytes(Replaced(Replaced(Replaced(report, "<Messages>", "<!-- c --><Messages >"), ">YES<",
                                                          ">&#89;ES<"),
                                                 "version=\"2.0\"", "version='2.0'"))});
    seeds.push_back({"signature-comment", Bytes(Replaced(report, "<ds:KeyInfo>", "<ds:KeyInfo><!-- c -->"))});
    seeds.push_back({"signature-cdata", Bytes(Replaced(report, "<ds:KeyName>", "<ds:KeyName><![CDATA[k]]>"))});
    // SignedInfo inherits the root's declarations, its own redeclared.
    seeds.push_back({"signed-declarations",
                     Bytes(Replaced(Signed("<R xmlns:a=\"http://a\" xmlns:ds=\"http://other\" xml:space=\"preserve\">"
                                           "<a:x xmlns:a=\"http://b\"/></R>"),
                                    "<ds:SignedInfo>", "<ds:SignedInfo xmlns:a=\"http://a\">"))});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    // The signed seed is made by the report signature itself, which takes the
    // XML libraries as started by the program that owns the process.
    XmlLibraries libraries;
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
