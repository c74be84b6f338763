#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/HeldBytes.h"
#include "sampledesc/SampleEntryBox.h"

// 'stpp': the XML subtitle sample entry. Its payload is three NUL-terminated
// strings: the namespaces of the track's documents, their schema locations
// and the MIME type of the track's images. Pass 2 finds out from the track's
// sub-samples whether it carries images and checks the MIME type against
// that; once the track's documents have been validated, the container
// analysis compares the namespaces and schema locations with what the
// documents declared.
class SubtitleSampleEntryBox : public SampleEntryBox {
public:
    SubtitleSampleEntryBox(BitReader* reader, const char* name, Box* parent);

    bool Parse() override;
    uint64_t HeldBytes() const override
    {
        return SampleEntryBox::HeldBytes() + held::Text(m_Namespace) + held::Text(m_SchemaLocation) + held::Text(m_ImageMimeType);
    }
    bool ParsePass2() override;

    // Runs the two checks below on the namespace list; nothing unless the
    // three strings were read.
    void ValidateNamespaceAndSchemaLocation();
    void ValidateNamespace(std::vector<std::string> namespaces);
    void ValidateSchemaLocation(std::vector<std::string> namespaces);

    // The last piece of a path or URL, split at '/' (at '\' when there is no
    // '/'); empty when the text has no piece.
    static std::string GetFileBaseName(const std::string& text);

    std::string m_Namespace;
    std::string m_SchemaLocation;
    std::string m_ImageMimeType;
    bool m_StringsRead = false;
    bool m_HasImages = false;
    uint32_t m_TrackId = 0;

private:
    // Reads one NUL-terminated string within the entry; false when no byte is
    // left or no NUL comes before the entry ends.
    bool ReadEntryString(std::string& out);
};
