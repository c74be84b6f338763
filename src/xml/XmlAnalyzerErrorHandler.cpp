/*
 * Turns the parser's callbacks into findings. warning() and error() go straight to Add(),
 * fatalError() also marks the call as failed, and ParseAborted() and Silence() set that same flag
 * without a diagnostic. A call runs BeginCall(), then its parses, each opened by resetErrors();
 * NoteUnlistedDiagnostics() has to come before another reset clears its counter.
 */
#include "xml/XmlAnalyzerErrorHandler.h"

#include <xercesc/sax/SAXParseException.hpp>

#include <cstdio>
#include <string>

#include "core/Utilities.h"
#include "xml/Utf8Text.h"

namespace {

const uint32_t XML_SOURCE = fourCC('X', 'M', 'L', ' ');
const size_t MESSAGE_BUFFER = 2048;

}  // namespace

void FormatErrorMessage(char* buffer, const xercesc::SAXParseException& exception)
{
    const std::string file = Utf8(exception.getSystemId());
    const std::string message = Utf8(exception.getMessage());
    const int length = std::snprintf(buffer, MESSAGE_BUFFER, "XML validation error:\n  File: %s\n  Line %llu, column: %llu:\n  Message: %s\n",
                                     file.c_str(), static_cast<unsigned long long>(exception.getLineNumber()),
                                     static_cast<unsigned long long>(exception.getColumnNumber()), message.c_str());
    // An output error gives an empty text, so the finding is still listed, only without details.
    if (length < 0) {
        buffer[0] = '\0';
        return;
    }
    // A cut text ends on a whole UTF-8 character.
    if (size_t(length) >= MESSAGE_BUFFER) {
        size_t end = MESSAGE_BUFFER - 1;
        while (end > 0 && (static_cast<unsigned char>(buffer[end]) & 0xC0) == 0x80)
            --end;
        buffer[end] = '\0';
    }
}

void XmlAnalyzerErrorHandler::Add(Severity severity, const xercesc::SAXParseException& exception)
{
    if (m_Silenced)
        return;
    // The count rises before the test, so the 10,000th diagnostic is still listed and the 10,001st
    // is only counted. With 10,003 in one parse, m_Unlisted ends at 3.
    if (++m_Diagnostics > MAX_DIAGNOSTICS_PER_PARSE) {
        ++m_Unlisted;
        return;
    }
    char buffer[MESSAGE_BUFFER];
    FormatErrorMessage(buffer, exception);
    m_Errors.push_back(Error(XML_SOURCE, 2, severity, exception.getLineNumber(), "%s", buffer));
}

void XmlAnalyzerErrorHandler::warning(const xercesc::SAXParseException& exception)
{
    Add(SEVERITY_WARNING, exception);
}

void XmlAnalyzerErrorHandler::error(const xercesc::SAXParseException& exception)
{
    Add(SEVERITY_ERROR, exception);
}

void XmlAnalyzerErrorHandler::fatalError(const xercesc::SAXParseException& exception)
{
    error(exception);
    // Set even when Add() dropped the diagnostic as silenced or over the limit.
    m_FatalError = true;
}

// Leaves m_FatalError alone, so a fatal failure in an earlier parse of the same call still counts.
void XmlAnalyzerErrorHandler::resetErrors()
{
    m_Diagnostics = 0;
    m_Unlisted = 0;
    m_Silenced = false;
}

void XmlAnalyzerErrorHandler::BeginCall()
{
    m_Errors.clear();
    m_FatalError = false;
    m_Diagnostics = 0;
    m_Unlisted = 0;
    m_Silenced = false;
}

void XmlAnalyzerErrorHandler::NoteUnlistedDiagnostics()
{
    if (m_Unlisted == 0)
        return;
    m_Errors.push_back(Error(XML_SOURCE, 2, SEVERITY_ERROR, 0,
                             "%llu further XML validation errors of this document are not listed",
                             static_cast<unsigned long long>(m_Unlisted)));
    // Zeroed so that a repeated call adds no second finding.
    m_Unlisted = 0;
}

void XmlAnalyzerErrorHandler::ParseAborted(const char* message)
{
    m_Errors.push_back(Error(XML_SOURCE, 2, SEVERITY_ERROR, 0, "XML validation error:\n  Message: %s\n", message));
    m_FatalError = true;
}

void XmlAnalyzerErrorHandler::Silence()
{
    m_Silenced = true;
    m_FatalError = true;
}
