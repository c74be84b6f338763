#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>
#include <string>

#include "core/Error.h"
#include "core/Utilities.h"

XERCES_CPP_NAMESPACE_BEGIN
class Locator;
XERCES_CPP_NAMESPACE_END

class Element;

// The source of every finding about a place in a timed-text document.
constexpr uint32_t SUBT = fourCC('S', 'U', 'B', 'T');

// The most bytes one timed-text document may hold, in a track sample or on
// its own.
constexpr uint64_t MAX_DOCUMENT_SIZE = 512000;

// The finding of a document at `path` of `size` bytes, more than
// MAX_DOCUMENT_SIZE (SUBT 42). Such a document is not verified further:
// parsing it costs time and memory in proportion to its size, to no verdict
// but the one its size gives.
Error DocumentTooLarge(const std::string& path, uint64_t size);

// The detail text of a finding about a place in a timed-text document:
//   Subtitle validation error:
//     File: <document>
//     Line: <n>:
//     Message: <message>        (left out when the message is empty)
// Every '%' of the text is doubled, so that the text can itself serve as a
// format without arguments and read back exactly as built.
class SubtitleError {
public:
    // File and line from the parser's locator at the current event.
    SubtitleError(const xercesc::Locator* locator, const char* format, ...) __attribute__((format(printf, 3, 4)));
    explicit SubtitleError(const xercesc::Locator* locator);
    // File and line recorded by the element.
    SubtitleError(const Element& element, const char* format, ...) __attribute__((format(printf, 3, 4)));
    explicit SubtitleError(const Element& element);

    void Format(const std::string& file, uint32_t line, const std::string& message);

    const char* c_str() const { return m_Text.c_str(); }

    // The finding: source SUBT, the catalogue row `id`, this text as detail.
    Error ToError(unsigned id, Severity severity, uint64_t offset) const;

    std::string m_Text;
};
