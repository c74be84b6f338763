#include "subtitles/TimingModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/Fraction.h"
#include "core/MediaProfiles.h"
#include "core/Utilities.h"
#include "subtitles/Event.h"
#include "subtitles/ImageInfo.h"
#include "subtitles/PairFindings.h"
#include "subtitles/RegionElement.h"
#include "subtitles/SubTime.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/TimedElement.h"
#include "subtitles/TimedTextXml.h"
#include "subtitles/Timeline.h"

namespace {

struct RenderRates {
    double m_BackgroundDraw;
    double m_ImageCopy;
    uint32_t m_ImageDecode;
    double m_TextRender;
    double m_TextRenderCJK;
    double m_GlyphCopy;
    double m_GlyphBuffer;
};

// clang-format off
constexpr RenderRates SD_HD_RATES = {12.0, 6.0, 1048576, 1.2, 0.6, 12.0, 1.0};
constexpr RenderRates PD_RATES    = {12.0, 0,   0,       1.2, 0.6, 12.0, 1.0};
constexpr RenderRates OTHER_RATES = {0,    0,   0,       1.0, 1.0, 1.0,  1.0};
// clang-format on

struct CodePointRange {
    uint32_t m_First;
    uint32_t m_Last;
};

// Control characters: no cost, no glyph.
// clang-format off
constexpr CodePointRange UnicodeIgnore_Ranges[] = {
    {0x0, 0x1F},
    {0x7F, 0x9F},
};

// CJK ideographs, rendered at their own rate.
constexpr CodePointRange CJK_Ranges[] = {
    {0x4E00, 0x9FFF},
    {0x3400, 0x4DBF},
    {0x20000, 0x2A6DF},
    {0x2A700, 0x2B73F},
    {0x2B740, 0x2B81F},
    {0xF900, 0xFAFF},
    {0x2F800, 0x2FA1D},
};
// clang-format on

template <size_t N>
bool InRanges(const CodePointRange (&ranges)[N], uint32_t c)
{
    for (const CodePointRange& range : ranges) {
        if (c >= range.m_First && c <= range.m_Last)
            return true;
    }
    return false;
}

// The code point that starts at `i` of `text`, a surrogate pair taken as
// one; `i` is left on its last unit. The code points a text's render time
// leaves out are 0.
uint32_t RenderedCodePoint(const std::u16string& text, size_t& i)
{
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) * 0x400) + (uint32_t(text[i + 1]) - 0xDC00);
        ++i;
    }
    return InRanges(UnicodeIgnore_Ranges, c) ? 0 : c;
}

// The pixel total a document's images may have.
constexpr uint64_t MAX_IMAGE_PIXELS = 2u << 20;

uint64_t& GlyphsLookedUpCount()
{
    static uint64_t glyphs = 0;
    return glyphs;
}

uint64_t& LayoutsMeasuredCount()
{
    static uint64_t layouts = 0;
    return layouts;
}

uint64_t& EventsWorkedOnCount()
{
    static uint64_t events = 0;
    return events;
}

SubTime ZeroTime()
{
    SubTime zero;
    return zero.Zero();
}

// Exact glyph-buffer sums are made for sizes up to this many root heights
// whose denominators have a common multiple up to this.
constexpr double MAX_EXACT_FONT_SIZE = 16;
constexpr uint64_t MAX_EXACT_DENOMINATOR = uint64_t(1) << 40;

// The simplest fraction, with a denominator up to 2^22, of which the value is
// a rounding: within 2^-46 of it, relative, room for the few roundings that a
// computed size has been through. The convergents of the value's continued
// fraction are tried in turn (Euclid's algorithm on the double's exact
// binary fraction); the first close enough is the one. Two fractions of
// such denominators are at least 2^-44 apart, so for sizes up to the root
// height it is the fraction the value was computed from. False below 2^-20
// (but for 0), above 2^20, and where no convergent of that size is close
// enough.
bool SimplestFraction(double value, uint64_t& numerator, uint64_t& denominator)
{
    using UInt = unsigned __int128;
    constexpr UInt MAX_DENOMINATOR = UInt(1) << 22;
    constexpr int TOLERANCE_BITS = 46;
    if (value == 0) {
        numerator = 0;
        denominator = 1;
        return true;
    }
    if (!(value >= 0x1p-20 && value <= 0x1p20))
        return false;
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);  // in [0.5, 1): value = mantissa * 2^exponent
    const UInt n = uint64_t(std::ldexp(mantissa, 53));
    const UInt d = UInt(1) << (53 - exponent);  // exponent from -19 to 21
    UInt dividend = n;
    UInt divisor = d;
    UInt h0 = 0, h1 = 1;  // numerators of the two previous convergents
    UInt k0 = 1, k1 = 0;  // and their denominators
    while (divisor != 0) {
        const UInt a = dividend / divisor;
        const UInt k = a * k1 + k0;
        if (k > MAX_DENOMINATOR)
            return false;
        const UInt h = a * h1 + h0;
        // |n/d - h/k| <= n/d * 2^-46, in integers: |n k - h d| * 2^46 <= n k.
        // With k up to 2^22 and d up to 2^72 both products stay below 2^76.
        const UInt nk = n * k;
        const UInt hd = h * d;
        const UInt difference = nk > hd ? nk - hd : hd - nk;
        if ((difference << TOLERANCE_BITS) <= nk) {
            numerator = uint64_t(h);
            denominator = uint64_t(k);
            return true;
        }
        const UInt remainder = dividend - a * divisor;
        dividend = divisor;
        divisor = remainder;
        h0 = h1;
        h1 = h;
        k0 = k1;
        k1 = k;
    }
    return false;
}

// Seconds from the window's lower to its upper bound; none when it runs
// backwards (a document whose times lie before the previous one's).
double WindowSeconds(const Interval& window)
{
    if (!(window.m_Lower <= window.m_Upper))
        return 0.0;
    return SubTime::ToSeconds(window.m_Upper - window.m_Lower);
}

// The laid-out text as a finding shows it: ASCII, every other byte and
// every control character (line feeds included) as "_".
std::string PrintableText(const std::u16string& text)
{
    std::string narrow = TimedTextXml::Utf8(reinterpret_cast<const XMLCh*>(text.c_str()), text.size());
    for (char& c : narrow) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7F)
            c = '_';
    }
    return narrow;
}

// The render time of a text in one style of font size `s`, glyph by glyph:
// a glyph that `buffered` says is buffered already (which records it) is
// copied, any other drawn at its rate.
template <typename Buffered>
double TextRenderTime(const std::u16string& text, double s, double copyRate, double rate, double rateCJK,
                      Buffered&& buffered)
{
    double total = 0.0;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t c = RenderedCodePoint(text, i);
        if (c == 0)
            continue;
        if (buffered(c))
            total += s * s / copyRate;
        else
            total += s * s / (InRanges(CJK_Ranges, c) ? rateCJK : rate);
    }
    return total;
}

// Whether glyphs of these font sizes, each size with its number of glyphs
// and each glyph taking its size squared, exceed the buffer's capacity;
// `contents` is their sum.
bool SizesOverflow(const std::map<double, uint64_t>& counts, double capacity, double& contents)
{
    double sum = 0.0;
    for (const auto& [size, count] : counts)
        sum += double(count) * size * size;
    contents = sum;

    // Summed in doubles, 225 glyphs of the default size came to
    // 1.0000000000000018 and overflowed the buffer they fill exactly. The
    // sizes are fractions made of decimal lengths, the root height and
    // percentages (1/15, 54/1080); each is taken back to that fraction and
    // the buffer is summed exactly. Sizes that are no such fraction, and
    // buffers of so many different denominators that the exact sum could
    // leave Fraction's 128 bits, keep the double sum.
    uint64_t numerator = 0;
    uint64_t denominator = 0;
    if (!SimplestFraction(capacity, numerator, denominator))
        return sum > capacity;
    const Fraction exactCapacity(numerator, denominator);
    Fraction exact(0);
    uint64_t commonDenominator = 1;
    for (const auto& [size, count] : counts) {
        if (!(size <= MAX_EXACT_FONT_SIZE) || !SimplestFraction(size, numerator, denominator))
            return sum > capacity;
        commonDenominator = commonDenominator / CalculateGCD(commonDenominator, denominator) * denominator;
        if (commonDenominator > MAX_EXACT_DENOMINATOR)
            return sum > capacity;
        const Fraction fraction(numerator, denominator);
        exact += Fraction(count) * fraction * fraction;
    }
    contents = exact.ToDouble();
    return exact > exactCapacity;
}

// Whether a region's own opacity of 0 keeps its content from being painted.
bool Transparent(const RegionElement& region)
{
    const StyleValue* opacity = region.m_OwnStyles.Find("opacity");
    return opacity && std::atof(opacity->c_str()) == 0.0;
}

}  // namespace

TimingModel::TimingModel(ConfigOptions& options, std::vector<Error>& errors)
    : m_RenderWindow(ZeroTime(), ZeroTime()), m_DecodeWindow(ZeroTime(), ZeroTime()), m_FontWrapper(options, errors)
{
    SetRates();
}

TimingModel::TimingModel(std::vector<Error>& errors, const FreeTypeWrapper& fonts)
    : m_RenderWindow(ZeroTime(), ZeroTime()), m_DecodeWindow(ZeroTime(), ZeroTime()), m_FontWrapper(fonts, errors)
{
    SetRates();
}

void TimingModel::SetRates()
{
    const uint32_t profile = FileProperties::GlobalFileProperties().m_MediaProfile;
    const RenderRates& rates = profile == MediaProfiles::SD_MEDIA_PROFILE || profile == MediaProfiles::HD_MEDIA_PROFILE
                                   ? SD_HD_RATES
                               : profile == MediaProfiles::PD_MEDIA_PROFILE ? PD_RATES
                                                                            : OTHER_RATES;
    m_BackgroundDrawRate = rates.m_BackgroundDraw;
    m_ImageCopyRate = rates.m_ImageCopy;
    m_ImageDecodeRate = rates.m_ImageDecode;
    m_TextRenderRate = rates.m_TextRender;
    m_TextRenderRateCJK = rates.m_TextRenderCJK;
    m_GlyphCopyRate = rates.m_GlyphCopy;
    m_GlyphBufferSize = rates.m_GlyphBuffer;
}

TimingModel::~TimingModel() = default;

void TimingModel::InitFragment(uint32_t frameRateNum, uint32_t frameRateDen, uint32_t rootWidth, uint32_t rootHeight,
                               const std::string& documentName)
{
    ForgetDocument();
    m_FrameRateNum = frameRateNum;
    m_FrameRateDen = frameRateDen;
    m_RootWidth = rootWidth;
    m_RootHeight = rootHeight;
    m_DocumentName = documentName;
}

double TimingModel::NormalizedArea(uint32_t width, uint32_t height) const
{
    // 64-bit products: no extent of a region or an image wraps them.
    const uint64_t root = uint64_t(m_RootWidth) * m_RootHeight;
    if (root == 0)
        return 0.0;
    return double(uint64_t(width) * height) / double(root);
}

void TimingModel::ForgetDocument()
{
    for (const auto& entry : m_ShownGlyphs)
        m_PrevGlyphBuffer.insert(entry.first);
    m_ShownGlyphs.clear();
    m_ShownSizes.clear();
    m_SizesChanged = true;
    m_Content.clear();
    m_TextPlaces.clear();
    m_RegionPlaces.clear();
    m_RegionsByFirst.clear();
    m_Painted = 0;
    m_Begun.clear();
    m_TimeTerms = ExactSum();
    m_AreaTerms = ExactSum();
    m_UnsummedTerms = 0;
    m_Elements.clear();
    m_Layouts.clear();
}

uint64_t TimingModel::GlyphsLookedUp()
{
    return GlyphsLookedUpCount();
}

uint64_t TimingModel::LayoutsMeasured()
{
    return LayoutsMeasuredCount();
}

uint64_t TimingModel::EventsWorkedOn()
{
    return EventsWorkedOnCount();
}

bool TimingModel::GlyphBuffered(const GlyphKey& key) const
{
    return m_ShownGlyphs.count(key) != 0 || m_PrevGlyphBuffer.count(key) != 0 || m_GlyphBuffer.count(key) != 0;
}

bool TimingModel::CheckGlyphBuffers(uint32_t codePoint, const ComputedStyleSet& style)
{
    ++GlyphsLookedUpCount();
    GlyphKey key(codePoint, style);
    const bool buffered = GlyphBuffered(key);
    m_GlyphBuffer.insert(std::move(key));
    return buffered;
}

double TimingModel::CalcTextRenderTime(const TimedElement& element, std::vector<Error>& /*errors*/)
{
    const ComputedStyleSet& style = element.m_ComputedStyle;
    return TextRenderTime(element.m_Text, style.m_FontSize, m_GlyphCopyRate, m_TextRenderRate, m_TextRenderRateCJK,
                          [&](uint32_t c) { return CheckGlyphBuffers(c, style); });
}

TimingModel::ShownElement& TimingModel::Measured(const TimedElement& element)
{
    ShownElement& shown = m_Elements[&element];
    if (!shown.m_Measured) {
        // The sum as CalcTextRenderTime makes it when every glyph is a copy:
        // the same additions in the same order, so the same value.
        shown.m_Measured = true;
        const double s = element.m_ComputedStyle.m_FontSize;
        // The few glyphs of most texts are looked for among those met; a
        // set takes over for a text of many.
        constexpr size_t FEW_GLYPHS = 32;
        std::vector<uint32_t>& codePoints = shown.m_CodePoints;
        std::unordered_set<uint32_t> met;
        for (size_t i = 0; i < element.m_Text.size(); ++i) {
            const uint32_t c = RenderedCodePoint(element.m_Text, i);
            if (c == 0)
                continue;
            if (codePoints.size() < FEW_GLYPHS) {
                if (std::find(codePoints.begin(), codePoints.end(), c) == codePoints.end())
                    codePoints.push_back(c);
            } else {
                if (met.empty())
                    met.insert(codePoints.begin(), codePoints.end());
                if (met.insert(c).second)
                    codePoints.push_back(c);
            }
            shown.m_CopiedTime += s * s / m_GlyphCopyRate;
        }
    }
    return shown;
}

double TimingModel::BegunTextTime(const TimedElement& element, const ShownElement& shown)
{
    const ComputedStyleSet& style = element.m_ComputedStyle;
    bool copied = true;
    for (uint32_t c : shown.m_CodePoints) {
        ++GlyphsLookedUpCount();
        if (!GlyphBuffered(GlyphKey(c, style))) {
            copied = false;
            break;
        }
    }
    if (copied)
        return shown.m_CopiedTime;
    // As CalcTextRenderTime walks it, its own glyphs buffered from their
    // first character on; they join the shown ones after.
    std::unordered_set<uint32_t> met;
    return TextRenderTime(element.m_Text, style.m_FontSize, m_GlyphCopyRate, m_TextRenderRate, m_TextRenderRateCJK,
                          [&](uint32_t c) {
                              ++GlyphsLookedUpCount();
                              return !met.insert(c).second || GlyphBuffered(GlyphKey(c, style));
                          });
}

void TimingModel::ShowGlyphs(const TimedElement& element, const ShownElement& shown, bool show)
{
    const ComputedStyleSet& style = element.m_ComputedStyle;
    for (uint32_t c : shown.m_CodePoints) {
        GlyphKey key(c, style);
        if (show) {
            if (m_ShownGlyphs[std::move(key)]++ == 0) {
                ++m_ShownSizes[style.m_FontSize];
                m_SizesChanged = true;
            }
            continue;
        }
        const auto glyph = m_ShownGlyphs.find(key);
        if (glyph == m_ShownGlyphs.end() || --glyph->second != 0)
            continue;
        m_ShownGlyphs.erase(glyph);
        const auto size = m_ShownSizes.find(style.m_FontSize);
        if (size != m_ShownSizes.end() && --size->second == 0)
            m_ShownSizes.erase(size);
        m_SizesChanged = true;
    }
}

void TimingModel::AddTerm(ExactSum& sum, double term)
{
    if (term >= 0 && std::isfinite(term))
        sum.Add(term);
    else
        ++m_UnsummedTerms;
}

void TimingModel::SubtractTerm(ExactSum& sum, double term)
{
    if (term >= 0 && std::isfinite(term))
        sum.Subtract(term);
    else
        --m_UnsummedTerms;
}

void TimingModel::Show(uint64_t place, const Event* event)
{
    ++EventsWorkedOnCount();
    const auto [entry, added] = m_Content.emplace(place, ContentEvent{event, false});
    const RegionElement* region = event ? event->m_Region : nullptr;
    const TimedElement* element = event ? event->m_Element : nullptr;
    if (!added || !region || !element || Transparent(*region))
        return;
    entry->second.m_Painted = true;
    ++m_Painted;
    const double regionArea = NormalizedArea(region->m_ExtentWidth, region->m_ExtentHeight);
    std::set<uint64_t>& places = m_RegionPlaces[region];
    if (places.empty() && region->m_OwnStyles.Has("backgroundColor"))
        AddTerm(m_AreaTerms, regionArea);
    if (places.empty() || place < *places.begin()) {
        if (!places.empty())
            m_RegionsByFirst.erase({*places.begin(), region});
        m_RegionsByFirst.emplace(place, region);
    }
    places.insert(place);
    AddTerm(m_AreaTerms, event->m_BackgroundCount * regionArea);
    if (element->m_Image && m_ImageCopyRate != 0)
        AddTerm(m_TimeTerms, NormalizedArea(element->m_Image->m_Width, element->m_Image->m_Height) / m_ImageCopyRate);
    if (element->m_TextCount == 0)
        return;
    m_TextPlaces.insert(place);
    ShownElement& shown = Measured(*element);
    AddTerm(m_TimeTerms, shown.m_CopiedTime);
    if (shown.m_Events++ != 0)
        return;
    // Shown in the interval before, a text's glyphs are all buffered: only
    // a text that begins to be shown costs anything but copies.
    shown.m_BegunIn = m_Intervals;
    shown.m_BegunTime = BegunTextTime(*element, shown);
    m_Begun.push_back(element);
    ShowGlyphs(*element, shown, true);
}

void TimingModel::Hide(uint64_t place)
{
    ++EventsWorkedOnCount();
    const auto entry = m_Content.find(place);
    if (entry == m_Content.end())
        return;
    const ContentEvent content = entry->second;
    m_Content.erase(entry);
    if (!content.m_Painted)
        return;
    const Event* event = content.m_Event;
    const RegionElement* region = event->m_Region;
    const TimedElement* element = event->m_Element;
    --m_Painted;
    const double regionArea = NormalizedArea(region->m_ExtentWidth, region->m_ExtentHeight);
    const auto places = m_RegionPlaces.find(region);
    if (*places->second.begin() == place) {
        m_RegionsByFirst.erase({place, region});
        if (places->second.size() > 1)
            m_RegionsByFirst.emplace(*std::next(places->second.begin()), region);
    }
    places->second.erase(place);
    if (places->second.empty()) {
        m_RegionPlaces.erase(places);
        if (region->m_OwnStyles.Has("backgroundColor"))
            SubtractTerm(m_AreaTerms, regionArea);
    }
    SubtractTerm(m_AreaTerms, event->m_BackgroundCount * regionArea);
    if (element->m_Image && m_ImageCopyRate != 0)
        SubtractTerm(m_TimeTerms,
                     NormalizedArea(element->m_Image->m_Width, element->m_Image->m_Height) / m_ImageCopyRate);
    if (element->m_TextCount == 0)
        return;
    m_TextPlaces.erase(place);
    ShownElement& shown = m_Elements[element];
    SubtractTerm(m_TimeTerms, shown.m_CopiedTime);
    if (--shown.m_Events == 0)
        ShowGlyphs(*element, shown, false);
}

double TimingModel::PaintTimeInOrder(double clear)
{
    // The additions of the paint time, in the order of the content: each
    // region's own background where it is first seen, every event's fills,
    // images and text, a text that began costing its own time where it is
    // first met and a copy of each glyph after.
    double area = 0.0;
    double time = 0.0;
    std::unordered_set<const RegionElement*> regionsSeen;
    std::unordered_set<const TimedElement*> textsSeen;
    for (const auto& [place, content] : m_Content) {
        ++EventsWorkedOnCount();
        if (!content.m_Painted)
            continue;
        const Event& event = *content.m_Event;
        const RegionElement* region = event.m_Region;
        const TimedElement* element = event.m_Element;
        if (regionsSeen.insert(region).second && region->m_OwnStyles.Has("backgroundColor"))
            area += NormalizedArea(region->m_ExtentWidth, region->m_ExtentHeight);
        area += event.m_BackgroundCount * NormalizedArea(region->m_ExtentWidth, region->m_ExtentHeight);
        if (element->m_Image && m_ImageCopyRate != 0)
            time += NormalizedArea(element->m_Image->m_Width, element->m_Image->m_Height) / m_ImageCopyRate;
        if (element->m_TextCount != 0) {
            const ShownElement& shown = m_Elements[element];
            const bool first = textsSeen.insert(element).second;
            time += first && shown.m_BegunIn == m_Intervals ? shown.m_BegunTime : shown.m_CopiedTime;
        }
    }
    if (m_BackgroundDrawRate != 0)
        time += (clear + area) / m_BackgroundDrawRate;
    return time;
}

bool TimingModel::PaintTimeExceeds(double clear, double available, double& time)
{
    // The paint time is a sum of the content's terms in its order, each
    // addition rounded. Its terms that stay the same while shown are summed
    // exactly as they come and go, and those of the texts that began are
    // added to them: the sum in order lies within the roundings of its
    // additions of that exact one (no term is negative), so where the
    // exact sum is farther than those from the time available, and from
    // where the printed value changes, it tells what the sum in order
    // would. Only a sum too close to tell is made in order.
    bool summed = m_UnsummedTerms == 0;
    ExactSum terms = m_TimeTerms;
    for (const TimedElement* element : m_Begun) {
        const ShownElement& shown = m_Elements[element];
        if (shown.m_Events == 0)
            continue;
        if (!std::isfinite(shown.m_BegunTime))
            summed = false;
        else if (summed) {
            terms.Add(shown.m_BegunTime);
            terms.Subtract(shown.m_CopiedTime);
        }
    }
    // At most four additions for each painted event, and three after them.
    const double additions = 4 * double(m_Painted) + 3;
    double exact = 0;
    if (summed && additions < 0x1p40) {
        exact = terms.Value();
        if (m_BackgroundDrawRate != 0)
            exact += (clear + m_AreaTerms.Value()) / m_BackgroundDrawRate;
    }
    // Each addition rounds by at most 2^-53 of the sum so far, and the
    // exact sum's value here by 2^-50 of it: room to spare.
    const double margin = (additions + 16) * 0x1p-52 * exact + 0x1p-1000;
    if (!summed || !(additions < 0x1p40) || !std::isfinite(exact) || exact > 0x1p1000 ||
        (exact - margin <= available && exact + margin > available)) {
        time = PaintTimeInOrder(clear);
        return time > available;
    }
    time = exact;
    if (exact + margin <= available)
        return false;
    char low[64];
    char high[64];
    std::snprintf(low, sizeof low, "%5.2lf", exact - margin);
    std::snprintf(high, sizeof high, "%5.2lf", exact + margin);
    if (std::strcmp(low, high) != 0)
        time = PaintTimeInOrder(clear);
    return true;
}

std::vector<const TimingModel::ContentEvent*> TimingModel::TextFitEvents()
{
    // Walked from region to region and from text to text, never over the
    // events between: while as many texts are measured as regions were
    // seen, the next is at or after the next region's first place.
    std::vector<const ContentEvent*> texts;
    uint64_t seen = 0;
    uint64_t from = 0;
    auto region = m_RegionsByFirst.begin();
    for (;;) {
        if (texts.size() == seen) {
            if (region == m_RegionsByFirst.end())
                break;
            from = region->first;
            ++seen;
            ++region;
        }
        const auto text = m_TextPlaces.lower_bound(from);
        if (text == m_TextPlaces.end())
            break;
        while (region != m_RegionsByFirst.end() && region->first <= *text) {
            ++seen;
            ++region;
        }
        ++EventsWorkedOnCount();
        texts.push_back(&m_Content.at(*text));
        from = *text + 1;
    }
    return texts;
}

void TimingModel::CheckInterval(const Interval& interval, const std::vector<Event*>& events,
                                std::vector<Error>& errors, PairFindings* findings)
{
    // All of the interval before ends and all of this one begins, at places
    // after all of those before.
    std::vector<PlacedEvent> ended;
    for (const auto& [place, content] : m_Content)
        ended.emplace_back(place, content.m_Event);
    const uint64_t first = m_Content.empty() ? 0 : m_Content.rbegin()->first + 1;
    std::vector<PlacedEvent> begun;
    for (size_t i = 0; i < events.size(); ++i)
        begun.emplace_back(first + i, events[i]);
    CheckInterval(interval, begun, ended, errors, findings);
}

void TimingModel::CheckInterval(const Interval& interval, const std::vector<PlacedEvent>& begun,
                                const std::vector<PlacedEvent>& ended, std::vector<Error>& errors,
                                PairFindings* findings)
{
    // Content shown across many intervals repeats these findings in each:
    // past the bounds of what the run lists they are counted, not made.
    const auto wanted = [findings](unsigned id, Severity severity) {
        return !findings || findings->Wanted(id, severity);
    };
    const auto keep = [&errors, findings](const Error& finding) {
        if (findings)
            findings->Keep(finding);
        else
            errors.push_back(finding);
    };
    double clear = 1.0;
    if (m_IsFirstInterval) {
        m_RenderWindow.m_Lower = ZeroTime();
        m_RenderWindow.m_Upper = interval.m_Lower;
        clear = 0.0;
    }

    // What begins is shown first, in order, so that a text that begins
    // finds in the buffers the glyphs of the interval before (those of
    // what ends among them) and those of the texts before it.
    ++m_Intervals;
    m_Begun.clear();
    for (const auto& [place, event] : begun)
        Show(place, event);
    for (const auto& [place, event] : ended)
        Hide(place);

    if (m_FrameRateNum != 0) {
        const double available = WindowSeconds(m_RenderWindow);
        double time = 0.0;
        if (PaintTimeExceeds(clear, available, time) && wanted(39, SEVERITY_ERROR)) {
            const Event* event = m_Content.empty() ? nullptr : m_Content.begin()->second.m_Event;
            const uint64_t line = !event || !event->m_Element ? 0 : event->m_Element->m_Line;
            keep(Error(SUBT, 39, SEVERITY_ERROR, line,
                       "File: %s\n  Interval starting at %s, ending at %s\n  Content requires %5.2lf seconds "
                       "to render but only %5.2lf seconds are available",
                       m_DocumentName.c_str(), SubTime::ToString(interval.m_Lower).c_str(),
                       SubTime::ToString(interval.m_Upper).c_str(), time, available));
        }
    }

    if (!m_Content.empty()) {
        m_RenderWindow = interval;
        m_IsFirstInterval = false;
    } else {
        m_RenderWindow.m_Upper = interval.m_Upper;
    }

    for (const ContentEvent* text : TextFitEvents()) {
        const RegionElement* region = text->m_Event->m_Region;
        const TimedElement* element = text->m_Event->m_Element;
        // A paragraph shown in many intervals is laid out once in its
        // region's width: the layout depends on nothing else.
        const auto [layout, added] =
            m_Layouts.try_emplace(std::make_pair(element, int32_t(region->m_ExtentWidth)), Layout{{0, 0, 0, 0}, {}});
        if (added) {
            ++LayoutsMeasuredCount();
            std::u16string text;
            if (element->m_StyledChars)
                layout->second.m_Box =
                    m_FontWrapper.ComputeStyledCharBuffer(*element->m_StyledChars, int32_t(region->m_ExtentWidth), text);
            // A glyph of a font that failed to be read measures nothing.
            BitReader::CheckReadFailures();
            // Only what a finding's detail can hold is kept of the text:
            // the findings are the same, and a long paragraph's findings
            // are made without formatting all of its text each time.
            layout->second.m_Printable = PrintableText(text);
            if (layout->second.m_Printable.size() > Error::MAX_DETAIL_BYTES)
                layout->second.m_Printable.resize(Error::MAX_DETAIL_BYTES);
        }
        const FT_BBox box = layout->second.m_Box;
        const std::string& printable = layout->second.m_Printable;
        const int64_t height = int64_t(box.yMax) - int64_t(box.yMin);
        const int64_t width = int64_t(box.xMax) - int64_t(box.xMin);
        if (int64_t(region->m_ExtentHeight) < height && wanted(100, SEVERITY_WARNING)) {
            keep(Error(SUBT, 100, SEVERITY_WARNING, element->m_Line, "Region Height is %u, Text height is %lld\nText: %s",
                       region->m_ExtentHeight, (long long)height, printable.c_str()));
        }
        if (int64_t(region->m_ExtentWidth) < width && wanted(100, SEVERITY_WARNING)) {
            keep(Error(SUBT, 100, SEVERITY_WARNING, element->m_Line, "Region Width is %u, Text width is %lld\nText: %s",
                       region->m_ExtentWidth, (long long)width, printable.c_str()));
        }
    }

    double sum = 0.0;
    if (GlyphBufferOverflows(sum) && wanted(89, SEVERITY_ERROR)) {
        keep(Error(SUBT, 89, SEVERITY_ERROR, 0,
                   "File: %s\n  Interval starting at %s, ending at %s\n  Glyph buffer size is %.5lf but contains %.5lf",
                   m_DocumentName.c_str(), SubTime::ToString(interval.m_Lower).c_str(),
                   SubTime::ToString(interval.m_Upper).c_str(), m_GlyphBufferSize, sum));
    }

    // The shown glyphs stay as the buffer before; those recorded one by
    // one move there.
    m_PrevGlyphBuffer.swap(m_GlyphBuffer);
    m_GlyphBuffer.clear();
}

bool TimingModel::GlyphBufferOverflows(double& contents) const
{
    // Each glyph takes its font size squared: the current buffer is the
    // glyphs shown and those recorded one by one.
    if (m_GlyphBuffer.empty()) {
        if (m_SizesChanged) {
            m_SizesOverflow = SizesOverflow(m_ShownSizes, m_GlyphBufferSize, m_SizesContents);
            m_SizesChanged = false;
        }
        contents = m_SizesContents;
        return m_SizesOverflow;
    }
    std::map<double, uint64_t> counts = m_ShownSizes;
    for (const GlyphKey& key : m_GlyphBuffer) {
        if (m_ShownGlyphs.count(key) == 0)
            ++counts[key.second.m_FontSize];
    }
    return SizesOverflow(counts, m_GlyphBufferSize, contents);
}

void TimingModel::CheckFragment(const std::vector<ImageInfo*>& images, const Timeline& timeline,
                                std::vector<Error>& errors)
{
    // A document without time points has nothing to check; it still takes
    // its place on the track.
    if (timeline.m_Points.empty()) {
        AddEmptyFragment();
        return;
    }
    ForgetDocument();
    const Interval total = timeline.GetTotalInterval();
    const SubTime start = m_IsFirstFragment ? ZeroTime() : m_DecodeWindow.m_Upper;
    m_IsFirstFragment = false;
    // A document that ends before the previous one ended leaves its images
    // no time at all to be decoded in.
    m_DecodeWindow = start <= total.m_Upper ? Interval(start, total.m_Upper) : Interval(total.m_Upper, total.m_Upper);

    // 64-bit: the sizes of two large images must not wrap the total to a
    // small number.
    uint64_t pixels = 0;
    for (const ImageInfo* image : images) {
        if (image)
            pixels += uint64_t(image->m_Width) * image->m_Height;
    }
    if (!images.empty() && pixels > MAX_IMAGE_PIXELS) {
        errors.emplace_back(SUBT, 38, SEVERITY_ERROR, 0, "Images from fragment: %s\nTotal number of pixels is %llu",
                            m_DocumentName.c_str(), (unsigned long long)pixels);
    }

    if (m_ImageDecodeRate != 0 && m_FrameRateNum != 0) {
        const double available = WindowSeconds(m_DecodeWindow);
        const double required = double(pixels) / m_ImageDecodeRate;
        if (required > available) {
            errors.emplace_back(SUBT, 37, SEVERITY_ERROR, 0,
                                "Images are from fragment: %s\n  time available for decode: %6.2lf sec\n  time "
                                "required for decode: %6.2lf sec\n",
                                m_DocumentName.c_str(), available, required);
        }
    }

    if (!m_IsLastDocument && m_DocumentDuration < m_TickRate) {
        errors.emplace_back(SUBT, 46, SEVERITY_ERROR, 0, "File: %s\n  has a duration of %u ticks at a rate of %u ticks per second",
                            m_DocumentName.c_str(), m_DocumentDuration, m_TickRate);
    }

    if (m_FrameRateNum != 0 && m_TickRate != 0) {
        const uint64_t begin = total.m_Lower.ToTicksFrameRounded();
        const uint64_t end = total.m_Upper.ToTicks();
        const uint64_t documentEnd = m_DocumentStart + m_DocumentDuration;
        if (begin < m_DocumentStart) {
            errors.emplace_back(SUBT, 49, SEVERITY_ERROR, 0,
                                "File: %s\n  Event begins at %llu ticks which precedes document start at %llu ticks",
                                m_DocumentName.c_str(), (unsigned long long)begin,
                                (unsigned long long)m_DocumentStart);
        }
        if (end > documentEnd) {
            errors.emplace_back(SUBT, 49, SEVERITY_ERROR, 0,
                                "File: %s\n  Event ends at %llu ticks which follows document end at %llu ticks",
                                m_DocumentName.c_str(), (unsigned long long)end, (unsigned long long)documentEnd);
        }
    } else {
        errors.emplace_back(fourCC('F', 'I', 'L', 'E'), 40, SEVERITY_ERROR, 0,
                            "File: %s\n  timeline begin and end times not validated; frame_rate_num=%u, tick_rate=%u",
                            m_DocumentName.c_str(), m_FrameRateNum, m_TickRate);
    }

    m_DocumentStart += m_DocumentDuration;
}

void TimingModel::AddEmptyFragment()
{
    m_DocumentStart += m_DocumentDuration;
}
