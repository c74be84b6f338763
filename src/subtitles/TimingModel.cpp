#include "subtitles/TimingModel.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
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
    m_TextGlyphs.clear();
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

bool TimingModel::CheckGlyphBuffers(uint32_t codePoint, const ComputedStyleSet& style)
{
    ++GlyphsLookedUpCount();
    GlyphKey key(codePoint, style);
    const bool buffered = m_PrevGlyphBuffer.count(key) != 0 || m_GlyphBuffer.count(key) != 0;
    m_GlyphBuffer.insert(std::move(key));
    return buffered;
}

double TimingModel::CalcTextRenderTime(const TimedElement& element, std::vector<Error>& /*errors*/)
{
    const ComputedStyleSet& style = element.m_ComputedStyle;
    const double s = style.m_FontSize;
    const std::u16string& text = element.m_Text;
    double total = 0.0;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t c = RenderedCodePoint(text, i);
        if (c == 0)
            continue;
        if (CheckGlyphBuffers(c, style))
            total += s * s / m_GlyphCopyRate;
        else
            total += s * s / (InRanges(CJK_Ranges, c) ? m_TextRenderRateCJK : m_TextRenderRate);
    }
    return total;
}

double TimingModel::IntervalTextTime(const TimedElement& element, std::vector<Error>& errors)
{
    const ComputedStyleSet& style = element.m_ComputedStyle;
    const double s = style.m_FontSize;
    const std::u16string& text = element.m_Text;
    TextGlyphs& glyphs = m_TextGlyphs[&element];
    if (glyphs.m_CopyRate != m_GlyphCopyRate) {
        // The sum as CalcTextRenderTime makes it when every glyph is a copy:
        // the same additions in the same order, so the same value.
        glyphs = TextGlyphs();
        glyphs.m_CopyRate = m_GlyphCopyRate;
        std::unordered_set<uint32_t> met;
        for (size_t i = 0; i < text.size(); ++i) {
            const uint32_t c = RenderedCodePoint(text, i);
            if (c == 0)
                continue;
            if (met.insert(c).second)
                glyphs.m_CodePoints.push_back(c);
            glyphs.m_CopiedTime += s * s / m_GlyphCopyRate;
        }
    }
    std::vector<GlyphKey> keys;
    keys.reserve(glyphs.m_CodePoints.size());
    for (uint32_t c : glyphs.m_CodePoints) {
        ++GlyphsLookedUpCount();
        GlyphKey key(c, style);
        if (m_PrevGlyphBuffer.count(key) == 0 && m_GlyphBuffer.count(key) == 0)
            return CalcTextRenderTime(element, errors);
        keys.push_back(std::move(key));
    }
    for (GlyphKey& key : keys)
        m_GlyphBuffer.insert(std::move(key));
    return glyphs.m_CopiedTime;
}

void TimingModel::CheckInterval(const Interval& interval, const std::vector<Event*>& events,
                                std::vector<Error>& errors, PairFindings* findings)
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

    std::set<const RegionElement*> regionsSeen;
    std::vector<std::pair<const RegionElement*, const TimedElement*>> textPairs;
    // Set elements whose intervals overlap give an element several events in
    // one interval. From its second event in an interval on, every glyph of
    // the element is in the buffer and its text costs the same each time:
    // that cost is reckoned once instead of glyph by glyph for each event.
    std::unordered_map<const TimedElement*, std::optional<double>> repeatedTextTime;
    double area = 0.0;
    double time = 0.0;
    for (const Event* event : events) {
        const RegionElement* region = event ? event->m_Region : nullptr;
        const TimedElement* element = event ? event->m_Element : nullptr;
        if (!region || !element)
            continue;
        const StyleValue* opacity = region->m_OwnStyles.Find("opacity");
        if (opacity && std::atof(opacity->c_str()) == 0.0)
            continue;
        if (regionsSeen.insert(region).second && region->m_OwnStyles.Has("backgroundColor"))
            area += NormalizedArea(region->m_ExtentWidth, region->m_ExtentHeight);
        area += event->m_BackgroundCount * NormalizedArea(region->m_ExtentWidth, region->m_ExtentHeight);
        if (element->m_Image && m_ImageCopyRate != 0)
            time += NormalizedArea(element->m_Image->m_Width, element->m_Image->m_Height) / m_ImageCopyRate;
        if (element->m_TextCount != 0) {
            if (textPairs.size() < regionsSeen.size())
                textPairs.emplace_back(region, element);
            const auto [repeated, first] = repeatedTextTime.try_emplace(element);
            if (first) {
                time += IntervalTextTime(*element, errors);
            } else {
                if (!repeated->second)
                    repeated->second = IntervalTextTime(*element, errors);
                time += *repeated->second;
            }
        }
    }
    if (m_BackgroundDrawRate != 0)
        time += (clear + area) / m_BackgroundDrawRate;

    if (m_FrameRateNum != 0) {
        const double available = WindowSeconds(m_RenderWindow);
        if (time > available && wanted(39, SEVERITY_ERROR)) {
            const uint64_t line = events.empty() || !events[0] || !events[0]->m_Element ? 0 : events[0]->m_Element->m_Line;
            keep(Error(SUBT, 39, SEVERITY_ERROR, line,
                       "File: %s\n  Interval starting at %s, ending at %s\n  Content requires %5.2lf seconds "
                       "to render but only %5.2lf seconds are available",
                       m_DocumentName.c_str(), SubTime::ToString(interval.m_Lower).c_str(),
                       SubTime::ToString(interval.m_Upper).c_str(), time, available));
        }
    }

    if (!events.empty()) {
        m_RenderWindow = interval;
        m_IsFirstInterval = false;
    } else {
        m_RenderWindow.m_Upper = interval.m_Upper;
    }

    for (const auto& [region, element] : textPairs) {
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

    m_PrevGlyphBuffer.swap(m_GlyphBuffer);
    m_GlyphBuffer.clear();
}

bool TimingModel::GlyphBufferOverflows(double& contents) const
{
    // Each glyph takes its font size squared. Glyphs of one size together.
    std::map<double, uint64_t> counts;
    for (const GlyphKey& key : m_GlyphBuffer)
        ++counts[key.second.m_FontSize];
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
    if (!SimplestFraction(m_GlyphBufferSize, numerator, denominator))
        return sum > m_GlyphBufferSize;
    const Fraction capacity(numerator, denominator);
    Fraction exact(0);
    uint64_t commonDenominator = 1;
    for (const auto& [size, count] : counts) {
        if (!(size <= MAX_EXACT_FONT_SIZE) || !SimplestFraction(size, numerator, denominator))
            return sum > m_GlyphBufferSize;
        commonDenominator = commonDenominator / CalculateGCD(commonDenominator, denominator) * denominator;
        if (commonDenominator > MAX_EXACT_DENOMINATOR)
            return sum > m_GlyphBufferSize;
        const Fraction fraction(numerator, denominator);
        exact += Fraction(count) * fraction * fraction;
    }
    contents = exact.ToDouble();
    return exact > capacity;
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
