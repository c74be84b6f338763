#pragma once

#include <cstdio>
#include <string>

#include "boxes/Box.h"
#include "core/HeldBytes.h"

class OutputFile;

// 'xml ': one XML document, UTF-8 text ended by a NUL, filling its box.
class XmlBox : public FullBox {
public:
    XmlBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    uint64_t HeldBytes() const override { return FullBox::HeldBytes() + held::Text(m_Xml); }
    // The box map lists the box without its document.
    void XmlNode(FILE* file, int depth) override;
    uint64_t MapElementText(int depth) const override;
    // Writes the document, without its NUL, to an open file; false when the
    // file is not open. The bytes written are the input's, once its digest
    // has read them (a read that finds them changed ends the run as an input
    // changed during the analysis). A failed write ends the run, with the
    // file's name and the reason, as for every output file of the analysis.
    virtual bool ExtractXMLToFile(OutputFile& file);

    // The text up to its first NUL, and where it lies in the data.
    std::string m_Xml;
    uint64_t m_TextStart = 0;
};
