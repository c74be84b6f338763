#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bounds on the markup of a report, kept on its bytes before the XML
// parser reads them. The parser holds each start tag whole (every attribute,
// each value whole), and so each comment, processing instruction and CDATA
// section, before it hands any of it over, and its work on one start tag grows
// with the square of its attributes: a root of 120,000 namespaced attributes
// took minutes, one attribute value of 60 MB over 600 MB. A report the system
// writes has at most seven attributes on an element and no piece of markup
// longer than a few kilobytes. So the markup is followed here as the bytes
// stream by, and they go on to the parser only up to the first piece that
// passes a bound: the parser finds the report ending there, holding no more
// than one bounded piece.
//
// The bytes are followed as units of one character each, in which every
// character of markup is the ASCII character's code: single bytes in UTF-8,
// US-ASCII, ISO-8859 and windows-125x, and 16-bit units in UTF-16. Other
// encodings could write markup in ways these bytes do not show, so a report in
// them is refused, and the parser reads a report in the encoding chosen here,
// whatever its declaration says.
class ReportMarkupBounds {
public:
    // A report's elements have a few attributes each, namespace declarations
    // counted: far above what the system writes, and small enough that the
    // parser's work on a start tag stays small, as does its look-up of a
    // prefix through the declarations in scope.
    static constexpr size_t MAX_ATTRIBUTES = 64;
    // A start or end tag, comment, processing instruction, CDATA section or
    // markup declaration, from its "<" to its ">".
    static constexpr uint64_t MAX_MARKUP_BYTES = uint64_t(1) << 20;

    enum class Units { BYTES, UTF16_LE, UTF16_BE };

    // What a report is read in: the units followed, and the name of the
    // encoding the parser is told to read it in.
    struct Encoding {
        Units m_Units = Units::BYTES;
        std::string m_Name;
    };

    // The encoding of the report whose first bytes are `head`, from its byte
    // order mark, the first bytes of its XML declaration in UTF-16 or its
    // declaration's encoding (UTF-8 where none is given). False with the
    // reason in `refusal` for an encoding the bytes cannot be followed in,
    // and for a declaration, in whatever encoding, of another version than
    // XML 1.0 or of none (one whose version lies past `head` is left to the
    // parser).
    static bool ChooseEncoding(const unsigned char* head, size_t length, Encoding& encoding, std::string& refusal);

    explicit ReportMarkupBounds(Units units, size_t maxAttributes = MAX_ATTRIBUTES,
                                uint64_t maxMarkupBytes = MAX_MARKUP_BYTES);

    // Starts again at the first byte of the report.
    void Restart();

    // Follows the next `length` bytes of the report and says how many of them
    // go on to the parser: all of them, or those before the unit that passes
    // a bound. Once a bound is passed, nothing more goes on, and a call for
    // more notes that the parser was told the report ends there.
    size_t Pass(const unsigned char* bytes, size_t length);

    // Whether a bound was passed.
    bool Refused() const { return m_Refused; }
    // Whether the parser was stopped at a passed bound: it was told that the
    // report ends there, and Refusal() says why.
    bool Stopped() const { return m_Stopped; }
    const std::string& Refusal() const { return m_Refusal; }
    // The bytes that went on to the parser.
    uint64_t BytesPassed() const { return m_BytesPassed; }

private:
    enum class State {
        TEXT,
        OPENED,  // after "<"
        START_TAG,
        END_TAG,
        PROCESSING_INSTRUCTION,
        OPENED_DECLARATION,  // after "<!", until it is known what follows
        COMMENT,
        CDATA,
        DECLARATION,
    };

    // Takes one character; false when it passes a bound.
    bool Step(uint32_t c);
    // A character of a tag or declaration outside a value: a quote opens or
    // closes a value, ">" ends it.
    void Quoted(uint32_t c);
    static const char* Piece(State state);
    bool Refuse(std::string reason);
    bool RefuseLonger(State piece);
    // Where in `bytes`, from `at`, the next byte is that Step must see: one
    // that can begin a piece of markup or a value, or end one.
    size_t NextToStep(const unsigned char* bytes, size_t at, size_t length) const;
    // Takes `count` bytes that Step need not see, as part of the piece of
    // markup being read; false with the bytes that fit in `passed` when they
    // make it pass its bound.
    bool Skip(const unsigned char* bytes, size_t count, size_t& passed);
    size_t PassBytes(const unsigned char* bytes, size_t length);
    size_t PassUnits(const unsigned char* bytes, size_t length);

    Units m_Units;
    size_t m_MaxAttributes;
    uint64_t m_MaxMarkupBytes;
    State m_State = State::TEXT;
    uint64_t m_MarkupBytes = 0;  // of the piece of markup being read
    size_t m_Attributes = 0;     // of the start tag being read
    uint32_t m_Quote = 0;        // the quote of the value being read, or 0
    const char* m_Opening = nullptr;  // what "<!" is matched against
    size_t m_Matched = 0;        // of m_Opening
    size_t m_Run = 0;            // closing characters just read ("?", "-", "]")
    unsigned char m_Partial = 0;  // the first byte of a 16-bit unit
    bool m_HasPartial = false;
    bool m_Refused = false;
    bool m_Stopped = false;
    std::string m_Refusal;
    uint64_t m_BytesPassed = 0;
};
