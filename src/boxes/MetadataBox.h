#pragma once

#include "boxes/Box.h"

// 'meta': the container of one metadata document. In the 'moov' it holds the
// required metadata, at the top level of the file the optional metadata; each
// holds its handler, the 'xml ' box with the document and, when the document
// names images stored in the file, the item locations and the item data.
class MetadataBox : public FullBox {
public:
    MetadataBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    // Which children a metadata box holds and in what order; always true.
    virtual bool ValidateInnerBoxes();

    // Optional metadata is limited to this many bytes, its 'meta' included.
    static constexpr uint64_t MAX_FILE_LEVEL_SIZE = 262144;
};
