#pragma once

#include <cstddef>
#include <string>

// Text that came from an input file can hold anything; written into an XML
// output it must never break the document. These write ordinary text as it
// is and only touch what XML cannot hold.

// Appends `text`, writing every byte that XML 1.0 cannot hold (control
// characters other than tab, line feed and carriage return; bytes outside a
// well-formed UTF-8 character) visibly as \xNN. Each line feed is followed by
// `newlineIndent`. In attribute mode &, <, > and " become entities.
void AppendXmlSafeText(std::string& out, const std::string& text, const std::string& newlineIndent, bool attribute);

// `text` made safe as the value of an XML attribute.
std::string XmlAttributeValue(const std::string& text);

// How many bytes AppendXmlSafeText in attribute mode, without indentation,
// writes of `text`: what the box maps count of a value from the file.
size_t XmlAttributeLength(const std::string& text);
