#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "xml/DistinctNames.h"
#include "xml/ElementPool.h"

// Bounds on the markup of an XML document, kept on its bytes before the XML
// parser reads them. The parser holds each start tag whole (every attribute,
// each value whole), and so each comment, processing instruction and CDATA
// section, and an element's text up to its next tag, before it hands any of
// it over; its work on one start tag grows with the square of its
// attributes, and its look-up of each prefix walks every namespace
// declaration in force. A root of 120,000 namespaced attributes took
// minutes, one attribute value of 60 MB over 600 MB. So the markup is
// followed here as the bytes stream by, and they go on to the parser only up
// to the first piece that passes a bound: the parser finds the document
// ending there, holding no more than one bounded piece.
//
// The parser also keeps the name of every element that no schema declares,
// and of every prefix, for the rest of the document, in pools whose look-up
// walks a chain that grows with the names pooled: a document of a million
// distinct element names took minutes. And it keeps each child of an element
// until the element's end, for the check of its content, in room it keeps at
// that level of nesting for the elements after it: 16 million children of
// one element took 200 MiB. So the distinct names and the children held are
// counted too.
//
// The pool of elements keeps a few chains, whatever it holds (see
// ElementPool), and puts each element at the head of its chain: a look-up of
// the element met first walks every element of its chain met after it.
// Local names can be chosen to fall in one chain, and one local name can be
// pooled in as many namespaces as a document declares, so the pool is
// followed too: the distinct local names of each chain, by the parser's own
// hash of their characters, and the elements that the look-ups of the
// elements met again walk. A vocabulary in several namespaces adds to every
// chain alike and stops neither: only an order of names built to make the
// look-ups walk long chains does.
//
// The bytes are followed as units of one character each, in which every
// character of markup is the ASCII character's code: single bytes in UTF-8
// and in the single-byte encodings that extend ASCII (US-ASCII, ISO-8859,
// windows-125x and the like, by any name the parser knows them by; see
// EncodingProbe), and 16-bit units in UTF-16. Other encodings could write
// markup in ways these bytes do not show, so a document in them is refused,
// and the parser reads a document in the encoding chosen here, whatever its
// declaration says.
//
// What the bytes do not show (markup in the replacement text of an entity
// that a document type declaration defines, attributes it gives by default)
// is not followed: a reader that takes such declarations is not bounded by
// these bounds alone.
class MarkupBounds {
public:
    enum class Units { BYTES, UTF16_LE, UTF16_BE };

    // What a document is read in: the units followed, and the name of the
    // encoding the parser is told to read it in.
    struct Encoding {
        Units m_Units = Units::BYTES;
        std::string m_Name;
        // Whether bytes are UTF-8, rather than an encoding of one character
        // a byte.
        bool m_Utf8 = false;
        // In an encoding of one character a byte, the character the
        // parser's converter makes of each byte from 0x80 on (see
        // EncodingProbe); none: each byte's own code, as in ISO-8859-1.
        const char32_t* m_HighBytes = nullptr;
    };

    struct Limits {
        // Attributes of one element, namespace declarations counted.
        size_t m_Attributes = 0;
        // A start or end tag, comment, processing instruction, CDATA section
        // or markup declaration, from its "<" to its ">".
        uint64_t m_MarkupBytes = 0;
        // Namespace declarations in force at once: those of an element and
        // of the elements it is in. 0: not counted.
        size_t m_Declarations = 0;
        // The text between two tags, CDATA sections included. 0: any.
        uint64_t m_TextBytes = 0;
        // Whether a document type declaration may hold declarations of its
        // own (an internal subset).
        bool m_InternalSubset = true;
        // Distinct names of elements and attributes (namespace declarations
        // among them): an attribute's as it is written, an element's local
        // name (after the prefix) in the namespace its prefix is bound to
        // there, as the parser pools it. 0: not counted.
        size_t m_Names = 0;
        // Distinct local names of elements that fall in one chain of the
        // parser's pool of elements, and the elements of their chains that
        // the look-ups of the elements met again walk, each on average over
        // the elements met (all of its chain, though a look-up stops at its
        // own). 0: not counted; counted only where m_Names is, the walk only
        // where the chains are.
        size_t m_ChainedNames = 0;
        size_t m_ChainWalk = 0;
        // Children of elements held at once: at each level of nesting, those
        // of the element there that has had the most, added over the levels
        // (the first MAX_LEVELS; the parser is stopped far above). 0: not
        // counted.
        uint64_t m_Children = 0;
    };
    static constexpr size_t MAX_LEVELS = 64;

    // The bound a document passed.
    enum class Bound {
        NONE,
        ATTRIBUTES,
        DECLARATIONS,
        MARKUP,
        TEXT,
        INTERNAL_SUBSET,
        NAMES,
        CHAINED_NAMES,
        CHAIN_WALK,
        CHILDREN
    };

    // What the XML declaration at the start of a document gives.
    struct Declaration {
        bool m_Present = false;
        std::string m_Version;
        std::string m_Encoding;
        // Whether it was read to its "?>", or to what is no pseudo-attribute.
        bool m_Ended = false;
    };

    // The encoding of the document whose first bytes are `head`, from its
    // byte order mark, the first bytes of its XML declaration in UTF-16 or
    // its declaration's encoding (UTF-8 where none is given). False with the
    // reason in `refusal` for an encoding the bytes cannot be followed in;
    // `noun` names the document there ("report").
    static bool ChooseEncoding(const unsigned char* head, size_t length, const std::string& noun, Encoding& encoding,
                               std::string& refusal);
    // The same, with the declaration in `declaration` as far as `head` holds
    // it, read in the units chosen (in UTF-16 up to its first character past
    // ASCII); none where the first bytes are of UCS-4 or EBCDIC.
    static bool ChooseEncoding(const unsigned char* head, size_t length, const std::string& noun, Encoding& encoding,
                               Declaration& declaration, std::string& refusal);

    // `noun` names the document in the refusals ("the report has ...").
    // Names written in bytes are of UTF-8 where `encoding` says so, and
    // otherwise of one character a byte (m_HighBytes).
    MarkupBounds(Units units, const Limits& limits, const std::string& noun);
    MarkupBounds(const Encoding& encoding, const Limits& limits, const std::string& noun);

    // Starts again at the first byte of the document.
    void Restart();

    // Follows the next `length` bytes of the document and says how many of
    // them go on to the parser: all of them, or those before the unit that
    // passes a bound. Once a bound is passed, nothing more goes on, and a
    // call for more notes that the parser was told the document ends there.
    size_t Pass(const unsigned char* bytes, size_t length);

    // Whether a bound was passed, and which.
    bool Refused() const { return m_Scan.m_Bound != Bound::NONE; }
    Bound Passed() const { return m_Scan.m_Bound; }
    // Whether the parser was stopped at a passed bound: it was told that the
    // document ends there, and Refusal() says why.
    bool Stopped() const { return m_Scan.m_Stopped; }
    const std::string& Refusal() const { return m_Scan.m_Refusal; }
    // The distinct names counted so far.
    size_t NamesCounted() const { return m_Scan.m_Names.Count() + m_Scan.m_Pool.Elements(); }
    // Where the chains are followed, the elements that the look-ups of the
    // elements met again walked, and the elements met.
    uint64_t ElementsWalked() const { return m_Scan.m_Walked; }
    uint64_t ElementsMet() const { return m_Scan.m_ElementsMet; }
    // Where the chains are followed, the elements are pooled in `pooled` as
    // well as in the document's own: a parser keeps its pool from one
    // document to the next.
    void PoolInto(ElementPool* pooled) { m_Pooled = pooled; }
    // The bytes that went on to the parser: where a passed bound stopped it.
    uint64_t BytesPassed() const { return m_Scan.m_BytesPassed; }
    // The line of the first byte that did not go on (1 for the first line):
    // line feeds are counted.
    uint64_t Line() const { return m_Scan.m_LineFeeds + 1; }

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

    // A namespace declaration in force: the name it is written with
    // ("xmlns" or "xmlns:" and the prefix) and the hash of its value, 0 for
    // an empty one.
    struct Binding {
        DistinctNames::Name::Id m_Declared;
        uint64_t m_Space;
    };

    // An open element that declares namespaces.
    struct Declaring {
        uint64_t m_Depth;
        size_t m_Declarations;
    };

    // A level of nesting: the children of the element open there, and the
    // most children an element there has had.
    struct Level {
        uint64_t m_Children = 0;
        uint64_t m_Most = 0;
    };

    // What is followed, from the first byte of the document.
    struct Scan {
        State m_State = State::TEXT;
        uint64_t m_MarkupBytes = 0;  // of the piece of markup being read
        uint64_t m_TextBytes = 0;    // since the last tag
        size_t m_Attributes = 0;     // of the start tag being read
        uint32_t m_Quote = 0;        // the quote of the value being read, or 0
        const char* m_Opening = nullptr;  // what "<!" is matched against
        size_t m_Matched = 0;        // of m_Opening
        size_t m_Run = 0;            // closing characters just read ("?", "-", "]")
        unsigned char m_Partial = 0;  // the first byte of a 16-bit unit
        bool m_HasPartial = false;
        // The name being read in a start tag: its first characters, its
        // length, and whether a space or "=" ended it.
        char m_Name[6] = {};
        size_t m_NameLength = 0;
        bool m_NameEnded = true;
        // Whether the name being read began with the byte before those that
        // TakeNames is given next, in the same bytes.
        bool m_NameFromByteBefore = false;
        uint32_t m_Last = 0;          // the last character of the tag outside values
        size_t m_TagDeclarations = 0;  // of the start tag being read
        uint64_t m_Depth = 0;         // elements open
        size_t m_InForce = 0;         // namespace declarations of the open elements
        std::vector<Declaring> m_Declaring;  // at most m_Declarations of them
        // The names of attributes, as written, and the name being read in a
        // start tag while m_NameEnded is false (the element's too, whose
        // declaration it may seem); the elements are counted in m_Pool.
        DistinctNames m_Names;
        // Where names are counted: the element's name as the parser pools
        // it, pooled at the end of its start tag, where its namespace is
        // known: its prefix as a declaration binding it names it ("xmlns:"
        // and the prefix), and its local name, all of it until a ":" comes
        // and what follows after; the declarations in force, those of the
        // start tag being read among them, and the value of one being read.
        bool m_ElementName = false;   // the element's name is being read
        bool m_Prefixed = false;      // a ":" was read in it
        DistinctNames::Name m_Prefix;
        DistinctNames::Name m_Local;
        // Where the names of a chain are counted, the parser's hash of the
        // local name's characters so far, in UTF-16 units, and of a
        // character of UTF-8 being read, its bits and the bytes it wants.
        uint64_t m_LocalHash = 0;
        uint32_t m_Character = 0;
        unsigned m_Wanted = 0;
        ElementPool m_Pool;
        uint64_t m_Walked = 0;
        uint64_t m_ElementsMet = 0;
        std::vector<Binding> m_Bindings;
        // The prefix resolved last, and its namespace, while no declaration
        // has come or gone since: elements of one prefix follow each other.
        bool m_Resolved = false;
        Binding m_Resolution;
        bool m_DeclarationValue = false;
        DistinctNames::Name m_Value;
        Level m_Levels[MAX_LEVELS];   // from the document's own
        uint64_t m_ChildrenHeld = 0;  // the most of each level, added
        Bound m_Bound = Bound::NONE;
        bool m_Stopped = false;
        std::string m_Refusal;
        uint64_t m_BytesPassed = 0;
        uint64_t m_LineFeeds = 0;     // in the bytes passed
    };

    // Takes one character; false when it passes a bound.
    bool Step(uint32_t c);
    bool StepStartTag(uint32_t c);
    // A name begins in a start tag with the character `c`, takes one more,
    // or ends: false when it is one distinct name more than the bound.
    void BeginName(uint32_t c);
    void AddToName(uint32_t c);
    // A start tag begins, whose element's name is read next: the bytes of it
    // before a ":" are its prefix, those after it its local name.
    void BeginElement();
    void BeginLocalName();
    // The next character, or bytes, of the element's name.
    void ElementUnit(uint32_t c);
    void ElementBytes(const unsigned char* bytes, size_t count);
    // The next UTF-16 unit, character or byte of the local name, in its hash.
    void HashUnit(uint32_t unit);
    void HashCharacter(uint32_t c);
    void HashByte(unsigned char byte);
    // The bytes of character `c` as names and values are given them: the
    // unit's own in bytes, its 16 bits from the lowest in UTF-16.
    size_t UnitBytes(uint32_t c, unsigned char (&unit)[2]) const;
    void AddAscii(DistinctNames::Name& name, const char* text) const;
    // The element's local name in the namespace its prefix is bound to, at
    // the end of its start tag, pooled or looked up: false when it passes
    // the bound on names, on its chain's local names or on the walk.
    bool CountElement();
    // The element's name begins with `c`, the character after its "<".
    void StartName(uint32_t c);
    bool EndName();
    // Counts the name whose bytes are all given.
    bool CountName();
    // The next `count` bytes of the name read in a start tag, all of them
    // where `whole`; the same, and the name ends there.
    void GiveName(const unsigned char* bytes, size_t count, bool whole);
    bool NameEnds(const unsigned char* bytes, size_t count, bool whole);
    // The ">" of a start tag, of an end tag: false when the element is one
    // child more than the bound.
    bool EndStartTag();
    // One child more at a level than any element there had: false past the
    // bound.
    bool HoldChild();
    void EndEndTag();
    bool Nesting() const
    {
        return m_Limits.m_Declarations != 0 || m_Limits.m_Children != 0 || m_Limits.m_Names != 0;
    }
    // A character of a declaration outside a value: a quote opens or closes
    // a value, ">" ends it.
    void Quoted(uint32_t c);
    bool NameIsDeclaration() const;
    static const char* Piece(State state);
    bool Refuse(Bound bound, std::string reason);
    bool RefuseLonger(State piece);
    bool RefuseText();
    bool RefuseNames();
    bool RefuseChainedNames();
    bool RefuseChainWalk();
    bool RefuseChildren();
    // Where in `bytes`, from `at`, the next byte is that Step must see: one
    // that can begin a piece of markup or a value, or end one.
    size_t NextToStep(const unsigned char* bytes, size_t at, size_t length) const;
    // Takes `count` bytes that Step need not see, as part of the piece of
    // markup or text being read; false with the bytes that fit in `passed`
    // when they make it pass its bound.
    bool Skip(const unsigned char* bytes, size_t count, size_t& passed);
    // In a start tag outside its values, takes the names, white space and
    // "=" from `at` as Step would, and says where the next byte is that Step
    // must see.
    size_t TakeNames(const unsigned char* bytes, size_t at, size_t length);
    size_t PassBytes(const unsigned char* bytes, size_t length);
    size_t PassUnits(const unsigned char* bytes, size_t length);

    Units m_Units;
    bool m_Utf8 = false;
    const char32_t* m_HighBytes = nullptr;
    Limits m_Limits;
    ElementPool* m_Pooled = nullptr;
    std::string m_Noun;
    // The name of the declaration of the default namespace, "xmlns".
    DistinctNames::Name::Id m_Default;
    Scan m_Scan;
};
