// The images the metadata documents reference: the form of each reference,
// every image stored in the container written into the data directory and
// checked against its reference and its own header, and the recommended
// resolutions of the required images.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "boxes/ItemDataBox.h"
#include "boxes/ItemLocationBox.h"
#include "core/OutputFile.h"
#include "core/BitReader.h"
#include "core/CopyRoom.h"
#include "core/FileProperties.h"
#include "core/OutputDirectory.h"
#include "core/Utilities.h"
#include "subtitles/ImageInfo.h"
#include "subtitles/SampleFile.h"

// The findings of one kind of reference: the rules are the same for every
// kind, the catalogue rows differ between the required and the optional
// metadata.
struct MetadataImageKind {
    const char* m_Kind;
    bool m_Required;  // in the required metadata: the movie's 'meta'
    const char* m_Directory;
    uint32_t m_FormId;
    uint32_t m_NoItemId;
    uint32_t m_NoItemLocationId;
    uint32_t m_TypeMismatchId;
    uint32_t m_UrlTypeId;
};

constexpr MetadataImageKind IMAGE_REFERENCE_KINDS[] = {
    {"RequiredImages", true, "metadata/Required", 38, 37, 39, 48, 47},
    {"Chapter", true, "metadata/Required", 38, 37, 39, 48, 47},
    {"OptionalImages", false, "metadata/Optional", 52, 51, 53, 55, 54},
    // The optional metadata's ArtReference images are optional images too.
    {"ArtReference", false, "metadata/Optional", 52, 51, 53, 55, 54},
};

namespace {

const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

const char* const IMAGE_URN_PREFIX = "urn:dece:container:metadataimageindex:";
const char* const URL_SCHEMES[] = {"ftp://", "http://", "https://", "sftp://"};
const char* const URL_IMAGE_ENDINGS[] = {".jpg", ".jpeg", ".png"};
constexpr uint64_t MAX_IMAGE_SIZE = 10ull * 1024 * 1024;

// The room on disk of the metadata images written in the run:
// IMAGE_COPY_ROOM and the size of the files of each analysis whose images
// are handled, each image counted in blocks. An image is written no larger
// than its 'idat' holds, but the items of a file may all name the same
// bytes, and each reference writes its image again, or under another
// extension as another file: 65,535 items of one 'idat' of 2 MiB would
// write 128 GiB, and a document of a million references a million files.
// A real file's images are parts of it that do not overlap, each written
// once: their blocks add less than IMAGE_COPY_ROOM to them up to 1,024
// images.
constexpr uint64_t IMAGE_COPY_ROOM = uint64_t(4) << 20;
CopyRoom g_ImageCopies(IMAGE_COPY_ROOM);

// Recommended resolutions of the required images, width by height.
constexpr uint32_t RECOMMENDED_RESOLUTIONS[][2] = {
    {800, 1200},
    {840, 1200},
};

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool EndsWith(const std::string& text, const char* ending)
{
    const size_t length = std::char_traits<char>::length(ending);
    return text.size() >= length && text.compare(text.size() - length, length, ending) == 0;
}

// The leading decimal digits of the text, as a C reader of integers takes
// them; 0 without any. `fits` tells whether the number is a possible item ID.
uint64_t LeadingNumber(const std::string& text, bool& fits)
{
    uint64_t value = 0;
    const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
    fits = result.ec == std::errc() ? value <= 0xFFFF : result.ec == std::errc::invalid_argument;
    return result.ec == std::errc() ? value : 0;
}

bool IsPlainName(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

void CFFAnalyzer::ValidateMetadataImageReferences()
{
    // A package's required metadata is a document of the package: its images
    // are not in this container.
    if (!m_RequiredMetadataFile.empty())
        return;
    if (m_BitReader)
        g_ImageCopies.AddInput(m_BitReader->BufferSize());
    if (m_InitSegmentReader)
        g_ImageCopies.AddInput(m_InitSegmentReader->BufferSize());
    for (const char* folder : {"/metadata", "/metadata/Required", "/metadata/Optional"})
        OutputFile::CreateDirectory(m_DataDirectoryPath + folder);

    const FileProperties& registry = FileProperties::GlobalFileProperties();
    for (const MetadataImageKind& kind : IMAGE_REFERENCE_KINDS) {
        const auto references = registry.m_MetadataImageReferences.find(kind.m_Kind);
        if (references == registry.m_MetadataImageReferences.end())
            continue;
        for (const std::string& reference : references->second)
            ValidateMetadataImageReference(kind, reference);
    }
}

void CFFAnalyzer::ValidateMetadataImageReference(const MetadataImageKind& kind, const std::string& reference)
{
    const auto formError = [&](bool url) {
        AddError(Error(FILE_SOURCE, kind.m_FormId, SEVERITY_ERROR, 0,
                       url ? "image reference expected to be of form: \"%s<index>.<ext>\", or to be a URL. Found \"%s\""
                           : "image reference expected to be of form: \"%s<index>.<ext>\", found \"%s\"",
                       IMAGE_URN_PREFIX, reference.c_str()));
    };

    if (!StartsWith(reference, IMAGE_URN_PREFIX)) {
        const bool url = std::any_of(std::begin(URL_SCHEMES), std::end(URL_SCHEMES),
                                     [&](const char* scheme) { return StartsWith(reference, scheme); });
        if (!url)
            formError(true);
        else if (std::none_of(std::begin(URL_IMAGE_ENDINGS), std::end(URL_IMAGE_ENDINGS),
                              [&](const char* ending) { return EndsWith(reference, ending); }))
            AddError(Error(FILE_SOURCE, kind.m_UrlTypeId, SEVERITY_ERROR, 0, "Image type unrecognized in: \"%s\"",
                           reference.c_str()));
        return;
    }

    std::vector<std::string> fields;
    split(reference, ':', fields);
    std::vector<std::string> name;
    if (fields.size() == 5)
        split(fields[4], '.', name);
    if (name.size() != 2) {
        formError(false);
        return;
    }
    const std::string& indexText = name[0];
    const std::string& written = name[1];
    // "jpeg" is written out, and compared, as "jpg"; the type comparisons
    // ignore case as the header check does, so "PNG" bytes under ".PNG" are
    // no mismatch.
    const std::string extension = ToLowerAscii(written) == "jpeg" ? "jpg" : written;
    const std::string lowered = ToLowerAscii(extension);
    bool validItemId = false;
    const uint64_t index = LeadingNumber(indexText, validItemId);

    FileProperties& registry = FileProperties::GlobalFileProperties();
    ItemLocationBox* iloc = kind.m_Required ? registry.m_MovieItemLocationBox : registry.m_FileItemLocationBox;
    if (!iloc) {
        AddError(Error(FILE_SOURCE, kind.m_NoItemLocationId, SEVERITY_WARNING, 0, "%s image reference: \"%s\"", kind.m_Kind,
                       reference.c_str()));
    } else if (!validItemId || !iloc->HasItemId(uint16_t(index))) {
        AddError(Error(FILE_SOURCE, kind.m_NoItemId, SEVERITY_ERROR, 0, "[iloc] box offset: %llu, %s image reference: \"%s\"",
                       static_cast<unsigned long long>(iloc->ByteOffset()), kind.m_Kind, reference.c_str()));
    } else if (ItemDataBox* idat = dynamic_cast<ItemDataBox*>(iloc->FirstSiblingOfType(fourCC('i', 'd', 'a', 't')))) {
        const uint16_t itemId = uint16_t(index);
        const uint64_t length = iloc->Get_ExtentLengthForItem(itemId);
        const std::string detected = idat->ImageFormatAtOffset(iloc->Get_ExtentOffsetForItem(itemId));
        if (length > MAX_IMAGE_SIZE)
            AddError(Error(FILE_SOURCE, 56, SEVERITY_ERROR, 0, "Image sized %llu found.", static_cast<unsigned long long>(length)));
        // The file is named by the item's number and an extension of letters
        // and digits only: no text of the reference can lead the path
        // elsewhere.
        if (IsPlainName(extension)) {
            const std::string path =
                m_DataDirectoryPath + "/" + kind.m_Directory + "/image" + std::to_string(index) + "." + extension;
            const uint32_t type = lowered == "jpg" ? ImageInfo::JPEG_TYPE : lowered == "png" ? ImageInfo::PNG_TYPE : 0;
            WriteMetadataImage(*iloc, *idat, itemId, path, type);
        }
        if (lowered != detected)
            AddError(Error(FILE_SOURCE, kind.m_TypeMismatchId, SEVERITY_ERROR, 0,
                           "[idat] box offset: %llu, [idat] image format: '%s', image index: %s, metadata image reference "
                           "type: '%s'",
                           static_cast<unsigned long long>(idat->ByteOffset()), detected.c_str(), indexText.c_str(),
                           written.c_str()));
    }

    if (written.empty())
        formError(false);
    else if (std::string(kind.m_Kind) == "RequiredImages" && written != "png" && written != "jpg" && written != "jpeg")
        AddError(Error(FILE_SOURCE, 47, SEVERITY_ERROR, 0, "<ext> in <TrackReference> is '%s'", written.c_str()));
}

void CFFAnalyzer::WriteMetadataImage(const ItemLocationBox& iloc, ItemDataBox& idat, uint16_t itemId,
                                     const std::string& path, uint32_t type)
{
    // Written when the room left for the images of the run holds the most
    // it can take: its extents' bytes, no more than the 'idat' holds.
    const uint64_t most = std::min(iloc.Get_ExtentLengthForItem(itemId), idat.m_DataLength);
    if (!m_MetadataImagesStopped && CopyRoom::InBlocks(most) > g_ImageCopies.Left()) {
        m_MetadataImagesStopped = true;
        AddError(Error(FILE_SOURCE, 74, SEVERITY_INFO, idat.ByteOffset(),
                       "%s and the images of this file after it are checked but not written: the metadata images "
                       "written take %llu bytes of disk, of the %llu that those of this run may take (the files "
                       "whose images they are, and %llu bytes more); each is checked on the bytes of it that lie "
                       "one after another in [idat] from its start",
                       path.c_str(), static_cast<unsigned long long>(g_ImageCopies.Taken()),
                       static_cast<unsigned long long>(g_ImageCopies.Allowed()),
                       static_cast<unsigned long long>(IMAGE_COPY_ROOM)));
    }
    const bool write = !m_MetadataImagesStopped;
    ItemDataBox::ImageCopy copy;
    idat.WriteImage(iloc, itemId, path, copy, write);
    if (write)
        g_ImageCopies.Take(CopyRoom::InBlocks(copy.m_Written));
    const bool whole = write && copy.m_Written == copy.m_Length;
    if (write && !whole)
        AddError(Error(FILE_SOURCE, 74, SEVERITY_INFO, idat.ByteOffset(),
                       "%s is written up to byte %llu of the %llu its extents name, as many as [idat] holds: they "
                       "name its bytes more than once. It is checked on the %llu bytes of it that lie one after "
                       "another in [idat] from its start",
                       path.c_str(), static_cast<unsigned long long>(copy.m_Written),
                       static_cast<unsigned long long>(copy.m_Length), static_cast<unsigned long long>(copy.m_Run)));
    if (type == 0)
        return;
    // An image written whole is read back as it was written; one that is
    // not, from where its bytes lie in the input, under the name it has or
    // would have.
    std::vector<Error> findings;
    std::unique_ptr<ImageInfo> image;
    if (whole) {
        image.reset(ImageInfo::CreateFromOutput(type, path, findings));
    } else {
        SampleFile bytes;
        bytes.m_Path = path;
        bytes.m_Bytes = idat.DataBytes(copy.m_Start, copy.m_Run);
        bytes.m_Size = bytes.m_Bytes ? copy.m_Run : 0;
        image.reset(ImageInfo::Create(type, bytes, findings));
    }
    for (const Error& finding : findings)
        AddError(finding);
}

void CFFAnalyzer::ValidateMetadataImageResolutions()
{
    const std::vector<std::pair<int32_t, int32_t>>& sizes = FileProperties::GlobalFileProperties().m_RequiredImageSizes;
    for (const auto& size : sizes)
        for (const auto& recommended : RECOMMENDED_RESOLUTIONS)
            if (uint32_t(size.first) == recommended[0] && uint32_t(size.second) == recommended[1])
                return;
    AddError(Error(FILE_SOURCE, 46, SEVERITY_ERROR, NO_OFFSET, nullptr));
}
