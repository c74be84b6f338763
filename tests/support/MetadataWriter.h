#pragma once

// Writes the metadata boxes of a container: a 'meta' with its 'cfmd'
// handler, the 'xml ' box with a document and, for stored images, the item
// locations and the item data.
//
//   test::ByteWriter w;
//   w.Box("moov", [&] {
//       test::WriteMovieHeader(w, 2);
//       test::WriteMetadataBox(w, test::MetadataBoxFields::Required("<MetadataMovie/>"));
//   });

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/ByteWriter.h"
#include "support/SampleContainer.h"

namespace test {

struct MetadataImage {
    uint16_t itemId = 1;
    std::vector<uint8_t> bytes;
};

// An item located by extents of its own, each (offset, length) into the
// data, whatever bytes they name.
struct MetadataItem {
    uint16_t itemId = 1;
    std::vector<std::pair<uint32_t, uint32_t>> extents;
};

struct MetadataBoxFields {
    std::string handlerName = "Required Metadata";
    // The payload of the 'xml ' box as it stands: the document and its NUL.
    std::string xmlPayload;
    bool withXml = true;
    std::vector<MetadataImage> images;
    // An 'iloc' is written with images (a 'moov' 'meta' always has one).
    bool withIloc = true;
    // The items the 'iloc' lists instead of one per image, when any; the
    // images' bytes are the data all the same.
    std::vector<MetadataItem> items;

    static MetadataBoxFields Required(const std::string& document)
    {
        MetadataBoxFields f;
        f.xmlPayload = document + std::string(1, '\0');
        return f;
    }
    static MetadataBoxFields Optional(const std::string& document)
    {
        MetadataBoxFields f = Required(document);
        f.handlerName = "Optional Metadata";
        f.withIloc = false;
        return f;
    }
};

inline void WriteMetadataHandler(ByteWriter& w, const std::string& name)
{
    w.FullBox("hdlr", 0, 0, [&] { w.U32(0).FourCC("cfmd").Zeros(12).StrZ(name); });
}

inline void WriteXmlBox(ByteWriter& w, const std::string& payload, unsigned version = 0)
{
    w.FullBox("xml ", version, 0, [&] { w.Str(payload); });
}

// Version 1, construction method 1, 4-byte offsets and lengths, no base
// offset: one extent per image, the images one after another in the data.
inline void WriteItemLocation(ByteWriter& w, const std::vector<MetadataImage>& images)
{
    w.FullBox("iloc", 1, 0, [&] {
        w.Bits(4, 4).Bits(4, 4).Bits(0, 4).Bits(0, 4).Align();
        w.U16(images.size());
        uint32_t offset = 0;
        for (const MetadataImage& image : images) {
            w.U16(image.itemId).U16(1).U16(0).U16(1);
            w.U32(offset).U32(image.bytes.size());
            offset += uint32_t(image.bytes.size());
        }
    });
}

// As above, with the items' own extents.
inline void WriteItemExtents(ByteWriter& w, const std::vector<MetadataItem>& items)
{
    w.FullBox("iloc", 1, 0, [&] {
        w.Bits(4, 4).Bits(4, 4).Bits(0, 4).Bits(0, 4).Align();
        w.U16(items.size());
        for (const MetadataItem& item : items) {
            w.U16(item.itemId).U16(1).U16(0).U16(item.extents.size());
            for (const auto& extent : item.extents)
                w.U32(extent.first).U32(extent.second);
        }
    });
}

inline void WriteMetadataBox(ByteWriter& w, const MetadataBoxFields& f)
{
    w.FullBox("meta", 0, 0, [&] {
        WriteMetadataHandler(w, f.handlerName);
        if (f.withXml)
            WriteXmlBox(w, f.xmlPayload);
        if (!f.items.empty())
            WriteItemExtents(w, f.items);
        else if (f.withIloc || !f.images.empty())
            WriteItemLocation(w, f.images);
        if (!f.images.empty()) {
            w.Box("idat", [&] {
                for (const MetadataImage& image : f.images)
                    w.Bytes(image.bytes);
            });
        }
    });
}

// The sample container with the given documents ('moov' 'meta' and
// file-level 'meta'); an empty text leaves that 'meta' out.
inline std::vector<uint8_t> ContainerWithMetadata(const std::string& required, const std::string& optional)
{
    SampleLayout layout;
    if (!required.empty())
        layout.movieMetadata = [&](ByteWriter& w) {
            WriteMetadataBox(w, MetadataBoxFields::Required(required));
        };
    if (!optional.empty())
        layout.fileMetadata = [&](ByteWriter& w) {
            WriteMetadataBox(w, MetadataBoxFields::Optional(optional));
        };
    return BuildSampleContainer(layout);
}

}  // namespace test
