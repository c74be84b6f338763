// The rules applied to every attribute of a timed-text start tag, and the
// comparison of the frame rate declared on tt with the video's.

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "subtitles/SubTime.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/SubtitleHandler.h"
#include "subtitles/TextScanner.h"
#include "subtitles/TimedTextXml.h"
#include "subtitles/URI.h"

namespace {

// TTML's frame rate where a document gives a multiplier but no rate.
const uint32_t DEFAULT_FRAME_RATE = 30;
// Cell-unit findings of one attribute value: past this many positions the
// value says nothing new, and a huge value must not yield a finding per byte.
const int MAX_CELL_FINDINGS = 16;

// Tests the ASCII range directly, so the locale plays no part and a byte of a multi-byte UTF-8
// character is simply no digit, whatever the sign of char.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A bare "m" counts as em too, and the root extent rule then names the unit 'em' in its message
// for either spelling.
bool IsEm(const std::string& unit)
{
    return unit == "em" || unit == "m";
}

// Looks at the local name alone. The namespace is the caller's matter: the cell-unit rule also
// requires the TTS namespace, the rule on lengths does not.
bool IsLengthName(const std::string& name)
{
    return name == "extent" || name == "origin" || name == "fontSize" || name == "lineHeight" || name == "padding" ||
           name == "textOutline";
}

// Euclid's algorithm: 48 and 18 go through the remainders 12, 6 and 0 and give 6. If one number is
// 0 the result is the other; two zeros give 0, which must not be divided by, so the caller asks
// only when both are nonzero.
uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b)
{
    if (a < b)
        std::swap(a, b);
    while (b != 0) {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

}  // namespace

// Takes the attributes in one pass, in the order the parser gives them, and puts each through
// every rule. m_ElementName must already name this element. What a rule stores in a member is seen
// by the rules after it, by later attributes of the tag, by later tags and by Validate, so the
// order of the rules matters.
void SubtitleHandler::ApplyAttributeRules(const xercesc::Attributes& attributes, bool createdTimedElement)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const std::string& element = m_ElementName;
    const auto references = m_ElementReferences.find(element);
    // Decided before the loop, so a progressivelyDecodable attribute turns the reference check on
    // from the next tag, not for the tag that carries it. It also guards the iterator, which is
    // dereferenced below only when this is true.
    const bool checkReferences = m_ProgressivelyDecodable && references != m_ElementReferences.end();
    // The caller may pass true only once the new element is on the stack: back() would otherwise
    // give another element, or be undefined on an empty stack. For other tags the pointer is null
    // and the timing setters are skipped.
    TimedElement* timed = createdTimedElement ? m_ElementStack.back() : nullptr;

    // The rate and its multiplier may come in either order, so both are gathered here and compared
    // after the loop. The starting values let either stand alone: a multiplier of "1000 1001"
    // without a rate means 30*1000/1001.
    bool frameRateRead = false;
    uint32_t frameRate = DEFAULT_FRAME_RATE;
    uint32_t multiplierNum = 1;
    uint32_t multiplierDen = 1;

    std::u16string collapsed;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        const std::string ns = TimedTextXml::Utf8(attributes.getURI(i));
        const std::string local = TimedTextXml::Utf8(attributes.getLocalName(i));
        const std::string qname = TimedTextXml::Utf8(attributes.getQName(i));
        const XMLCh* raw = attributes.getValue(i);
        // A copy, because collapseWS works in place and the parser's value is const. A null value
        // is treated as empty.
        collapsed.assign(raw ? raw : u"");
        if (!collapsed.empty())
            xercesc::XMLString::collapseWS(&collapsed[0]);
        // Read through c_str() because collapsing can shorten the text without changing the
        // string's size; the conversion has to stop at the new terminator.
        const std::string value = TimedTextXml::Utf8(collapsed.c_str());
        // The excerpt is for messages only. Comparisons and parsing use the whole value.
        const std::string shown = TextScanner::Excerpt(value);
        const auto raise = [&](unsigned id, const std::string& message) { RaiseAtTag(id, SEVERITY_ERROR, message); };
        const auto nameValue = [&]() { return qname + "='" + shown + "'"; };

        // 1. Namespace names that look like the CFF metadata one but are not.
        if (ns.find("cff-tt-meta") != std::string::npos && ns != URI::CFF())
            RaiseAtTag(104, SEVERITY_WARNING, ns);

        // 2. Prohibited attributes.
        const std::string key = ns + ":" + local;
        // An attribute without a namespace has a key that starts with the colon. In an image
        // document a key found in both tables yields both findings.
        if (m_ProhibitedAttributes.count(key))
            raise(4, qname + " is not allowed");
        if (m_IsImage && m_ProhibitedAttributesImage.count(key))
            raise(76, qname + " is not allowed");

        // 3. The root container extent.
        if (element == "tt" && ns == URI::TTS() && local == "extent") {
            // A complete value has four fields: "1920px 1080px" gives 1920, px, 1080, px. With the
            // last unit missing only three are counted and the value is reported as unparsable,
            // though the numbers already read stay in the root size.
            TextScanner scan(value);
            std::string unit1, unit2;
            double width = 0, height = 0;
            int fields = 0;
            if (TextScanner::Readable(value) && scan.ReadDouble(width)) {
                m_RootWidth = width;
                ++fields;
                if (scan.ReadWord(unit1, 19)) {
                    ++fields;
                    if (scan.ReadDouble(height)) {
                        m_RootHeight = height;
                        ++fields;
                        if (scan.ReadWord(unit2, 19))
                            ++fields;
                    }
                }
            }
            if (fields == 4) {
                // Set whatever the units are, so an extent in a wrong unit gets its own finding
                // here but does not also make later px lengths count as lacking a root extent.
                m_HasRootExtent = true;
                // Picks the first unit that is not px: for "px" and "em" it is the second one.
                const std::string& wrong = unit1 != "px" ? unit1 : unit2;
                if (unit1 != "px" || unit2 != "px") {
                    raise(8, IsEm(wrong) ? std::string("expected units of 'px' instead found 'em'")
                                         : "expected units of 'px' instead found '" + wrong + "'");
                } else {
                    // The track's size is 16.16 fixed point: 125829120 / 65536 is 1920. Dividing
                    // by a power of two is exact in a double, so the comparison below needs no
                    // tolerance.
                    const double trackWidth = double(m_TrackWidth) / 65536.0;
                    const double trackHeight = double(m_TrackHeight) / 65536.0;
                    if (trackWidth != m_RootWidth || trackHeight != m_RootHeight) {
                        char message[256];
                        std::snprintf(message, sizeof message, "expected: %.0lf, %.0lf found: %.0lf, %.0lf\n",
                                      trackWidth, trackHeight, m_RootWidth, m_RootHeight);
                        raise(7, message);
                    }
                }
            } else {
                raise(5, "failure parsing " + nameValue());
            }
        }

        // 4, 5. Kept for the checks after the parse.
        if (element == "tt" && local == "schemaLocation") {
            // The flag lets ValidateSchemaLocation tell a missing attribute from an empty one.
            m_HasSchemaLocation = true;
            m_SchemaLocation = value;
        }
        // Each profile element with this attribute replaces the value kept before, so
        // ValidateUseProfile judges the last one.
        if (element == "profile" && local == "use") {
            m_HasProfileUse = true;
            m_ProfileUse = value;
        }

        // 6. Cell units; 7. blur radius.
        if (ns == URI::TTS() && IsLengthName(local)) {
            int cells = 0;
            // Starts at 1 because a cell unit needs a digit before it. In "10c 2c" the positions 2
            // and 5 match, one followed by a space and one at the end; in "1cm" the c is followed
            // by a letter and does not.
            for (size_t at = 1; at < value.size() && cells < MAX_CELL_FINDINGS; ++at) {
                if (value[at] == 'c' && IsDigit(value[at - 1]) && (at + 1 == value.size() || value[at + 1] == ' ')) {
                    raise(9, nameValue());
                    ++cells;
                }
            }
            if (local == "textOutline") {
                std::vector<std::string> pieces;
                split(value, ' ', pieces);
                // Three pieces are colour, thickness and blur. Two pieces include a blur only if
                // the first is a number: "2px 1px" is reported, "black 2px" is not.
                if (pieces.size() >= 3 || (pieces.size() == 2 && !pieces[0].empty() && IsDigit(pieces[0][0])))
                    raise(10, nameValue());
            }
        }

        // 8. Tick rate; 9. time base. Tick times are read at m_TickRate (the
        // track's timescale, else the description's tick rate), never at the
        // document's own: a document that says otherwise is told so, whatever
        // gives the video's timing. A description without a tick rate gives
        // none to compare with.
        if (ns == URI::TTP() && local == "tickRate") {
            // Set even if the value cannot be read, so that a bad tick rate is reported once here
            // and not again at every tick time.
            m_HasTickRate = true;
            TextScanner scan(value);
            int32_t rate = 0;
            if (scan.ReadInt(rate) != TextScanner::READ) {
                raise(5, "failure parsing " + nameValue());
            } else if (uint32_t(rate) != m_TickRate && (m_UseVideoStream || m_TickRate != 0)) {
                raise(11, "Expected: " + std::to_string(int32_t(m_TickRate)) + " found: " + std::to_string(rate));
            }
        }
        if (ns == URI::TTP() && local == "timeBase" && value != "media")
            raise(12, nameValue());

        // 10. Time expressions.
        if (ns.empty() && (local == "begin" || local == "dur" || local == "end")) {
            SubTime time;
            const int result = time.Parse(value);
            // Tested apart from the parse result, so a tick time can raise this and still be
            // counted or reported by the switch. The tick rate must have been met before the time
            // expression.
            if (time.m_Form == SubTime::FORM_TICKS && !m_HasTickRate)
                raise(93, "Ticks time expression found without ttp:TickRate");
            switch (result) {
            // Only these two results are counted. Validate warns when a document has both kinds,
            // so a failed expression must not add to either.
            case SubTime::CLOCK_TIME:
                ++m_ClockTimeCount;
                break;
            case SubTime::OFFSET_TIME:
                ++m_OffsetTimeCount;
                break;
            case SubTime::UNKNOWN_METRIC:
                raise(14, nameValue());
                break;
            case SubTime::FRAME_OUT_OF_RANGE:
                raise(20, nameValue());
                break;
            default:
                raise(5, "failure parsing " + nameValue());
                break;
            }
            // Runs after a failed parse too: the element then receives the time as Parse left it.
            if (timed) {
                if (local == "begin")
                    timed->SetBegin(time);
                else if (local == "end")
                    timed->SetEnd(time);
                else
                    timed->SetDur(time);
            }
        }
        if (ns.empty() && local == "timeContainer" && timed && value == "seq")
            timed->SetSequential();

        // 11. The frame rate declared on tt.
        if (element == "tt" && ns == URI::TTP() && local == "frameRate") {
            TextScanner scan(value);
            int32_t rate = 0;
            // A failed read leaves frameRateRead alone, so the parse finding is not followed by a
            // mismatch computed from the default rate.
            if (scan.ReadInt(rate) == TextScanner::READ) {
                frameRate = uint32_t(rate);
                frameRateRead = true;
            } else {
                raise(5, "failure parsing " + nameValue());
            }
        }
        if (element == "tt" && ns == URI::TTP() && local == "frameRateMultiplier") {
            TextScanner scan(value);
            int32_t num = 0, den = 0;
            // Both numbers are needed before either is taken over; with only one the multiplier
            // stays 1/1.
            if (scan.ReadInt(num) == TextScanner::READ && scan.ReadInt(den) == TextScanner::READ) {
                multiplierNum = uint32_t(num);
                multiplierDen = uint32_t(den);
                frameRateRead = true;
            } else {
                raise(5, "failure parsing " + nameValue());
            }
        }

        // 12, 13. The CFF metadata attributes.
        if (ns == URI::CFF() && local == "forcedDisplayMode") {
            if (element != "body" && element != "region" && element != "p" && element != "div" && element != "span") {
                raise(45, "found '" + local + "' on '" + element + "' element");
            } else {
                // Set for any value, since the mere use of the attribute makes
                // ValidateSchemaLocation expect the metadata schema. The track's forced flag needs
                // "true", and another value does not clear it.
                m_HasForcedDisplayMode = true;
                if (value == "true")
                    registry.m_SubtitleForcedFlags[m_TrackId] = true;
            }
        }
        if (ns == URI::CFF() && local == "progressivelyDecodable") {
            // Presence and value are kept apart: presence adds the metadata schema to those
            // expected, while "true" turns on the reference check and the check of begin order in
            // Validate.
            m_HasProgressivelyDecodable = true;
            if (value == "true")
                m_ProgressivelyDecodable = true;
        }

        // 14. The language against the required metadata.
        if (!registry.m_HaveSubtitleDescriptions && ns == URI::XML() && local == "lang" && !value.empty()) {
            // Compared as exact text, so "en" against "en-US" is a finding. An empty xml:lang is
            // not compared.
            const auto language = registry.m_MetadataTrackLanguages.find(m_TrackId);
            if (language == registry.m_MetadataTrackLanguages.end())
                raise(47, "unable to find language value for matching track in Required Metadata");
            else if (language->second != value)
                raise(47, "found '" + shown + "', expected '" + language->second + "'");
        }

        // 15. The origin of smpte:information.
        if (m_InInformation && element == "information" && local == "origin" && value.find(':') == std::string::npos &&
            value != "NONE")
            raise(70, "origin='" + shown + "'");

        // 16. Text profile only.
        if (m_IsText) {
            if (ns == URI::TTS() && local == "fontSize") {
                // A single size ends at the second ReadWord and passes; "10px 20px" yields two
                // words and is reported.
                TextScanner scan(value);
                std::string first, second;
                if (TextScanner::Readable(value) && scan.ReadWord(first, 19) && scan.ReadWord(second, 19))
                    raise(73, "length values " + first + " and " + second + " found");
            }
            if (ns == URI::SMPTE() && (local == "image" || local == "backgroundImage" ||
                                       local == "backgroundImageVertical" || local == "backgroundImageHorizontal"))
                raise(85, "found " + qname);
        }

        // 17. The root container's origin.
        if (element == "tt" && local == "origin") {
            TextScanner scan(value);
            // Both start at 0, so a value that is not readable raises nothing here.
            double x = 0, y = 0;
            if (TextScanner::Readable(value) && scan.ReadDouble(x))
                scan.ReadDouble(y);
            if (x != 0 || y != 0)
                raise(86, "origin found to be " + shown);
        }

        // 18. Lengths.
        if (IsLengthName(local)) {
            double numbers[4] = {0, 0, 0, 0};
            std::string units[4];
            int pairs = 0;
            if (TextScanner::Readable(value)) {
                TextScanner scan(value);
                std::string colour;
                // Never more than the four slots of the arrays above. For textOutline the first
                // word is taken as the colour, so "black 2px" leaves the one pair 2 and px.
                const int most = local == "textOutline" ? 2 : 4;
                if (local != "textOutline" || scan.ReadWord(colour, 19)) {
                    while (pairs < most && scan.ReadDouble(numbers[pairs])) {
                        if (!scan.ReadWord(units[pairs], 9)) {
                            // A number without a unit still counts as a pair, so that "-5" is
                            // caught as negative.
                            ++pairs;
                            break;
                        }
                        ++pairs;
                    }
                }
            }
            // Gathered over all pairs first, so an attribute gets at most one finding of each
            // kind: "-1px -2px" is reported once.
            bool negative = false, pixels = false, em = false;
            for (int p = 0; p < pairs; ++p) {
                negative = negative || numbers[p] < 0;
                pixels = pixels || units[p] == "px";
                em = em || IsEm(units[p]);
            }
            if (negative)
                raise(81, "negative length found in attribute " + qname);
            // Relies on the root extent rule having run earlier in this same pass; otherwise the
            // px units of the tt extent itself would be reported.
            if (!m_HasRootExtent && pixels)
                raise(84, "px units found without tts:extent");
            if (m_IsImage && em)
                raise(83, "'em' length units found in attribute " + qname);
        }

        // 19. Forward references of a progressively decodable document.
        if (checkReferences && references->second.count(local)) {
            // During the parse the maps hold what has been defined so far, so a miss here means
            // that the definition comes later or not at all.
            if (local == "style" && !m_Styles.Find(value))
                raise(99, "style " + shown + " referenced before defined");
            else if (local == "region" && !m_Regions.Find(value))
                raise(99, "region " + shown + " referenced before defined");
        }
    }

    if (frameRateRead) {
        // A rate or multiplier of 0 is no frame rate: it is reported as
        // declared, never divided by.
        uint32_t num = frameRate * multiplierNum;
        uint32_t den = multiplierDen;
        // Reduced to lowest terms, so that equal rates compare equal: a rate of 48 with multiplier
        // "1 2" becomes 24/1, and 30 with "1000 1001" stays 30000/1001.
        if (num != 0 && den != 0) {
            const uint32_t divisor = GreatestCommonDivisor(num, den);
            num /= divisor;
            den /= divisor;
        }
        // Compares numerator and denominator separately, so the video's rate must be in lowest
        // terms as well: 50/2 there would not match 25/1.
        if (num != m_FrameRateNum || den != m_FrameRateDen) {
            char message[256];
            std::snprintf(message, sizeof message, "expected: %d/%d found: %d/%d (%d*%d/%d)", int(m_FrameRateNum),
                          int(m_FrameRateDen), int(num), int(den), int(frameRate),
                          int(multiplierNum), int(multiplierDen));
            RaiseAtTag(18, SEVERITY_ERROR, message);
        }
    }
}
