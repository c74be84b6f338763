#pragma once

// A timed-text document parsed into the model the way the subtitle document
// handler builds it (timed elements, styles and regions at their start tags,
// text of paragraphs and spans, styles flattened at the end of the styling
// section), then resolved the way the document validation does it: region
// styles, the root extent, regions, computed styles and percolation into
// events. It stands in for the handler where tests and the fuzz target need
// the whole model from a document; the handler's own checks are not here.
//
// The parser runs hardened: no external DTD, no external entities, a bound on
// entity expansion, no network.

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.h"
#include "subtitles/ElementMap.h"
#include "subtitles/Event.h"
#include "subtitles/RegionElement.h"
#include "subtitles/StyleElement.h"
#include "subtitles/SubTime.h"
#include "subtitles/TimedElement.h"
#include "subtitles/TimedTextXml.h"
#include "subtitles/URI.h"

namespace test {

// Keeps the XML library started for as long as it lives; starts and stops nest.
class XercesScope {
public:
    XercesScope() { xercesc::XMLPlatformUtils::Initialize(); }
    ~XercesScope() { xercesc::XMLPlatformUtils::Terminate(); }
    XercesScope(const XercesScope&) = delete;
    XercesScope& operator=(const XercesScope&) = delete;
};

// A parser position fixed by the test.
class FixedLocator : public xercesc::Locator {
public:
    FixedLocator(const std::u16string& systemId, XMLFileLoc line, XMLFileLoc column = 1)
        : m_SystemId(systemId), m_Line(line), m_Column(column)
    {
    }
    const XMLCh* getPublicId() const override { return nullptr; }
    const XMLCh* getSystemId() const override { return m_SystemId.c_str(); }
    XMLFileLoc getLineNumber() const override { return m_Line; }
    XMLFileLoc getColumnNumber() const override { return m_Column; }

private:
    std::u16string m_SystemId;
    XMLFileLoc m_Line;
    XMLFileLoc m_Column;
};

// The SMPTE-TT and styling namespace declarations that test documents use.
inline std::string TimedTextNamespaces()
{
    return "xmlns=\"" + URI::TT() + "\" xmlns:tts=\"" + URI::TTS() + "\" xmlns:ttp=\"" + URI::TTP() +
           "\" xmlns:smpte=\"" + URI::SMPTE() + "\"";
}

// A whole document: the head's styling and layout, then the body.
inline std::string TimedTextDocumentText(const std::string& styling, const std::string& layout,
                                         const std::string& body)
{
    return "<tt " + TimedTextNamespaces() + ">\n<head>\n<styling>" + styling + "</styling>\n<layout>" + layout +
           "</layout>\n</head>\n" + body + "\n</tt>\n";
}

class TimedTextDocument : public xercesc::DefaultHandler {
public:
    explicit TimedTextDocument(std::vector<ImageInfo*> images = {}) : m_Images(std::move(images)) {}

    ~TimedTextDocument() override
    {
        for (Event* event : m_Events)
            delete event;
        delete m_RootRegion;
        delete m_Root;
    }

    // False when the parser stopped at an error; the model holds what came
    // before it.
    bool Parse(const std::string& text, const char* systemId = "document.ttml")
    {
        // The limits outlive the reader that points at them.
        xercesc::SecurityManager limits;
        limits.setEntityExpansionLimit(1000);
        std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
        reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, true);
        reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(xercesc::XMLUni::fgXercesSchema, false);
        reader->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
        reader->setProperty(xercesc::XMLUni::fgXercesSecurityManager, &limits);
        reader->setContentHandler(this);
        reader->setErrorHandler(this);
        const std::u16string id(systemId, systemId + std::char_traits<char>::length(systemId));
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                          reinterpret_cast<const XMLCh*>(id.c_str()));
        m_ParseFailed = false;
        try {
            reader->parse(source);
        } catch (const xercesc::XMLException&) {
            m_ParseFailed = true;
        } catch (const xercesc::SAXException&) {
            m_ParseFailed = true;
        } catch (const xercesc::OutOfMemoryException&) {
            m_ParseFailed = true;
        }
        m_Locator = nullptr;
        return !m_ParseFailed;
    }

    // The model's steps after the parse, on a root container of this size.
    void Resolve(uint32_t rootWidth, uint32_t rootHeight, bool checkBeginOrder = true)
    {
        for (const auto& entry : m_Regions)
            entry.second->ResolveStyle(m_Styles, m_Errors, rootWidth, rootHeight);
        if (!m_RootRegion || !m_Root)
            return;
        m_RootRegion->ParseExtentPx(m_Errors, rootWidth, rootHeight);
        m_Root->ResolveRegions(m_Regions, m_Errors);
        m_Root->ComputeStyles(rootWidth, rootHeight, m_Errors);
        m_End = m_Root->Percolate(m_Events, m_Errors);
        if (checkBeginOrder)
            m_Root->CheckResolvedBeginOrder(m_Errors);
    }

    // The first timed element with this xml:id, in document order.
    TimedElement* Timed(const std::string& id) const
    {
        for (TimedElement* element = m_Root; element; element = element->m_NextElement) {
            if (element->m_Id == id)
                return element;
        }
        return nullptr;
    }

    void setDocumentLocator(const xercesc::Locator* const locator) override
    {
        m_Locator = locator;
        if (!m_Root) {
            m_Root = new TimedElement("root", locator);
            m_Stack.push_back(m_Root);
            m_Last = m_Root;
        }
    }

    void startElement(const XMLCh* const /*uri*/, const XMLCh* const localName, const XMLCh* const /*qName*/,
                      const xercesc::Attributes& attributes) override
    {
        if (m_Stack.empty())
            return;
        const std::string name = TimedTextXml::Utf8(localName);
        if (name == "br") {
            const XMLCh lineFeed[] = {10, 0};
            m_Stack.back()->AddChars(lineFeed);
        } else if (name == "body" || name == "div" || name == "p" || name == "span" || name == "set") {
            TimedElement* element = new TimedElement(name, m_Locator, attributes, m_Images, m_Styles, m_Errors);
            m_Stack.back()->AddChild(element);
            m_Last->SetNextElement(element);
            m_Last = element;
            m_Stack.push_back(element);
            const auto time = [&](const char* attribute, void (TimedElement::*set)(const SubTime&)) {
                std::string value;
                if (TimedTextXml::Find(attributes, URI::NONE(), attribute, value)) {
                    SubTime parsed;
                    parsed.Parse(value);
                    (element->*set)(parsed);
                }
            };
            time("begin", &TimedElement::SetBegin);
            time("end", &TimedElement::SetEnd);
            time("dur", &TimedElement::SetDur);
            std::string container;
            if (TimedTextXml::Find(attributes, URI::NONE(), "timeContainer", container) && container == "seq")
                element->SetSequential();
        } else if (name == "style") {
            m_StyleContainer->AddElement(new StyleElement(m_Locator, attributes));
        } else if (name == "region") {
            RegionElement* region = new RegionElement(m_Locator, attributes);
            m_Regions.AddElement(region);
            m_StyleContainer = region;
        } else if (name == "tt" && !m_RootRegion) {
            m_RootRegion = new RegionElement(m_Locator, attributes);
        }
    }

    void characters(const XMLCh* const chars, const XMLSize_t length) override
    {
        if (m_Stack.empty())
            return;
        TimedElement* top = m_Stack.back();
        if (top->m_Name != "p" && top->m_Name != "span")
            return;
        XMLSize_t skipped = 0;
        while (skipped < length && (chars[skipped] == 9 || chars[skipped] == 10))
            ++skipped;
        top->AddChars(chars + skipped, length - skipped);
        top->AddText(uint32_t(length));
    }

    void endElement(const XMLCh* const /*uri*/, const XMLCh* const localName, const XMLCh* const /*qName*/) override
    {
        const std::string name = TimedTextXml::Utf8(localName);
        // The root stays, whatever the document's elements are called.
        if (m_Stack.size() > 1 && m_Stack.back()->m_Name == name)
            m_Stack.pop_back();
        if (name == "region") {
            m_StyleContainer = &m_Styles;
        } else if (name == "styling") {
            for (const auto& entry : m_Styles)
                entry.second->Flatten(m_Styles, m_Errors);
        }
    }

    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException&) override {}
    void fatalError(const xercesc::SAXParseException&) override { m_ParseFailed = true; }

    std::vector<ImageInfo*> m_Images;
    ElementMap<StyleElement> m_Styles;
    ElementMap<RegionElement> m_Regions;
    RegionElement* m_RootRegion = nullptr;
    TimedElement* m_Root = nullptr;
    std::vector<Event*> m_Events;
    std::vector<Error> m_Errors;
    SubTime m_End;
    bool m_ParseFailed = false;

private:
    const xercesc::Locator* m_Locator = nullptr;
    std::vector<TimedElement*> m_Stack;
    TimedElement* m_Last = nullptr;
    ElementContainer<StyleElement>* m_StyleContainer = &m_Styles;
};

}  // namespace test
