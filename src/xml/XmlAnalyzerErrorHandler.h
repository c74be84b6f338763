#pragma once

#include <xercesc/sax/ErrorHandler.hpp>

#include <cstddef>
#include <vector>

#include "core/Error.h"

XERCES_CPP_NAMESPACE_BEGIN
class SAXParseException;
XERCES_CPP_NAMESPACE_END

// Writes the text of one parser diagnostic into a buffer of 2048 bytes: file,
// line, column and message, cut (on a whole character) to what the buffer
// holds. The text is a finding's detail as it stands, never a format.
void FormatErrorMessage(char* buffer, const xercesc::SAXParseException& exception);

// The one error handler of every XML analyzer's parser: each diagnostic
// becomes an 'XML ' 2 finding (a warning or an error) whose offset is the
// diagnostic's line. The content handlers of the document append their own
// findings to the same list.
class XmlAnalyzerErrorHandler : public xercesc::ErrorHandler {
public:
    XmlAnalyzerErrorHandler() = default;
    ~XmlAnalyzerErrorHandler() override = default;

    void warning(const xercesc::SAXParseException& exception) override;
    void error(const xercesc::SAXParseException& exception) override;
    void fatalError(const xercesc::SAXParseException& exception) override;
    // Called by the parser as each parse begins: the count of its
    // diagnostics starts again. The list keeps what the call holds so far
    // (the diagnostics of the schemas loaded for it).
    void resetErrors() override;
    virtual bool HasErrors() const { return !m_Errors.empty(); }
    virtual std::vector<Error>& Errors() { return m_Errors; }

    // Starts one validation call: the list and the fatal error are the
    // call's own from here on, whichever way it ends (a call that stops
    // before its parse, for a schema that cannot be loaded, too). The caller
    // took the previous call's findings already.
    void BeginCall();
    // After a parse: one finding for the diagnostics that were counted but not
    // listed, when there were any.
    void NoteUnlistedDiagnostics();
    // A failure that ended a parse outside the parser's own reporting (an
    // exception thrown through it): an 'XML ' 2 error, and the parse counts as
    // fatally failed.
    void ParseAborted(const char* message);
    // The parser was told that the document ends where a bound stopped it:
    // what it says from now until its next parse is of that end, and is not
    // listed. The parse counts as fatally failed.
    void Silence();

    std::vector<Error> m_Errors;
    bool m_FatalError = false;

    // A document that breaks its schema everywhere yields a diagnostic per
    // element; past this many in one parse they are only counted, so that
    // memory and the report stay bounded by something other than the input.
    static constexpr size_t MAX_DIAGNOSTICS_PER_PARSE = 10000;

private:
    void Add(Severity severity, const xercesc::SAXParseException& exception);

    size_t m_Diagnostics = 0;
    size_t m_Unlisted = 0;
    bool m_Silenced = false;
};
