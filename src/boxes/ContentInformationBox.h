#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boxes/Box.h"

// 'coin': the file described in text: MIME subtype, the media profile code,
// codec, protection scheme and language of each track, the brands with their
// versions and the asset identifiers. Pass 1 reads it and publishes the
// profile codes and codecs; pass 2 compares the lists with the movie's tracks.
class ContentInformationBox : public FullBox {
public:
    struct IsoBrand {
        uint32_t m_Brand = 0;
        uint32_t m_Version = 0;
    };
    struct IdEntry {
        std::string m_Namespace;
        std::string m_AssetId;
    };

    ContentInformationBox(BitReader* reader, const char* name, Box* parent);

    bool Parse() override;
    uint64_t HeldBytes() const override;
    bool ParsePass2() override;
    bool VersionIsValid() const override { return m_Version == 1; }

    // Reads `count` id entries into `entries` and their property lists into
    // `list`; true when every string was read.
    bool ParseEntries(uint32_t count, std::vector<IdEntry>& entries, std::vector<Property>& list);

    bool ValidateMimeSubtypeName();
    bool ValidateProfileLevelIDC();
    bool ValidateCodecs();
    bool ValidateProtectionSchemes();
    bool ValidateLanguages();
    bool ValidateBrands();
    bool ValidateIdEntries();
    // Dependent identifiers carry no rule of their own.
    bool ValidateDependentIdEntries() { return true; }

    std::string m_MimeSubtypeName;
    std::string m_ProfileLevelIdc;
    std::string m_Codecs;
    std::string m_Protection;
    std::string m_Languages;
    uint8_t m_BrandEntryCount = 0;
    uint8_t m_IdEntryCount = 0;
    uint8_t m_DependentIdEntryCount = 0;
    std::vector<IsoBrand> m_Brands;
    std::vector<IdEntry> m_IdEntries;
    std::vector<IdEntry> m_DependentIdEntries;
    std::string m_ExpectedMimeSubtypeName;

private:
    // Reads one NUL-terminated string within the box; TERM 1 with `field`
    // named in the detail when there is no NUL before the box ends.
    bool ReadBoxString(std::string& out, const char* field);
    // Bytes of the box (and of the data) after the reader's position.
    uint64_t BytesLeft() const;
    // False, with a finding, when fewer than `needed` bytes of the box remain.
    bool HasBytesFor(uint64_t needed, const char* what);
    // The codecs text without its enclosing double quotes.
    std::string UnquotedCodecs() const;
    // The tracks of the movie, ascending by track ID.
    static std::vector<Box*> TracksById();
};
