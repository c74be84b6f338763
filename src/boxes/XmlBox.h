#pragma once

#include <cstdio>

#include "boxes/Box.h"

class OutputFile;

// 'xml ': one XML document, UTF-8 text ended by a NUL, filling its box.
// The box knows where its text lies, and holds none of it: the text is
// copied from the input to its file where the document is validated, and a
// document of tens of megabytes would otherwise stay in memory, twice, for
// the whole analysis.
class XmlBox : public FullBox {
public:
    XmlBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    // The box map lists the box without its document.
    void XmlNode(FILE* file, int depth) override;
    uint64_t MapElementText(int depth) const override;
    // Writes the document, without its NUL, to an open file; false when the
    // file is not open. The bytes written are the input's, once its digest
    // has read them (a read that finds them changed ends the run as an input
    // changed during the analysis). A failed write ends the run, with the
    // file's name and the reason, as for every output file of the analysis.
    virtual bool ExtractXMLToFile(OutputFile& file);

    // Where the text up to its first NUL lies in the data, and its length.
    uint64_t m_TextStart = 0;
    uint64_t m_TextLength = 0;
};
