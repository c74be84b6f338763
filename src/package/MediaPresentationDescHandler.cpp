/*
 * Builds a model of an MPD from the parser's element events, checks it and hands it on.
 * StartElement makes an object for each modelled element, hangs it on the open parent that will
 * delete it and reads its attributes; EndElement passes inherited values down, runs the checks and
 * drops the details needed only while the element was open. The current pointers and their In
 * flags tell which elements are open, and they borrow from the tree under the root. Throughout,
 * m_ModelBytes estimates the memory held, and at its bound further elements are turned away. When
 * the MPD element ends, the Period times, the profile rules and the export follow in that order.
 * Findings from all steps pass through Raise, which limits how many are kept.
 */
#include "package/MediaPresentationDescHandler.h"

#include <xercesc/sax2/Attributes.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <type_traits>

#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "xml/Utf8Text.h"

namespace {

// The two sources that findings raised here name: attribute text that cannot be read goes under
// the first, what is wrong with the content of the MPD under the second.
const uint32_t XML_SOURCE = fourCC('X', 'M', 'L', ' ');
const uint32_t STRE_SOURCE = fourCC('S', 'T', 'R', 'E');

// Tabs, carriage returns and line feeds become blanks, runs of blanks one,
// and the ends lose theirs.
std::string CollapseWhiteSpace(const std::string& text)
{
    // A blank is only remembered when met and written once a further character follows, so
    // trailing blanks never reach the result; leading ones are not even remembered, since the
    // result is still empty. "  a \t b " becomes "a b".
    std::string out;
    out.reserve(text.size());
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Unlike CollapseWhiteSpace, this leaves the blanks inside the text as they are. Text of blanks
// alone gives an empty string, handled apart because there is no first character to count from.
std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Compares with the ASCII digits only, so the locale plays no part and a char of negative value
// may be passed, which std::isdigit does not allow.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The span of a number at the start of `p` in the manner of a stream
// extraction: optional sign, digits, and for a floating value a fraction and
// an exponent. Returns the characters read (0: no number).
size_t NumberSpan(const char* p, bool floating, bool allowMinus)
{
    // The text must end in a null character: it matches none of the tests below, and so it is what
    // stops the scan. "12abc" gives 2.
    size_t i = 0;
    if (p[i] == '+' || (allowMinus && p[i] == '-'))
        ++i;
    size_t digits = 0;
    while (IsDigit(p[i])) {
        ++i;
        ++digits;
    }
    if (floating && p[i] == '.') {
        ++i;
        while (IsDigit(p[i])) {
            ++i;
            ++digits;
        }
    }
    // At least one digit is needed, on either side of the point: "5." and ".5" are numbers, while
    // "-" and "+." are none.
    if (digits == 0)
        return 0;
    // The exponent is looked at with a second index and counts only if a digit follows it. "1e5"
    // gives 3, but "1e+" gives 1: the number ends before the "e".
    if (floating && (p[i] == 'e' || p[i] == 'E')) {
        size_t j = i + 1;
        if (p[j] == '+' || p[j] == '-')
            ++j;
        if (IsDigit(p[j])) {
            while (IsDigit(p[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

// One row of the table that NoteByteRange searches: an element's name and the attribute of it that
// holds a byte range.
struct ByteRangeAttribute {
    const char* m_Element;
    const char* m_Attribute;
};

// The attributes that locate a part of a file by its bytes.
constexpr ByteRangeAttribute BYTE_RANGE_ATTRIBUTES[] = {
    {"SegmentBase", "indexRange"},
    {"SegmentTemplate", "indexRange"},
    {"SegmentList", "indexRange"},
    {"SegmentURL", "mediaRange"},
    {"SegmentURL", "indexRange"},
    {"Initialization", "range"},
    {"RepresentationIndex", "range"},
    {"BitstreamSwitching", "range"},
};

}  // namespace

// The profile names are compared as whole strings with the trimmed entries of MPD@profiles, so a
// different case or a longer name does not match.
const char* const MediaPresentationDescHandler::DASH_ON_DEMAND_PROFILE = "urn:mpeg:dash:profile:isoff-on-demand:2011";
const char* const MediaPresentationDescHandler::DASH_LIVE_PROFILE = "urn:mpeg:dash:profile:isoff-live:2011";
const char* const MediaPresentationDescHandler::CSF_VOD_PROFILE =
    "http://www.uvcentral.com/schema/2014/11/profiles/dash/VOD_1";
const char* const MediaPresentationDescHandler::CSF_SEQNO_PROFILE =
    "http://www.uvcentral.com/schema/2014/11/profiles/dash/SEQNO_1";
const char* const MediaPresentationDescHandler::CSF_TIME_PROFILE =
    "http://www.uvcentral.com/schema/2014/11/profiles/dash/TIME_1";
// In these templates %06d pads a number with zeros to at least six digits, so 7 becomes 000007.
// Each text stops at the dot and holds no file extension.
const char* const MediaPresentationDescHandler::CSF_INIT_SEGMENT_URL_TEMPLATE = "$RepresentationID$_init.";
const char* const MediaPresentationDescHandler::CSF_MEDIA_SEGMENT_SEQNO_URL_TEMPLATE = "$RepresentationID$_$Number%06d$.";
const char* const MediaPresentationDescHandler::CSF_MEDIA_SEGMENT_TIME_URL_TEMPLATE = "$RepresentationID$_$Time%06d$.";
const char* const MediaPresentationDescHandler::AVC_FRAMEPACKING_DESCRIPTOR =
    "urn:mpeg:dash:14496:10:frame_packing_arrangement_type:2011";
// ComputeDefaultKID takes a key ID only from a descriptor of this scheme.
const char* const MediaPresentationDescHandler::DEFAULT_KID_SCHEMA = "urn:mpeg:dash:mp4protection:2011";

// ExtractMPDAttributes compares both lists with the names of the attributes given and notes the
// hits on the root; it raises no finding for them itself.
const std::vector<std::string> MediaPresentationDescHandler::s_RequiredMPDAttributes = {"mediaPresentationDuration"};
const std::vector<std::string> MediaPresentationDescHandler::s_ProhibitedMPDAttributes = {"minimumUpdatePeriod"};

// ---- The element model ----

MediaPresentationDescHandler::SegmentInformation::SegmentInformation(const SegmentInformation& other)
    : m_Timescale(other.m_Timescale),
      m_IndexRange(other.m_IndexRange),
      m_IndexRangeExact(other.m_IndexRangeExact),
      m_MediaTemplate(other.m_MediaTemplate),
      m_InitializationTemplate(other.m_InitializationTemplate),
      m_StartNumber(other.m_StartNumber),
      m_Duration(other.m_Duration),
      m_PresentationTimeOffset(other.m_PresentationTimeOffset),
      m_Index(other.m_Index),
      m_SegmentTimeline(other.m_SegmentTimeline)
{
}

// The timeline is a shared pointer that the copy constructor copies as such, so a timeline goes
// only with the last segment information that holds it.
MediaPresentationDescHandler::SegmentInformation::~SegmentInformation() = default;

// Fills what the child leaves unset from a higher level and never replaces a value the child has.
// Zero, an empty text and INVALID_DURATION count as unset: a child's timescale of 0 becomes the
// parent's 90000, one of 1000 stays. Called for the nearest parent first, it lets the nearest
// value win.
void MediaPresentationDescHandler::SegmentInformation::SetUninitializeProperties(const SegmentInformation* parent)
{
    if (!parent)
        return;
    if (m_Timescale == 0)
        m_Timescale = parent->m_Timescale;
    if (m_IndexRange.empty())
        m_IndexRange = parent->m_IndexRange;
    // The flag has no unset state, so a true from above holds whatever the child has.
    if (parent->m_IndexRangeExact)
        m_IndexRangeExact = true;
    if (m_MediaTemplate.empty())
        m_MediaTemplate = parent->m_MediaTemplate;
    if (m_InitializationTemplate.empty())
        m_InitializationTemplate = parent->m_InitializationTemplate;
    if (m_StartNumber == 0)
        m_StartNumber = parent->m_StartNumber;
    if (m_Duration == INVALID_DURATION)
        m_Duration = parent->m_Duration;
    if (m_PresentationTimeOffset == 0)
        m_PresentationTimeOffset = parent->m_PresentationTimeOffset;
    if (m_Index.empty())
        m_Index = parent->m_Index;
    // Only the pointer is taken: child and parent then share one timeline, and a change to its
    // elements would show in both.
    if (!m_SegmentTimeline)
        m_SegmentTimeline = parent->m_SegmentTimeline;
}

// The descriptors belong to the details, not to the element, and so they are gone once
// ReleaseDetails has run. Whatever must outlast the element's end has to be copied out before, as
// ComputeDefaultKID does with the key ID.
MediaPresentationDescHandler::OpenElementDetails::~OpenElementDetails()
{
    for (Descriptor* descriptor : m_FramePackingDescriptors)
        delete descriptor;
    for (Descriptor* descriptor : m_ContentProtectionDescriptors)
        delete descriptor;
}

// Each element owns its segment information alone. ComputeSegmentInfo gives a child a copy and
// never the parent's pointer, or the same object would be deleted twice.
MediaPresentationDescHandler::BaseElement::~BaseElement()
{
    delete m_SegmentInformation;
}

MediaPresentationDescHandler::AdaptationSet::~AdaptationSet()
{
    for (Representation* representation : m_Representations)
        delete representation;
}

MediaPresentationDescHandler::Period::~Period()
{
    for (AdaptationSet* set : m_AdaptationSets)
        delete set;
}

// Takes the whole tree with it, Periods down to Representations, so a current pointer kept past
// this point would lead to freed memory.
MediaPresentationDescHandler::MPDRoot::~MPDRoot()
{
    m_Profiles.clear();
    for (Period* period : m_Periods)
        delete period;
}

// ---- The handler ----

MediaPresentationDescHandler::MediaPresentationDescHandler(std::vector<Error>& errors) : m_Errors(errors) {}

// The current pointers need no deletion of their own, since what they point to hangs in the tree
// under the root.
MediaPresentationDescHandler::~MediaPresentationDescHandler()
{
    delete m_MPDRoot;
}

// ---- What the model holds ----

uint64_t& MediaPresentationDescHandler::ModelBytesBound()
{
    // One bound for the whole process. It is returned by reference, so a caller can change it, and
    // ModelFull reads it anew at each test.
    static uint64_t bound = MAX_MODEL_BYTES;
    return bound;
}

// The bytes a text takes on the heap, beyond the string object, which the sizeof of the element
// holding it already counts.
uint64_t MediaPresentationDescHandler::TextBytes(const std::string& text)
{
    // A short text lives inside its string.
    static const size_t inside = std::string().capacity();
    // Capacity rather than length is what the string has allocated, with one byte more for the
    // ending null: a capacity of 40 counts as 41, a text short enough to live inside as 0.
    return text.capacity() > inside ? uint64_t(text.capacity()) + 1 : 0;
}

// Counts the texts only; callers add the sizeof of the object. The timeline is left out because
// several objects may share it: StartElement counts it once, when it is made.
uint64_t MediaPresentationDescHandler::InformationBytes(const SegmentInformation& information)
{
    return TextBytes(information.m_IndexRange) + TextBytes(information.m_MediaTemplate) +
           TextBytes(information.m_InitializationTemplate) + TextBytes(information.m_Index);
}

// The texts common to the elements are read from the base; `own` brings those that only the
// caller's type has. EndElement calls this once per element, when children such as BaseURL can no
// longer change the texts.
uint64_t MediaPresentationDescHandler::ElementTextBytes(const BaseElement& element,
                                                        std::initializer_list<const std::string*> own)
{
    uint64_t bytes = TextBytes(element.m_DefaultKID) + TextBytes(element.m_ByteRange) +
                     TextBytes(element.m_CommonAttributes.m_Codecs);
    for (const std::string* text : own)
        bytes += TextBytes(*text);
    return bytes;
}

// Adds to the estimate of the whole model. With `details` the same bytes are also noted there, so
// that ReleaseDetails can later take back exactly what was added for them.
void MediaPresentationDescHandler::Hold(uint64_t bytes, OpenElementDetails* details)
{
    m_ModelBytes += bytes;
    m_ModelBytesPeak = std::max(m_ModelBytesPeak, m_ModelBytes);
    if (details)
        details->m_Bytes += bytes;
}

// Counts the growth of the list's storage, not the single item. If a list of 8-byte pointers grows
// from 4 places to 8, that append adds 32 bytes and the next three add nothing. For a list of
// pointers the objects themselves are not included; the caller holds them separately.
template <class T>
void MediaPresentationDescHandler::Append(std::vector<T>& list, T item, OpenElementDetails* details)
{
    const size_t before = list.capacity();
    list.push_back(std::move(item));
    Hold(uint64_t(list.capacity() - before) * sizeof(T), details);
}

// Frees what is needed only while the element is open and lowers the estimate by it. A second call
// does nothing.
void MediaPresentationDescHandler::ReleaseDetails(BaseElement* element)
{
    if (!element->m_Details)
        return;
    // The estimate is unsigned, so the amount taken off is capped at what is there; going below
    // zero would wrap to a huge value and make the model look full.
    m_ModelBytes -= std::min(m_ModelBytes, element->m_Details->m_Bytes);
    element->m_Details.reset();
}

// StartElement asks this before it takes an element, so the estimate may pass the bound by what
// one element adds. The first time the bound is reached it raises the finding and sets the flag;
// later calls answer from the flag, which keeps the finding to one.
bool MediaPresentationDescHandler::ModelFull(const std::string& element)
{
    if (m_ModelFull)
        return true;
    if (m_ModelBytes < ModelBytesBound())
        return false;
    m_ModelFull = true;
    // The rest of this Representation's children will not be read. The mark lets EndElement pass
    // over it instead of applying the rules to half an element.
    if (m_InRepresentation && m_CurrentRepresentation)
        m_CurrentRepresentation->m_Cut = true;
    const unsigned long long line = Line();
    Raise(Error(STRE_SOURCE, 39, SEVERITY_ERROR, 0,
                "the MPD's Periods, AdaptationSets and Representations take more than the %llu bytes "
                "kept of them: from its %s element on line %llu on, nothing more of the MPD is taken, "
                "and the Representation open there and those after it are not verified",
                static_cast<unsigned long long>(ModelBytesBound()), element.c_str(), line));
    return true;
}

// Keeps a finding in the caller's list or, when enough are kept, only has it counted, so an MPD
// with a fault in every segment does not fill the memory.
void MediaPresentationDescHandler::Raise(const Error& error)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    // A kind is source, id and severity together, and the insertion succeeds only for one not seen
    // before. The first of a kind is kept even past the limit: with a limit of 100, the 101st
    // finding of a known kind is only counted, but one of a new kind is still listed.
    const bool newKind = m_KindsKept.emplace(error.Source(), error.Id(), int(error.GetSeverity())).second;
    if (newKind || m_FindingsKept < registry.m_ListedFindings.InMemory()) {
        m_Errors.push_back(error);
        ++m_FindingsKept;
        return;
    }
    registry.CountUnlisted(error, 1);
}

// Only reports. The parse goes on, and the callers put 0 or false in place of a value they could
// not read.
void MediaPresentationDescHandler::AttributeFailure(const std::string& name, const std::string& text)
{
    const unsigned long long line = Line();
    Raise(Error(XML_SOURCE, 5, SEVERITY_ERROR, line, "line: %llu\n  failure parsing attribute '%s': '%s'",
                line, name.c_str(), text.c_str()));
}

// Reads the number at the start of the text and ignores what follows it, so "12abc" gives 12.
// Without a number, or with one outside the range of T, it stores 0, raises a finding and returns
// false. An unsigned T accepts no minus sign, so "-1" fails instead of wrapping to a large value.
template <class T>
bool MediaPresentationDescHandler::ParseAttribute(T* value, const std::string& name, const std::string& text)
{
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    constexpr bool floating = std::is_floating_point<T>::value;
    constexpr bool isSigned = std::is_signed<T>::value;
    const size_t span = NumberSpan(p, floating, isSigned);
    bool ok = span > 0;
    T result = 0;
    if (ok) {
        // Only the characters NumberSpan accepted are converted. The C functions alone would take
        // more: strtod reads "0x10" as hexadecimal and accepts "inf" and "nan", whereas here the
        // first gives 0 and the others fail for want of digits.
        const std::string number(p, span);
        // The conversions set errno on overflow but never clear it, so an older ERANGE would
        // otherwise fail a good number.
        errno = 0;
        char* end = nullptr;
        if constexpr (floating) {
            const double read = std::strtod(number.c_str(), &end);
            // "1e999" converts to infinity and is refused; a value too small to represent passes,
            // since its result is finite.
            ok = std::isfinite(read);
            result = read;
        } else if constexpr (isSigned) {
            const long long read = std::strtoll(number.c_str(), &end, 10);
            // Two limits are tested: errno for what long long cannot hold, and the range of T for
            // what it can. For int32_t "3000000000" fits the first and fails the second, before
            // the cast could cut it down.
            ok = errno != ERANGE && read >= std::numeric_limits<T>::min() && read <= std::numeric_limits<T>::max();
            result = T(read);
        } else {
            const unsigned long long read = std::strtoull(number.c_str(), &end, 10);
            // The same two limits without a lower one, since NumberSpan has already refused a
            // minus sign.
            ok = errno != ERANGE && read <= std::numeric_limits<T>::max();
            result = T(read);
        }
    }
    // The target does not keep its former value. For startWithSAP, where 7 stands for not given,
    // an unreadable text thus leaves 0, and the AdaptationSet's value is not taken in its place.
    if (!ok) {
        *value = 0;
        AttributeFailure(name, text);
        return false;
    }
    *value = result;
    return true;
}

// The template's body stands in this file, so other files can link only against the types
// instantiated here. A further attribute type used elsewhere needs a line of its own.
template bool MediaPresentationDescHandler::ParseAttribute<uint64_t>(uint64_t*, const std::string&, const std::string&);
template bool MediaPresentationDescHandler::ParseAttribute<uint32_t>(uint32_t*, const std::string&, const std::string&);
template bool MediaPresentationDescHandler::ParseAttribute<double>(double*, const std::string&, const std::string&);
template bool MediaPresentationDescHandler::ParseAttribute<int32_t>(int32_t*, const std::string&, const std::string&);

// Takes the words exactly as spelled. Any other text, an empty one included, raises a finding and
// reads as false.
bool MediaPresentationDescHandler::TranslateAttrToBoolean(const std::string& name, const std::string& text)
{
    if (text == "true")
        return true;
    if (text != "false")
        AttributeFailure(name, text);
    return false;
}

double MediaPresentationDescHandler::TranslateAttrToDurationInSecs(const std::string& name, const std::string& text)
{
    const std::string::size_type t = text.find('T');
    if (text.empty() || text[0] != 'P' || t == std::string::npos) {
        AttributeFailure(name, text);
        return 0.0;
    }
    // The number in front of a unit: no unit needs more digits than this, and
    // more would only make the value infinite.
    static const size_t MAX_NUMBER_LENGTH = 64;
    double seconds = 0.0;
    bool failed = false;
    std::string number;
    for (std::string::size_type i = t + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c) || c == '.') {
            if (number.size() < MAX_NUMBER_LENGTH)
                number += c;
            continue;
        }
        if (c == 'S' || c == 'M' || c == 'H') {
            // Only seconds may have a fraction. "PT1.5M10S" leaves the minutes out, returns 10 and
            // raises a finding. A unit with no digits before it adds 0.
            const double value = number.empty() ? 0.0 : std::strtod(number.c_str(), nullptr);
            if (c == 'S')
                seconds += value;
            else if (number.find('.') != std::string::npos)
                failed = true;
            else
                seconds += value * (c == 'M' ? 60.0 : 3600.0);
        }
        // The digits belonged to the letter just read. Kept, the 1 of "1H2M" would run into the 2
        // and give 12 minutes.
        number.clear();
    }
    if (!std::isfinite(seconds)) {
        seconds = 0.0;
        failed = true;
    }
    // Raised after the loop, so an attribute with several bad parts gives one finding, and the
    // parts that could be read are still returned.
    if (failed)
        AttributeFailure(name, text);
    return seconds;
}

// An element that stands where its parent is not open is ignored. A Period, AdaptationSet or
// Representation is put in its parent's list before its attributes are read, so from then on the
// tree owns it.
void MediaPresentationDescHandler::StartElement(const std::string& name, const xercesc::Attributes& attributes)
{
    // Past its bound the model takes nothing more; a second MPD element
    // still starts it over.
    if (name != "MPD" && ModelFull(name))
        return;
    // The local names drop a namespace prefix: cenc:default_KID arrives as default_KID, the name
    // ExtractDescriptorAttributes looks for.
    AttributeList list;
    list.reserve(attributes.getLength());
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
        list.emplace_back(Utf8(attributes.getLocalName(i)), CollapseWhiteSpace(Utf8(attributes.getValue(i))));
    // Done ahead of the branches because several elements with byte ranges, such as SegmentURL and
    // Initialization, have no branch of their own.
    NoteByteRange(name, list);

    if (name == "MPD") {
        // A second MPD element (the schema allows one) starts the model over.
        delete m_MPDRoot;
        m_MPDRoot = new MPDRoot;
        // The old tree is gone, so its bytes no longer count, and the pointers and flags reset
        // below would otherwise still refer to it.
        m_ModelBytes = 0;
        // This set holds addresses of strings in the deleted tree. A new element may get the same
        // address, and its BaseURL would then be passed over as already read.
        m_BaseURLsRead.clear();
        m_CurrentPeriod = nullptr;
        m_CurrentAdaptationSet = nullptr;
        m_CurrentRepresentation = nullptr;
        m_CurrentSegmentInformation = nullptr;
        m_CurrentSegmentTimeline = nullptr;
        m_InPeriod = m_InAdaptationSet = m_InRepresentation = m_InSegmentTimeline = false;
        ExtractMPDAttributes(list);
    } else if (name == "Period") {
        if (!m_MPDRoot)
            return;
        m_InPeriod = true;
        m_CurrentPeriod = new Period;
        Hold(sizeof(Period));
        // Must come before the attributes are read: ExtractPeriodAttributes takes the Period's
        // position from the size of this list.
        Append(m_MPDRoot->m_Periods, m_CurrentPeriod);
        ExtractPeriodAttributes(list);
    } else if (name == "AdaptationSet") {
        if (!m_InPeriod || !m_CurrentPeriod)
            return;
        m_InAdaptationSet = true;
        m_CurrentAdaptationSet = new AdaptationSet;
        m_CurrentAdaptationSet->m_Details = std::make_unique<OpenElementDetails>();
        Hold(sizeof(AdaptationSet));
        // Held against the details, so these bytes are given back when the set ends; those of the
        // set itself stay counted.
        Hold(sizeof(OpenElementDetails), m_CurrentAdaptationSet->m_Details.get());
        Append(m_CurrentPeriod->m_AdaptationSets, m_CurrentAdaptationSet);
        ExtractAdaptationSetAttributes(list);
        // Raised after the attributes are read, so an id made for this set holds the number of
        // sets counted before it. The count runs on across Periods, which keeps made ids apart.
        ++m_AdaptationSetCount;
    } else if (name == "Representation") {
        if (!m_InAdaptationSet || !m_CurrentAdaptationSet)
            return;
        m_InRepresentation = true;
        m_CurrentRepresentation = new Representation;
        m_CurrentRepresentation->m_Details = std::make_unique<OpenElementDetails>();
        Hold(sizeof(Representation));
        Hold(sizeof(OpenElementDetails), m_CurrentRepresentation->m_Details.get());
        Append(m_CurrentAdaptationSet->m_Representations, m_CurrentRepresentation);
        ExtractRepresentationAttributes(list);
    } else if (name == "SegmentBase") {
        m_CurrentSegmentInformation = new SegmentInformation;
        ExtractSegmentBaseAttributes(list);
        // Counted once the attributes are in, so the texts have their lengths, and before
        // SaveSegmentInfo, which may drop the object at once and then takes the same bytes off
        // again.
        Hold(sizeof(SegmentInformation) + InformationBytes(*m_CurrentSegmentInformation));
        SaveSegmentInfo(m_CurrentSegmentInformation, false);
    } else if (name == "SegmentTemplate") {
        m_CurrentSegmentInformation = new SegmentInformation;
        ExtractSegmentTemplateAttributes(list);
        Hold(sizeof(SegmentInformation) + InformationBytes(*m_CurrentSegmentInformation));
        SaveSegmentInfo(m_CurrentSegmentInformation, true);
    } else if (name == "SegmentList") {
        // Of a SegmentList only its presence is noted, on the element that holds it.
        if (BaseElement* owner = InnermostOpenElement())
            owner->m_HasSegmentList = true;
    } else if (name == "SegmentTimeline") {
        // A timeline belongs to the element it stands in: one of a
        // SegmentList (which is not modelled) changes no template's.
        const std::string& owner = Innermost();
        if (!m_CurrentSegmentInformation || (owner != "SegmentTemplate" && owner != "SegmentBase"))
            return;
        m_InSegmentTimeline = true;
        // A second timeline of the same element replaces the first; an
        // element that took the first from it keeps it.
        auto timeline = std::make_shared<SegmentTimeline>();
        Hold(sizeof(SegmentTimeline));
        // The current pointer and the segment information refer to the same timeline, so the S
        // elements appended through the first show in the second.
        m_CurrentSegmentTimeline = timeline;
        m_CurrentSegmentInformation->m_SegmentTimeline = std::move(timeline);
    } else if (name == "S") {
        if (!m_InSegmentTimeline || !m_CurrentSegmentTimeline)
            return;
        // An element with default values is appended first; the call below then fills in the last
        // of the list.
        Append(m_CurrentSegmentTimeline->m_Elements, SegmentTimelineElement());
        ExtractSegmentTimelineElementAttributes(list);
    } else if (name == "Role") {
        if (m_InAdaptationSet && m_CurrentAdaptationSet)
            ExtractRoleAttributes(list);
    } else if (name == "FramePacking") {
        ExtractDescriptorAttributes(list, FRAME_PACKING);
    } else if (name == "ContentProtection") {
        ExtractDescriptorAttributes(list, CONTENT_PROTECTION);
    }
}

// Returns where the text of a BaseURL read now belongs, the innermost open level first, or null
// when no level takes it. The address returned also serves as the mark in m_BaseURLsRead.
std::string* MediaPresentationDescHandler::OpenBaseURLOwner() const
{
    // Each level's BaseURL is kept apart: the export resolves them one
    // against the other, from the MPD's down to the Representation's.
    if (m_InRepresentation && m_CurrentRepresentation)
        return &m_CurrentRepresentation->m_BaseURL;
    if (m_InAdaptationSet && m_CurrentAdaptationSet)
        return &m_CurrentAdaptationSet->m_BaseURL;
    if (m_InPeriod && m_CurrentPeriod)
        return &m_CurrentPeriod->m_BaseURL;
    // With no Period open, the parent must be the MPD element itself; otherwise a BaseURL inside
    // some other child of the MPD would be taken for the MPD's own.
    if (m_MPDRoot && ParentElement() == "MPD")
        return &m_MPDRoot->m_BaseURL;
    return nullptr;
}

void MediaPresentationDescHandler::ElementText(const std::string& text)
{
    if (Innermost() != "BaseURL" || m_ModelFull)
        return;
    // Several BaseURLs of one element are alternative places of the same
    // media, the first the one to use.
    std::string* owner = OpenBaseURLOwner();
    // EndElement enters the owner once its first BaseURL has ended, and from then on no text is
    // taken for it.
    if (owner && m_BaseURLsRead.count(owner) == 0)
        *owner = text;
}

// Also called for elements that StartElement turned away, when the model was full or the parent
// was not open. Their current pointer is then null, which is why the branches test it.
void MediaPresentationDescHandler::EndElement(const std::string& name)
{
    if (name == "MPD") {
        if (m_MPDRoot) {
            ComputePeriodTimes();
            // The profile rules read the Representations, which the export
            // gives up as it goes; their findings follow those of the MPD
            // element, as when they were applied after the parse.
            const size_t before = m_Errors.size();
            ValidateProfileConstraints();
            // Moves the findings of the profile rules out of the common list. With 5 findings
            // before and 8 after, the last 3 go to m_ProfileFindings, and the erase below cuts the
            // list back to 5.
            m_ProfileFindings.assign(std::make_move_iterator(m_Errors.begin() + std::ptrdiff_t(before)),
                                     std::make_move_iterator(m_Errors.end()));
            m_Errors.erase(m_Errors.begin() + std::ptrdiff_t(before), m_Errors.end());
            // Last of the steps, because the export gives up Representations that the profile
            // rules still have to read.
            AddMetadataInfo();
        }
    } else if (name == "Period") {
        // Its texts are counted only now, since a BaseURL or a noted byte range may still have
        // been added while the Period was open.
        if (m_CurrentPeriod)
            Hold(ElementTextBytes(*m_CurrentPeriod, {&m_CurrentPeriod->m_Id, &m_CurrentPeriod->m_BaseURL}));
        m_InPeriod = false;
        m_CurrentPeriod = nullptr;
    } else if (name == "AdaptationSet") {
        if (m_CurrentAdaptationSet && m_CurrentPeriod)
            ComputeCommonPeriodASAttributesAndElements();
        // Runs after the Period's values have been passed to the set and before ReleaseDetails
        // below frees its roles, descriptors and attribute texts.
        ValidateAdaptationSetConstraints();
        if (m_CurrentAdaptationSet) {
            const AdaptationSet& set = *m_CurrentAdaptationSet;
            Hold(ElementTextBytes(set, {&set.m_Id, &set.m_ContentType, &set.m_BaseURL}));
            ReleaseDetails(m_CurrentAdaptationSet);
        }
        m_InAdaptationSet = false;
        m_CurrentAdaptationSet = nullptr;
    } else if (name == "Representation") {
        // The Representation open when the model filled up is not taken:
        // nothing of it is checked, and its AdaptationSet does not count it.
        const bool taken = m_CurrentRepresentation && !m_CurrentRepresentation->m_Cut;
        // The inherited values are filled in first, so the rules judge the Representation as it
        // holds in the end and not only what its own tag gives.
        if (taken) {
            ComputeCommonASRepAttributesAndElements();
            ValidateRepresentationConstraints();
        }
        if (taken && m_CurrentAdaptationSet) {
            const CommonElemAndAttrs& common = m_CurrentRepresentation->m_CommonAttributes;
            // Read after inheritance, so a Representation without a width counts with that of its
            // AdaptationSet. Widths of 640, 1920 and 1280 leave 1920.
            if (common.m_Width > m_CurrentAdaptationSet->m_LargestWidth)
                m_CurrentAdaptationSet->m_LargestWidth = common.m_Width;
            if (common.m_Height > m_CurrentAdaptationSet->m_LargestHeight)
                m_CurrentAdaptationSet->m_LargestHeight = common.m_Height;
        }
        if (m_CurrentRepresentation) {
            const Representation& representation = *m_CurrentRepresentation;
            Hold(ElementTextBytes(representation, {&representation.m_Id, &representation.m_BaseURL,
                                                   &representation.m_SampleEntryType, &representation.m_TrackType}));
            ReleaseDetails(m_CurrentRepresentation);
        }
        m_InRepresentation = false;
        m_CurrentRepresentation = nullptr;
    } else if (name == "SegmentBase" || name == "SegmentTemplate") {
        // A SegmentTimeline that follows the end tag then finds no segment information to attach
        // to. The object itself stays with its owner.
        m_CurrentSegmentInformation = nullptr;
    } else if (name == "BaseURL") {
        // An empty first BaseURL counts as the first too.
        if (const std::string* owner = OpenBaseURLOwner())
            m_BaseURLsRead.insert(owner);
    } else if (name == "SegmentTimeline") {
        // S elements after the timeline's end belong to no timeline.
        m_InSegmentTimeline = false;
        m_CurrentSegmentTimeline = nullptr;
    }
}

void MediaPresentationDescHandler::ExtractMPDAttributes(const AttributeList& attributes)
{
    for (const auto& [name, value] : attributes) {
        if (name == "profiles") {
            // The attribute is a list separated by commas, and blanks may follow a comma, so each
            // piece is trimmed before it is compared. Both DASH flags can be set together, whereas
            // of several CSF profiles the last one listed decides the type.
            std::vector<std::string> pieces;
            split(value, ',', pieces);
            for (const std::string& piece : pieces) {
                const std::string profile = Trim(piece);
                m_MPDRoot->m_Profiles.push_back(profile);
                if (profile == DASH_ON_DEMAND_PROFILE)
                    m_OnDemandProfileDeclared = true;
                else if (profile == DASH_LIVE_PROFILE)
                    m_LiveProfileDeclared = true;
                else if (profile == CSF_SEQNO_PROFILE)
                    m_CsfProfileType = CSF_SEQNO;
                else if (profile == CSF_TIME_PROFILE)
                    m_CsfProfileType = CSF_TIME;
                else if (profile == CSF_VOD_PROFILE)
                    m_CsfProfileType = CSF_VOD;
            }
        } else if (name == "id") {
            m_MPDRoot->m_Id = value;
        } else if (name == "type") {
            m_MPDRoot->m_Type = value;
        } else if (name == "mediaPresentationDuration") {
            m_MPDRoot->m_MediaPresentationDuration = TranslateAttrToDurationInSecs(name, value);
        }
    }
    // Called after the loop because attributes come in no fixed order, and the id may be the last
    // of them.
    ValidateMPDId();
    // Presence alone is tested: a duration that is given but cannot be read has had its own
    // finding and is not listed as missing.
    for (const std::string& required : s_RequiredMPDAttributes) {
        bool found = false;
        for (const auto& attribute : attributes)
            found = found || attribute.first == required;
        if (!found)
            m_MPDRoot->m_MissingRequiredAttributes.push_back(required);
    }
    for (const auto& attribute : attributes) {
        for (const std::string& prohibited : s_ProhibitedMPDAttributes) {
            if (attribute.first == prohibited)
                m_MPDRoot->m_ProhibitedAttributes.push_back(attribute.first);
        }
    }
}

void MediaPresentationDescHandler::ExtractPeriodAttributes(const AttributeList& attributes)
{
    for (const auto& [name, value] : attributes) {
        if (name == "id")
            m_CurrentPeriod->m_Id = value;
        else if (name == "bitstreamSwitching")
            m_CurrentPeriod->m_BitstreamSwitching = TranslateAttrToBoolean(name, value);
        else if (name == "start")
            m_CurrentPeriod->m_Start = TranslateAttrToDurationInSecs(name, value);
        else if (name == "duration")
            m_CurrentPeriod->m_Duration = TranslateAttrToDurationInSecs(name, value);
    }
    // The Period is already in the list, so its size is this Period's place, counted from 1.
    m_CurrentPeriod->m_Position = uint32_t(m_MPDRoot->m_Periods.size());
    // Noted before an id is made up, or a made id would pass for a given one. An empty id counts
    // as not given; the third Period then gets "xxx03xxx".
    m_CurrentPeriod->m_IdGiven = !m_CurrentPeriod->m_Id.empty();
    if (!m_CurrentPeriod->m_IdGiven)
        m_CurrentPeriod->m_Id = "xxx0" + std::to_string(m_CurrentPeriod->m_Position) + "xxx";
}

void MediaPresentationDescHandler::ExtractAdaptationSetAttributes(const AttributeList& attributes)
{
    AdaptationSet& set = *m_CurrentAdaptationSet;
    CommonElemAndAttrs& common = set.m_CommonAttributes;
    // Values put in the details last only until the set ends; those needed later, such as the
    // codecs and the sizes, go to the set itself.
    OpenElementDetails& details = *set.m_Details;
    for (const auto& [name, value] : attributes) {
        if (name == "id") {
            set.m_Id = value;
        } else if (name == "contentType") {
            set.m_ContentType = value;
        } else if (name == "group") {
            ParseAttribute(&set.m_Group, name, value);
            // Tells a group of 0 from no group at all, which the number alone could not.
            set.m_GroupSet = true;
        } else if (name == "mimeType") {
            details.m_MimeType = value;
        } else if (name == "codecs") {
            common.m_Codecs = value;
        } else if (name == "segmentAlignment") {
            set.m_SegmentAlignment = TranslateAttrToBoolean(name, value);
        } else if (name == "subsegmentAlignment") {
            set.m_SubsegmentAlignment = TranslateAttrToBoolean(name, value);
        } else if (name == "subsegmentStartWithSAP") {
            ParseAttribute(&details.m_SubsegmentStartWithSAP, name, value);
        } else if (name == "startWithSAP") {
            ParseAttribute(&common.m_StartWithSAP, name, value);
        } else if (name == "bitstreamSwitching") {
            set.m_BitstreamSwitching = TranslateAttrToBoolean(name, value);
        } else if (name == "maxFrameRate") {
            details.m_MaxFrameRate = value;
        } else if (name == "maxWidth") {
            ParseAttribute(&set.m_MaxWidth, name, value);
        } else if (name == "maxHeight") {
            ParseAttribute(&set.m_MaxHeight, name, value);
        } else if (name == "width") {
            ParseAttribute(&common.m_Width, name, value);
        } else if (name == "height") {
            ParseAttribute(&common.m_Height, name, value);
        } else if (name == "par") {
            details.m_Par = value;
        } else if (name == "lang") {
            details.m_Lang = value;
        }
    }
    // With two sets counted before this one, the made id is "xxx02xxx".
    if (set.m_Id.empty())
        set.m_Id = "xxx0" + std::to_string(m_AdaptationSetCount) + "xxx";
}

void MediaPresentationDescHandler::ExtractRepresentationAttributes(const AttributeList& attributes)
{
    Representation& representation = *m_CurrentRepresentation;
    CommonElemAndAttrs& common = representation.m_CommonAttributes;
    OpenElementDetails& details = *representation.m_Details;
    for (const auto& [name, value] : attributes) {
        if (name == "id") {
            representation.m_Id = value;
        } else if (name == "codecs") {
            common.m_Codecs = value;
            ComputeRepresentationTrackType();
        } else if (name == "width") {
            ParseAttribute(&common.m_Width, name, value);
        } else if (name == "height") {
            ParseAttribute(&common.m_Height, name, value);
        } else if (name == "frameRate") {
            details.m_FrameRate = value;
        } else if (name == "sar") {
            details.m_Sar = value;
        } else if (name == "bandwidth") {
            ParseAttribute(&representation.m_Bandwidth, name, value);
        } else if (name == "startWithSAP") {
            ParseAttribute(&common.m_StartWithSAP, name, value);
        } else if (name == "codingDependency") {
            common.m_CodingDependency = TranslateAttrToBoolean(name, value);
            // Marks the value as given, so that a false stated on the Representation is not
            // replaced by a true from its AdaptationSet.
            common.m_CodingDependencySet = true;
        } else if (name == "maxPlayoutRate") {
            ParseAttribute(&details.m_MaxPlayoutRate, name, value);
        }
    }
}

// Also called for a SegmentTemplate, which shares these attributes. The object is not yet attached
// to an owner here; SaveSegmentInfo does that afterwards.
void MediaPresentationDescHandler::ExtractSegmentBaseAttributes(const AttributeList& attributes)
{
    SegmentInformation& information = *m_CurrentSegmentInformation;
    for (const auto& [name, value] : attributes) {
        if (name == "timescale")
            ParseAttribute(&information.m_Timescale, name, value);
        else if (name == "indexRange")
            information.m_IndexRange = value;
        else if (name == "indexRangeExact")
            information.m_IndexRangeExact = TranslateAttrToBoolean(name, value);
        else if (name == "presentationTimeOffset")
            ParseAttribute(&information.m_PresentationTimeOffset, name, value);
    }
}

void MediaPresentationDescHandler::ExtractMultipleSegmentBaseAttributes(const AttributeList& attributes)
{
    SegmentInformation& information = *m_CurrentSegmentInformation;
    for (const auto& [name, value] : attributes) {
        if (name == "duration")
            ParseAttribute(&information.m_Duration, name, value);
        else if (name == "startNumber")
            ParseAttribute(&information.m_StartNumber, name, value);
    }
}

// Goes over the same list three times, once for each group of attributes; each pass ignores the
// names that belong to the others.
void MediaPresentationDescHandler::ExtractSegmentTemplateAttributes(const AttributeList& attributes)
{
    ExtractSegmentBaseAttributes(attributes);
    ExtractMultipleSegmentBaseAttributes(attributes);
    SegmentInformation& information = *m_CurrentSegmentInformation;
    for (const auto& [name, value] : attributes) {
        if (name == "media") {
            information.m_MediaTemplate = value;
        } else if (name == "index") {
            information.m_Index = value;
            // Set only for an index template inside the Representation. One that comes down from
            // the AdaptationSet or Period reaches m_Index later without setting this flag.
            if (m_InRepresentation && m_CurrentRepresentation)
                m_CurrentRepresentation->m_HasIndexTemplate = true;
        } else if (name == "initialization") {
            information.m_InitializationTemplate = value;
        }
    }
}

void MediaPresentationDescHandler::ExtractSegmentTimelineElementAttributes(const AttributeList& attributes)
{
    // Relies on StartElement having just appended the element; on an empty list back() would be
    // undefined.
    SegmentTimelineElement& element = m_CurrentSegmentTimeline->m_Elements.back();
    for (const auto& [name, value] : attributes) {
        if (name == "t") {
            // Set only if the number could be read, so t="0" counts as a given time and an
            // unreadable one as none.
            element.m_HasTime = ParseAttribute(&element.m_Time, name, value);
        } else if (name == "d") {
            ParseAttribute(&element.m_Duration, name, value);
        } else if (name == "r") {
            // A negative count repeats the element up to the next one or to
            // the end of the Period.
            if (Trim(value).compare(0, 1, "-") == 0) {
                // Only the sign matters here: "-1" sets the flag, "-0" does not, and m_RepeatCount
                // is left alone in both cases.
                int32_t count = 0;
                if (ParseAttribute(&count, name, value))
                    element.m_RepeatsToEnd = count < 0;
            } else {
                // The count is of the repeats after the first segment, so r="2" stands for three
                // segments of the same duration.
                ParseAttribute(&element.m_RepeatCount, name, value);
            }
        }
    }
}

void MediaPresentationDescHandler::ExtractRoleAttributes(const AttributeList& attributes)
{
    OpenElementDetails* details = m_CurrentAdaptationSet->m_Details.get();
    for (const auto& [name, value] : attributes) {
        if (name == "value" && details) {
            Append(details->m_Roles, value, details);
            // The stored copy is measured rather than the attribute, because its capacity is what
            // stays in memory until the set ends.
            Hold(TextBytes(details->m_Roles.back()), details);
        }
    }
}

// Files the descriptor with the Representation if one is open, else with the AdaptationSet. On any
// other level it has no place and is deleted again.
void MediaPresentationDescHandler::ExtractDescriptorAttributes(const AttributeList& attributes, DescriptorTypes type)
{
    Descriptor* descriptor = new Descriptor;
    for (const auto& [name, value] : attributes) {
        if (name == "id")
            descriptor->m_Id = value;
        else if (name == "schemeIdUri")
            descriptor->m_SchemeIdUri = value;
        else if (name == "value")
            descriptor->m_Value = value;
        else if (name == "default_KID")
            descriptor->m_DefaultKID = value;
    }
    BaseElement* element = nullptr;
    if (m_InRepresentation && m_CurrentRepresentation)
        element = m_CurrentRepresentation;
    else if (m_InAdaptationSet && m_CurrentAdaptationSet)
        element = m_CurrentAdaptationSet;
    if (!element || !element->m_Details) {
        delete descriptor;
        return;
    }
    OpenElementDetails* details = element->m_Details.get();
    // Counted against the details, which own the descriptor from the append below on and give its
    // bytes back when the element ends.
    Hold(sizeof(Descriptor) + TextBytes(descriptor->m_Id) + TextBytes(descriptor->m_SchemeIdUri) +
             TextBytes(descriptor->m_Value) + TextBytes(descriptor->m_DefaultKID),
         details);
    if (type == FRAME_PACKING) {
        Append(details->m_FramePackingDescriptors, descriptor, details);
    } else {
        Append(details->m_ContentProtectionDescriptors, descriptor, details);
        // The key ID is copied to the element here because the descriptor does not outlast the
        // element's end.
        ComputeDefaultKID(element, descriptor);
    }
}

// Looks from the inside out, since an open Representation means that its set and Period are open
// too. The MPD element is never the answer: outside a Period the result is null, and callers must
// allow for that.
MediaPresentationDescHandler::BaseElement* MediaPresentationDescHandler::InnermostOpenElement() const
{
    if (m_InRepresentation && m_CurrentRepresentation)
        return m_CurrentRepresentation;
    if (m_InAdaptationSet && m_CurrentAdaptationSet)
        return m_CurrentAdaptationSet;
    if (m_InPeriod && m_CurrentPeriod)
        return m_CurrentPeriod;
    return nullptr;
}

// Records the first byte range found in the innermost open element, as element and attribute name,
// for example "SegmentBase@indexRange". Later ones do not replace it, and outside a Period nothing
// is noted.
void MediaPresentationDescHandler::NoteByteRange(const std::string& name, const AttributeList& attributes)
{
    BaseElement* owner = InnermostOpenElement();
    if (!owner || !owner->m_ByteRange.empty())
        return;
    for (const ByteRangeAttribute& row : BYTE_RANGE_ATTRIBUTES) {
        if (name != row.m_Element)
            continue;
        for (const auto& attribute : attributes) {
            if (attribute.first == row.m_Attribute) {
                owner->m_ByteRange = name + "@" + attribute.first;
                return;
            }
        }
    }
}

// Takes ownership of the information: it ends up with the innermost open element or is deleted
// here.
void MediaPresentationDescHandler::SaveSegmentInfo(SegmentInformation* information, bool isTemplate)
{
    BaseElement* owner = InnermostOpenElement();
    // What is given up is no longer held.
    const auto release = [this](const SegmentInformation* given) {
        // Takes off what StartElement added for the object, capped so that the unsigned estimate
        // cannot wrap. Null is accepted, for an owner that had no information yet.
        if (given)
            m_ModelBytes -= std::min(m_ModelBytes, uint64_t(sizeof(SegmentInformation)) + InformationBytes(*given));
        delete given;
    };
    if (!owner) {
        release(information);
        // The object was just deleted, and without this a SegmentTimeline inside the element would
        // write to it.
        m_CurrentSegmentInformation = nullptr;
        return;
    }
    // Keeps information given on the element itself apart from what ComputeSegmentInfo brings down
    // later, which does not set these flags.
    if (owner == m_CurrentRepresentation)
        m_CurrentRepresentation->m_HasOwnSegmentInformation = true;
    else if (owner == m_CurrentAdaptationSet)
        m_CurrentAdaptationSet->m_HasOwnSegmentInformation = true;
    // A second SegmentBase or SegmentTemplate in the same element replaces the first, which has to
    // go before its pointer is overwritten.
    release(owner->m_SegmentInformation);
    owner->m_SegmentInformation = information;
    owner->m_IsSegmentTemplate = isTemplate;
}

// Brings segment information down one step. A child without any gets a copy of the parent's; one
// that has some keeps its values and gets only those it lacks.
void MediaPresentationDescHandler::ComputeSegmentInfo(BaseElement* child, const BaseElement* parent)
{
    if (!child || !parent)
        return;
    // The lowest level that gives segment information holds: a template
    // above makes a template of a child that has none, never of one whose
    // own SegmentBase (or one it took from a level below) names its one file.
    const bool hadInformation = child->m_SegmentInformation != nullptr;
    if (parent->m_SegmentInformation) {
        if (!child->m_SegmentInformation) {
            // A copy, since each element deletes its own. Only the timeline behind it stays
            // shared.
            child->m_SegmentInformation = new SegmentInformation(*parent->m_SegmentInformation);
            Hold(sizeof(SegmentInformation) + InformationBytes(*child->m_SegmentInformation));
        } else {
            const uint64_t before = InformationBytes(*child->m_SegmentInformation);
            child->m_SegmentInformation->SetUninitializeProperties(parent->m_SegmentInformation);
            const uint64_t after = InformationBytes(*child->m_SegmentInformation);
            // Only the growth of the texts is added, because the object was counted when it was
            // made. The comparison keeps the unsigned difference from wrapping.
            Hold(after > before ? after - before : 0);
        }
    }
    // Uses the state from before the copy: by now the child has information whenever the parent
    // does, and the pointer would no longer tell whose it was.
    if (parent->m_IsSegmentTemplate && !hadInformation)
        child->m_IsSegmentTemplate = true;
}

void MediaPresentationDescHandler::ComputeCommonPeriodASAttributesAndElements()
{
    // A true on the Period switches the set on; a false there leaves the set's own value as it is.
    if (m_CurrentPeriod->m_BitstreamSwitching)
        m_CurrentAdaptationSet->m_BitstreamSwitching = true;
    ComputeSegmentInfo(m_CurrentAdaptationSet, m_CurrentPeriod);
}

// Completes a Representation at its end with the values it does not give itself. It needs the
// AdaptationSet still open, because part of what is inherited lies in the set's details.
void MediaPresentationDescHandler::ComputeCommonASRepAttributesAndElements()
{
    if (!m_CurrentRepresentation || !m_CurrentAdaptationSet)
        return;
    Representation& representation = *m_CurrentRepresentation;
    const AdaptationSet& set = *m_CurrentAdaptationSet;
    CommonElemAndAttrs& own = representation.m_CommonAttributes;
    const CommonElemAndAttrs& inherited = set.m_CommonAttributes;
    if (own.m_Width == 0)
        own.m_Width = inherited.m_Width;
    if (own.m_Height == 0)
        own.m_Height = inherited.m_Height;
    if (own.m_Codecs.empty())
        own.m_Codecs = inherited.m_Codecs;
    // 7 stands for not given, as it lies outside the 0 to 6 that the MPD schema allows. 0 is a
    // real value here and must not be replaced.
    if (own.m_StartWithSAP == 7)
        own.m_StartWithSAP = inherited.m_StartWithSAP;
    // The mark is inherited along with the value, so it stays known whether any level gave one.
    if (!own.m_CodingDependencySet) {
        own.m_CodingDependency = inherited.m_CodingDependency;
        own.m_CodingDependencySet = inherited.m_CodingDependencySet;
    }
    // The FramePacking descriptors of the AdaptationSet are not copied: the
    // rule at the Representation's end reads them where it has none.
    if (representation.m_Details && set.m_Details) {
        // Both sets of details still exist here: the Representation's are released after this
        // call, the AdaptationSet's only at its own end.
        OpenElementDetails& ownDetails = *representation.m_Details;
        const OpenElementDetails& inheritedDetails = *set.m_Details;
        if (ownDetails.m_StringList.empty())
            ownDetails.m_StringList = inheritedDetails.m_StringList;
        if (ownDetails.m_Sar.empty())
            ownDetails.m_Sar = inheritedDetails.m_Sar;
        if (ownDetails.m_FrameRate.empty())
            ownDetails.m_FrameRate = inheritedDetails.m_FrameRate;
        if (ownDetails.m_MimeType.empty())
            ownDetails.m_MimeType = inheritedDetails.m_MimeType;
        if (ownDetails.m_MaxPlayoutRate == INVALID_MAXPLAYOUTRATE)
            ownDetails.m_MaxPlayoutRate = inheritedDetails.m_MaxPlayoutRate;
    }
    if (representation.m_DefaultKID.empty())
        representation.m_DefaultKID = set.m_DefaultKID;
    if (representation.m_ByteRange.empty())
        representation.m_ByteRange = set.m_ByteRange;
    // The Period is asked directly, because its byte range is not copied to the AdaptationSet.
    if (representation.m_ByteRange.empty() && m_CurrentPeriod)
        representation.m_ByteRange = m_CurrentPeriod->m_ByteRange;
    // The set comes before the Period, and each call fills only what is still unset, so the nearer
    // level wins: with a timescale of 1000 on the set and 90000 on the Period, the Representation
    // gets 1000.
    ComputeSegmentInfo(&representation, &set);
    // The AdaptationSet takes the Period's segment information only when it
    // ends, after its Representations: a SegmentTemplate given on the Period
    // alone must reach them too, or they would name no media at all.
    ComputeSegmentInfo(&representation, m_CurrentPeriod);
}

// Derives both types from the first codec listed; any further ones are ignored.
void MediaPresentationDescHandler::ComputeRepresentationTrackType()
{
    Representation& representation = *m_CurrentRepresentation;
    std::vector<std::string> codecs;
    split(representation.m_CommonAttributes.m_Codecs, ',', codecs);
    if (!codecs.empty()) {
        // The part before the first dot is the sample entry: "avc1.640028" gives "avc1". Without a
        // dot the search returns npos, and the whole text is taken, as for "ac-3".
        const std::string::size_type dot = codecs[0].find('.');
        representation.m_SampleEntryType = codecs[0].substr(0, dot);
    }
    struct SampleEntryTrackType {
        const char* m_SampleEntry;
        const char* m_TrackType;
    };
    static constexpr SampleEntryTrackType SAMPLE_ENTRY_TRACK_TYPES[] = {
        {"hev1", "Video"},
        {"avc3", "Video"},
        {"avc1", "Video"},
        {"mp4a", "Audio"},
        {"ac-3", "Audio"},
        {"ec-3", "Audio"},
        {"dtsc", "Audio"},
        {"dtse", "Audio"},
        {"dtsh", "Audio"},
        {"dtsl", "Audio"},
        {"mlpa", "Audio"},
        {"cfft", "Subtitle"},
        {"cffi", "Subtitle"},
    };
    // The comparison is exact, case included. A sample entry outside the table keeps its name in
    // m_SampleEntryType, sets no track type and raises the finding below.
    for (const SampleEntryTrackType& row : SAMPLE_ENTRY_TRACK_TYPES) {
        if (representation.m_SampleEntryType == row.m_SampleEntry) {
            representation.m_TrackType = row.m_TrackType;
            return;
        }
    }
    Raise(Error(STRE_SOURCE, 26, SEVERITY_ERROR, 0, "Representation@id=%s, Representation@codecs=%s",
                representation.m_Id.c_str(), representation.m_CommonAttributes.m_Codecs.c_str()));
}

// Takes the key ID only from a descriptor whose scheme and value both match and that gives one;
// other descriptors leave the element's key ID as it is. If several match, the last one holds.
void MediaPresentationDescHandler::ComputeDefaultKID(BaseElement* element, const Descriptor* descriptor)
{
    if (descriptor->m_SchemeIdUri != DEFAULT_KID_SCHEMA || descriptor->m_Value != "cenc" ||
        descriptor->m_DefaultKID.empty())
        return;
    // The dashes of the UUID form are dropped, so its 36 characters become 32. The case of the
    // letters is kept, and the text is not checked for being hexadecimal.
    std::string kid;
    for (char c : descriptor->m_DefaultKID) {
        if (c != '-')
            kid += c;
    }
    element->m_DefaultKID = kid;
}
