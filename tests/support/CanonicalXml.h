#pragma once

// The inclusive canonical form (Canonical XML 1.0, no comments) of a document
// as the signature library computes it over a namespace-aware DOM: the form
// that a report's signature digests. With `element`, the form of the first
// element of that name alone, what it holds included: the form a signature's
// SignedInfo is signed in. The test program has the libraries started for its
// whole run.

#include <memory>
#include <stdexcept>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/canon/XSECC14n20010315.hpp>

namespace test {

inline std::string LibraryCanonicalXml(const std::string& document, const char16_t* element = nullptr)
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
        } else if (element != nullptr &&
                   parser.getDocument()->getElementsByTagName(element)->getLength() == 0) {
            failure = "the document holds no such element";
        } else {
            DOMDocument* parsed = parser.getDocument();
            std::unique_ptr<XSECC14n20010315> canonical(
                element != nullptr ? new XSECC14n20010315(parsed, parsed->getElementsByTagName(element)->item(0))
                                   : new XSECC14n20010315(parsed));
            canonical->setCommentsProcessing(false);
            canonical->setUseNamespaceStack(true);
            unsigned char buffer[4096];
            for (XMLSize_t got; (got = canonical->outputBuffer(buffer, sizeof buffer)) > 0;)
                out.append(reinterpret_cast<const char*>(buffer), got);
        }
    }
    if (!failure.empty())
        throw std::runtime_error(failure);
    return out;
}

}  // namespace test
