#pragma once

#include <string>

// What the XML parser makes of the bytes of a document read in the encoding
// of a given name, found by asking the parser itself: it knows each encoding
// by many names (those of its own converters and those of the Unicode
// library beneath it, "UTF8", "latin1", "CP1252", "ISO_8859-1" and hundreds
// more), which no list kept here would all hold. A converter is made for the
// name as the parser makes one for a document read in that encoding, and is
// given bytes on their own:
//
// - the encodings whose markup the bounds on a document can follow in its
//   bytes write every ASCII character as its one byte and use no byte below
//   0x80 for another character. Each ASCII byte alone is that character, and
//   each byte from 0x80 on alone is one character beyond ASCII (or an error,
//   at which the parser stops): no byte takes the next along, and no byte
//   shifts the meaning of those after it. An escape that switches to a
//   character set of two bytes, "~{", "+" or a shift out, which the 7-bit
//   encodings of many characters write, is waited on by the converter, and
//   the bytes after it decoded as other characters than their own;
// - UTF-8, whose characters beyond ASCII are bytes from 0x80 on only, is
//   known by decoding characters of two, three and four bytes;
// - an encoding of 16- or 32-bit units decodes "<" from its unit alone.
//
// The library must be running. A run meets few names: each is probed once.
class EncodingProbe {
public:
    enum class Verdict {
        // The parser has no converter of that name.
        UNKNOWN,
        // Every character of markup is its one ASCII byte: in UTF-8, and in
        // an encoding of one character a byte.
        UTF_8,
        BYTES,
        // Characters of 16-bit or of 32-bit units.
        UNITS_16,
        UNITS_32,
        // Markup written in other ways (EBCDIC, Shift_JIS, UTF-7, ...).
        OTHER,
    };

    // What the parser makes of the bytes of an encoding: its verdict, and in
    // an encoding of one character a byte (BYTES), the character it makes of
    // each byte from 0x80 on alone, U+FFFD where it stops at the byte.
    struct Reading {
        Verdict m_Verdict = Verdict::UNKNOWN;
        char32_t m_HighBytes[128] = {};
    };

    // The reading of an encoding, held for the rest of the process.
    static const Reading& Read(const std::string& name);
    static Verdict Probe(const std::string& name) { return Read(name).m_Verdict; }

    // Converters the probes have made in this process: one for each name
    // asked about, and a few hundred more the first time an encoding is.
    static unsigned long ConvertersMade();
};
