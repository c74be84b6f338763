#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "xml/MarkupBounds.h"

// The bounds on the markup of a report, kept on its bytes before the XML
// parser reads them (see MarkupBounds). A report the system writes has at
// most seven attributes on an element, under a hundred names, and no piece of
// markup longer than a few kilobytes; its text is not bounded here, nor the
// children of an element, which the parser of a report does not keep.
class ReportMarkupBounds : public MarkupBounds {
public:
    // A report's elements have a few attributes each, namespace declarations
    // counted: far above what the system writes, and small enough that the
    // parser's work on a start tag stays small, as does its look-up of a
    // prefix through the declarations in scope.
    static constexpr size_t MAX_ATTRIBUTES = 64;
    // A start or end tag, comment, processing instruction, CDATA section or
    // markup declaration, from its "<" to its ">".
    static constexpr uint64_t MAX_MARKUP_BYTES = uint64_t(1) << 20;
    // Distinct names of elements, each in its namespace, and attributes: a
    // report has under a hundred. The parser pools each element name it
    // meets in each namespace, at some 300 bytes a name and a walk of the
    // names pooled at each look-up.
    static constexpr size_t MAX_NAMES = 1024;

    // The encoding of the report whose first bytes are `head`; false with the
    // reason in `refusal` for one whose markup cannot be followed, and for a
    // declaration, in whatever encoding, of another version than XML 1.0 or
    // of none (one whose version lies past `head` is left to the parser).
    static bool ChooseEncoding(const unsigned char* head, size_t length, Encoding& encoding, std::string& refusal);

    explicit ReportMarkupBounds(Units units, size_t maxAttributes = MAX_ATTRIBUTES,
                                uint64_t maxMarkupBytes = MAX_MARKUP_BYTES, size_t maxNames = MAX_NAMES);
};
