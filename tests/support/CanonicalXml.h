#pragma once

// The inclusive canonical form (Canonical XML 1.0, no comments) of a document
// as the signature library computes it over a namespace-aware DOM: the form
// that checking a report's signature digests. The test program has the
// libraries started for its whole run.

#include <stdexcept>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/canon/XSECC14n20010315.hpp>

namespace test {

inline std::string LibraryCanonicalXml(const std::string& document)
{
    using namespace XERCES_CPP_NAMESPACE;
    std::string out;
    std::string failure;
    {
        XercesDOMParser parser;
        parser.setDoNamespaces(true);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(document.data()), document.size(), "document");
        parser.parse(source);
        if (parser.getErrorCount() != 0 || parser.getDocument() == nullptr) {
            failure = "the document does not parse";
        } else {
            XSECC14n20010315 canonical(parser.getDocument());
            canonical.setCommentsProcessing(false);
            canonical.setUseNamespaceStack(true);
            unsigned char buffer[4096];
            for (XMLSize_t got; (got = canonical.outputBuffer(buffer, sizeof buffer)) > 0;)
                out.append(reinterpret_cast<const char*>(buffer), got);
        }
    }
    if (!failure.empty())
        throw std::runtime_error(failure);
    return out;
}

}  // namespace test
