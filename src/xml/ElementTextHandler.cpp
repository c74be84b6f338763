/*
 * Gathers each open element's text in the slot of m_Texts at its depth, so that text after a child
 * goes on where the parent's left off. StartElement runs before the push, so Innermost() there is
 * still the new element's parent. At the end ElementText comes first, only if characters were
 * reported, then EndElement, then the pop.
 */
#include "xml/ElementTextHandler.h"

#include <xercesc/sax/Locator.hpp>
#include <xercesc/util/XMLString.hpp>

#include "xml/Utf8Text.h"

void ElementTextHandler::setDocumentLocator(const xercesc::Locator* const locator)
{
    m_Locator = locator;
}

uint64_t ElementTextHandler::CurrentLine() const
{
    return m_Locator ? uint64_t(m_Locator->getLineNumber()) : 0;
}

const std::string& ElementTextHandler::Below(size_t depth) const
{
    static const std::string none;
    // With two elements open, depth 1 gives index 0 and depth 2 gives the empty string, which is
    // static so that the reference outlives the call.
    return m_ElementStack.size() > depth ? m_ElementStack[m_ElementStack.size() - 1 - depth] : none;
}

void ElementTextHandler::startElement(const XMLCh* const, const XMLCh* const localname, const XMLCh* const,
                                      const xercesc::Attributes& attributes)
{
    const std::string name = Utf8(localname);
    if (m_RootElement.empty())
        m_RootElement = name;
    StartElement(name, attributes);
    m_ElementStack.push_back(name);
    if (m_Texts.size() < m_ElementStack.size())
        m_Texts.resize(m_ElementStack.size());
    OpenText& open = m_Texts[m_ElementStack.size() - 1];
    // The slot may hold the text of an earlier element at this depth, which would otherwise run
    // into this one's.
    open.m_Text.clear();
    open.m_Seen = false;
    open.m_Line = 0;
}

void ElementTextHandler::characters(const XMLCh* const chars, const XMLSize_t length)
{
    if (m_ElementStack.empty())
        return;
    OpenText& open = m_Texts[m_ElementStack.size() - 1];
    if (!open.m_Seen) {
        open.m_Seen = true;
        open.m_Line = CurrentLine();
    }
    // Cannot go below 0, since no append passes the limit: with 1048570 units held, room is 6 and
    // a piece of 10 adds 6.
    const size_t room = MAX_TEXT_LENGTH - open.m_Text.size();
    open.m_Text.append(chars, length < room ? length : room);
}

void ElementTextHandler::endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const)
{
    if (m_ElementStack.empty())
        return;
    OpenText& open = m_Texts[m_ElementStack.size() - 1];
    if (open.m_Seen) {
        // collapseWS works in place on the NUL-terminated text.
        m_Utf8.clear();
        if (!open.m_Text.empty()) {
            size_t first = 0;
            size_t length = open.m_Text.size();
            if (KeepsInnerWhiteSpace(m_ElementStack.back())) {
                // Only the layout around the text goes; what lies between
                // its first and last characters stays as written.
                const auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
                while (first < length && isSpace(open.m_Text[first]))
                    ++first;
                while (length > first && isSpace(open.m_Text[length - 1]))
                    --length;
                // Until here length is an end index: for a space, "a", a tab, "b" and a line feed,
                // first is 1 and length 4, leaving 3 units.
                length -= first;
            } else {
                xercesc::XMLString::collapseWS(&open.m_Text[0]);
                // Collapsing does not change the string's own size, so the new end is found at the
                // NUL.
                length = 0;
                while (open.m_Text[length])
                    ++length;
            }
            AppendUtf8(m_Utf8, open.m_Text.data() + first, length);
        }
        m_TextLine = open.m_Line;
        ElementText(m_Utf8);
    }
    EndElement(m_ElementStack.back());
    m_ElementStack.pop_back();
}

void ElementTextHandler::StartElement(const std::string&, const xercesc::Attributes&) {}

void ElementTextHandler::ElementText(const std::string&) {}

void ElementTextHandler::EndElement(const std::string&) {}

bool ElementTextHandler::KeepsInnerWhiteSpace(const std::string&) const
{
    return false;
}
