#include "subtitles/SubtitleHandler.h"

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>

#include <algorithm>
#include <cctype>
#include <memory>

#include "boxes/MediaHeaderBox.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "subtitles/ImageInfo.h"
#include "subtitles/SampleFile.h"
#include "subtitles/SubTime.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/TimedTextXml.h"
#include "subtitles/TimingModel.h"
#include "subtitles/URI.h"
#include "video/VideoFrameRateCalculator.h"
#include "xml/XmlAnalyzer.h"

namespace {

const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');
const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');
const uint32_t UTF16_LINE_FEED = 10;
const uint32_t UTF16_TAB = 9;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

SubtitleHandler::ProhibitedAttributes::ProhibitedAttributes()
{
    const std::pair<const std::string*, const char*> rows[] = {
        {&URI::TTP(), "cellResolution"},   {&URI::TTP(), "clockMode"}, {&URI::TTP(), "dropMode"},
        {&URI::TTP(), "markerMode"},       {&URI::TTS(), "overflow"},  {&URI::TTP(), "pixelAspectRatio"},
        {&URI::TTP(), "subFrameRate"},
    };
    for (const auto& row : rows)
        insert(*row.first + ":" + row.second);
}

SubtitleHandler::ProhibitedAttributesImage::ProhibitedAttributesImage()
{
    const std::pair<const std::string*, const char*> rows[] = {
        {&URI::TTS(), "direction"},
        {&URI::TTS(), "displayAlign"},
        {&URI::TTS(), "unicodeBidi"},
        {&URI::TTS(), "writingMode"},
        {&URI::TTS(), "color"},
        {&URI::TTS(), "fontFamily"},
        {&URI::TTS(), "fontSize"},
        {&URI::TTS(), "fontStyle"},
        {&URI::TTS(), "fontWeight"},
        {&URI::TTS(), "lineHeight"},
        {&URI::TTS(), "padding"},
        {&URI::TTS(), "textAlign"},
        {&URI::TTS(), "textDecoration"},
        {&URI::TTS(), "textOutline"},
        {&URI::TTS(), "wrapOption"},
        {&URI::SMPTE(), "backgroundImageVertical"},
        {&URI::SMPTE(), "backgroundImageHorizontal"},
        {&URI::TT(), "image"},
    };
    for (const auto& row : rows)
        insert(*row.first + ":" + row.second);
}

SubtitleHandler::ElementReferences::ElementReferences()
{
    const std::pair<const char*, std::set<std::string>> rows[] = {
        {"body", {"region", "style"}}, {"div", {"region", "style"}}, {"p", {"region", "style"}},
        {"span", {"region", "style"}}, {"br", {"style"}},            {"style", {"style"}},
        {"region", {"style"}},
    };
    for (const auto& row : rows)
        emplace(row.first, row.second);
}

SubtitleHandler::SubtitleHandler(std::vector<Error>& errors, TrackBox* track,
                                 const std::vector<std::string>& imageFiles, TimingModel& model, bool isText,
                                 const std::vector<SampleFile>& heldImages)
    : m_StyleContainer(&m_Styles), m_TimingModel(model), m_Errors(errors)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();

    if (registry.m_FileKind & FILE_KIND_UVT) {
        ReadTrackFileDetails(m_Errors);
        if (!registry.m_SubtitleTrackDescriptions.empty()) {
            registry.m_CurrentSubtitleDescription = registry.m_SubtitleTrackDescriptions.front();
            isText = registry.m_CurrentSubtitleDescription->m_IsText;
        }
    }

    if (track) {
        ReadFromTrack(track);
    } else if (!registry.m_HaveSubtitleDescriptions) {
        m_Errors.push_back(Error(SUBT, 1, SEVERITY_ERROR, 0, "Missing box: [trak]"));
    }

    SubtitleAnalyzerTrackMetadata* description = registry.m_CurrentSubtitleDescription;
    if (registry.m_HaveSubtitleDescriptions && description) {
        if (!track) {
            m_TrackId = description->m_TrackReference;
            // Whole pixels to 16.16; a size that does not fit is no size.
            m_TrackWidth = description->m_VideoWidth <= 0xFFFF ? description->m_VideoWidth << 16 : 0;
            m_TrackHeight = description->m_VideoHeight <= 0xFFFF ? description->m_VideoHeight << 16 : 0;
            m_TickRate = description->m_TickRate;
        }
        m_UseVideoStream = false;
    }

    CalculateVideoFrameRate();

    SubTime::s_FrameRateNum = m_FrameRateNum;
    SubTime::s_FrameRateDen = m_FrameRateDen;
    SubTime::s_TickRate = m_TickRate;
    m_TimingModel.m_TickRate = m_TickRate;

    // A track's images are held in its samples, or those the run wrote out
    // of them; images that no track holds are a description's, read only
    // inside its directory. One that cannot be had ends the run: those read
    // before it go, as no destructor takes them.
    try {
        for (const std::string& file : imageFiles) {
            std::unique_ptr<ImageInfo> image(track ? ImageInfo::CreateFromOutput(ImageInfo::PNG_TYPE, file, m_Errors)
                                                   : ImageInfo::Create(ImageInfo::PNG_TYPE, file, m_Errors,
                                                                       registry.m_SubtitleDescriptionDirectory));
            m_Images.push_back(image.get());
            image.release();
        }
        for (const SampleFile& held : heldImages) {
            std::unique_ptr<ImageInfo> image(ImageInfo::Create(ImageInfo::PNG_TYPE, held, m_Errors));
            m_Images.push_back(image.get());
            image.release();
        }
    } catch (...) {
        Release();
        throw;
    }

    m_Namespaces.clear();
    m_IsText = isText;
    m_IsImage = !isText;
}

SubtitleHandler::~SubtitleHandler()
{
    Release();
}

void SubtitleHandler::Release()
{
    // The elements still open above the root belong to their parents.
    TimedElement* root = Root();
    m_ElementStack.clear();
    delete root;
    delete m_RootRegion;
    m_RootRegion = nullptr;
    for (ImageInfo* image : m_Images)
        delete image;
    m_Images.clear();
}

TimedElement* SubtitleHandler::Root() const
{
    return m_ElementStack.empty() ? nullptr : m_ElementStack.front();
}

void SubtitleHandler::ReadTrackFileDetails(std::vector<Error>& errors)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    if (!(registry.m_FileKind & FILE_KIND_UVT))
        return;
    if (!ConfigOptions::GlobalConfigOptions().m_AnalyzeMPDFileSet && !registry.m_HaveSubtitleDescriptions)
        ReadVideoDetails(errors);
    registry.m_HaveSubtitleDescriptions = true;
}

void SubtitleHandler::ReadVideoDetails(std::vector<Error>& errors)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
    const std::string& file = options.m_VideoDetailFile;
    if (file.size() <= 4) {
        errors.push_back(
            Error(FILE_SOURCE, 1, SEVERITY_ERROR, 0, "file cannot be processed without a video detail file (-f option)"));
        return;
    }
    if (Lower(file.substr(file.size() - 4)) != ".xml") {
        errors.push_back(Error(FILE_SOURCE, 1, SEVERITY_ERROR, 0, "Video Profile does not have .xml extension"));
        return;
    }
    XmlAnalyzer xml(nullptr, options.SchemaDirectory().c_str());
    // A package's subtitle file takes the details that the analysis of its
    // video wrote into the data directory.
    xml.ReadWrittenDocuments(registry.m_IsPackageMediaFile);
    registry.m_SubtitleDescriptionDirectory = options.StreamDirectory();
    const std::string path = CreateFullFilePath(file, options.StreamDirectory());
    xml.ValidateVideoProfileFile(path.c_str());
    // The document's findings are counted where the analysis takes them from
    // the list given, as every other finding of the track is.
    errors.insert(errors.end(), xml.m_ErrorHandler.m_Errors.begin(), xml.m_ErrorHandler.m_Errors.end());
}

void SubtitleHandler::ReadFromTrack(TrackBox* track)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    SubtitleAnalyzerTrackMetadata* description = registry.m_CurrentSubtitleDescription;
    // Without a track header there is no track ID or size to verify
    // against; the container checks report the missing box.
    if (const TrackHeaderBox* tkhd = dynamic_cast<const TrackHeaderBox*>(track->FirstChildOfType(TKHD))) {
        m_TrackId = tkhd->m_TrackId;
        m_TrackWidth = tkhd->m_Width;
        m_TrackHeight = tkhd->m_Height;
        if (description) {
            description->m_TrackReference = m_TrackId;
            description->m_VideoWidth = m_TrackWidth;
            description->m_VideoHeight = m_TrackHeight;
        }
    }
    if (const MediaHeaderBox* mdhd = dynamic_cast<const MediaHeaderBox*>(track->FirstBoxInPath("mdia.mdhd"))) {
        m_TickRate = mdhd->m_Timescale;
        if (description)
            description->m_TickRate = m_TickRate;
    } else {
        m_Errors.push_back(
            Error(SUBT, 1, SEVERITY_ERROR, 0, "Subtitle track ID: %u. Missing box: [mdhd]", unsigned(m_TrackId)));
    }
}

void SubtitleHandler::CalculateVideoFrameRate()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    if (m_UseVideoStream) {
        m_FrameRateKnown = VideoFrameRateCalculator::SetVideoFrameRate(m_Errors, m_TrackId);
        if (m_FrameRateKnown) {
            m_FrameRateNum = uint32_t(registry.m_FrameRateNumerators[m_TrackId]);
            m_FrameRateDen = uint32_t(registry.m_FrameRateDenominators[m_TrackId]);
        }
        return;
    }
    // A description gives the video's frame rate as its time scale over its
    // units per tick; the record's tick rate is the subtitle track's own (a
    // track box replaces it with the media timescale), so it serves only
    // when the description gives no video time scale.
    const SubtitleAnalyzerTrackMetadata* description = registry.m_CurrentSubtitleDescription;
    const uint32_t numerator = description->m_VideoTimescale ? description->m_VideoTimescale : description->m_TickRate;
    const uint32_t denominator = description->m_VideoNumUnitsInTick;
    if (numerator == 0 || denominator == 0) {
        m_Errors.push_back(Error(SUBT, 71, SEVERITY_ERROR, NO_OFFSET,
                                 "the subtitle description gives no video frame rate: VideoTimescale %u, "
                                 "VideoNumUnitsInTick %u",
                                 unsigned(numerator), unsigned(denominator)));
        return;
    }
    m_FrameRateKnown = true;
    m_FrameRateNum = numerator;
    m_FrameRateDen = denominator;
    registry.m_FrameRateNumerators[m_TrackId] = numerator;
    registry.m_FrameRateDenominators[m_TrackId] = denominator;
}

void SubtitleHandler::setDocumentLocator(const xercesc::Locator* const locator)
{
    m_Locator = locator;
    if (m_ElementStack.empty()) {
        TimedElement* root = new TimedElement("root", locator);
        m_ElementStack.push_back(root);
        m_LastElement = root;
    }
    m_DocumentName = TimedTextXml::SystemId(locator);
}

void SubtitleHandler::startPrefixMapping(const XMLCh* const, const XMLCh* const uri)
{
    const std::string name = TimedTextXml::Utf8(uri);
    m_Namespaces.insert(name);
    if (m_TrackId != 0)
        FileProperties::GlobalFileProperties().m_SubtitleNamespaces[m_TrackId].insert(name);
}

void SubtitleHandler::RaiseAtTag(unsigned id, Severity severity, const std::string& message)
{
    const SubtitleError text = message.empty() ? SubtitleError(m_Locator) : SubtitleError(m_Locator, "%s", message.c_str());
    m_Errors.push_back(text.ToError(id, severity, TimedTextXml::Line(m_Locator)));
}

uint32_t SubtitleHandler::RootWidthPx() const
{
    return m_RootWidth >= 0 && m_RootWidth <= double(RegionElement::MAX_PIXELS) ? uint32_t(m_RootWidth) : 0;
}

uint32_t SubtitleHandler::RootHeightPx() const
{
    return m_RootHeight >= 0 && m_RootHeight <= double(RegionElement::MAX_PIXELS) ? uint32_t(m_RootHeight) : 0;
}

void SubtitleHandler::startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const,
                                   const xercesc::Attributes& attributes)
{
    const std::string name = TimedTextXml::Utf8(localname);
    m_ElementName = name;
    if (TimedTextXml::Equals(uri, URI::SMPTE())) {
        if (name == "image") {
            if (m_IsImage)
                RaiseAtTag(74, SEVERITY_ERROR, "smpte:image element encountered");
            m_InImage = true;
        } else if (name == "data") {
            ++m_DataCount;
            if (!m_InHead)
                RaiseAtTag(64, SEVERITY_ERROR, "");
            m_InData = true;
        } else if (name == "information") {
            ++m_InformationCount;
            if (!m_InHead)
                RaiseAtTag(67, SEVERITY_ERROR, "");
            m_InInformation = true;
        }
    }
    if (name == "head")
        m_InHead = true;
    if (m_IsImage && name == "div" && !m_ElementStack.empty() && m_ElementStack.back()->m_Name == "div")
        RaiseAtTag(75, SEVERITY_ERROR, "found nested div element");

    bool created = false;
    if (name == "br") {
        if (!m_ElementStack.empty()) {
            const XMLCh lineFeed[] = {XMLCh(UTF16_LINE_FEED)};
            m_ElementStack.back()->AddChars(lineFeed, 1);
        }
    } else if ((name == "body" || name == "div" || name == "p" || name == "span" || name == "set") &&
               !m_ElementStack.empty()) {
        TimedElement* element = new TimedElement(name, m_Locator, attributes, m_Images, m_Styles, m_Errors);
        m_ElementStack.back()->AddChild(element);
        m_ElementStack.push_back(element);
        m_LastElement->SetNextElement(element);
        m_LastElement = element;
        created = true;
    } else if (name == "style") {
        m_StyleContainer->AddElement(new StyleElement(m_Locator, attributes, RootWidthPx(), RootHeightPx()));
    } else if (name == "region") {
        RegionElement* region = new RegionElement(m_Locator, attributes);
        m_Regions.AddElement(region);
        m_StyleContainer = region;
    } else if (name == "tt" && !m_RootRegion) {
        m_RootRegion = new RegionElement(m_Locator, attributes);
    }
    if (m_IsImage && (name == "p" || name == "span" || name == "br"))
        RaiseAtTag(77, SEVERITY_ERROR, "found <" + name + "> element");

    ApplyAttributeRules(attributes, created);

    if (name == "tt" && !m_HasRootExtent) {
        m_RootWidth = double(m_TrackWidth) / 65536.0;
        m_RootHeight = double(m_TrackHeight) / 65536.0;
    }
}

void SubtitleHandler::characters(const XMLCh* const chars, const XMLSize_t length)
{
    if (!m_ElementStack.empty()) {
        TimedElement* top = m_ElementStack.back();
        if (top->m_Name == "p" || top->m_Name == "span") {
            XMLSize_t skipped = 0;
            while (skipped < length && (chars[skipped] == UTF16_TAB || chars[skipped] == UTF16_LINE_FEED))
                ++skipped;
            top->AddChars(chars + skipped, length - skipped);
            top->AddText(uint32_t(std::min<XMLSize_t>(length, UINT32_MAX)));
        }
    }
    if (m_InData || m_InImage || m_InInformation) {
        bool text = false;
        for (XMLSize_t i = 0; i < length && !text; ++i)
            text = !(chars[i] == ' ' || chars[i] == UTF16_TAB || chars[i] == UTF16_LINE_FEED || chars[i] == 13);
        if (text) {
            if (m_InData)
                m_DataHasText = true;
            if (m_InImage)
                m_ImageHasText = true;
            if (m_InInformation)
                m_InformationHasText = true;
        }
    }
}

void SubtitleHandler::endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const)
{
    const std::string name = TimedTextXml::Utf8(localname);
    // Only timed elements are on the stack, and the root never leaves it.
    if (m_ElementStack.size() > 1 && m_ElementStack.back()->m_Name == name)
        m_ElementStack.pop_back();
    if (name == "region")
        m_StyleContainer = &m_Styles;
    if (name == "styling") {
        for (const auto& entry : m_Styles)
            entry.second->Flatten(m_Styles, m_Errors);
    }
    if (name == "head")
        m_InHead = false;
    if (TimedTextXml::Equals(uri, URI::SMPTE())) {
        if (name == "data") {
            if (!m_DataHasText)
                RaiseAtTag(65, SEVERITY_ERROR, "");
            m_InData = m_DataHasText = false;
        } else if (name == "image") {
            if (!m_ImageHasText)
                RaiseAtTag(66, SEVERITY_ERROR, "");
            m_InImage = m_ImageHasText = false;
        } else if (name == "information") {
            if (m_InformationHasText)
                RaiseAtTag(68, SEVERITY_ERROR, "");
            m_InInformation = m_InformationHasText = false;
        }
    }
}
