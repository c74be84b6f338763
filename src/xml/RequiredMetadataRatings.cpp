// Content ratings of the required metadata against the rating systems of
// the eight regions whose systems are known: each Rating is tested when it
// ends, by the region its country or countryRegion names.

#include <cstring>

#include "xml/MetadataText.h"
#include "xml/RequiredMetadataHandler.h"

using metadata_text::EqualsIgnoringCase;
using metadata_text::XML_SOURCE;

namespace {

// How a region tests a rating.
struct RatingRegion {
    // The code is compared with the rating's region by exact, case-sensitive match, so "us" would
    // not find the "US" row.
    const char* m_Region;
    // An unknown system still has its reasons tested (against no reasons).
    bool m_ReasonsOfUnknownSystem;
    // Reasons are tested before the value.
    bool m_ReasonsFirst;
};

// A rating whose region has no row here passes without a finding, so a system added to
// RATING_SYSTEMS takes effect only if its region is listed here too.
constexpr RatingRegion RATING_REGIONS[] = {
    {"US", false, true},
    {"GB", true, false},
    {"CA", true, false},
    {"NZ", false, false},
    {"AU", false, false},
    {"IE", false, false},
    {"FR", false, false},
    {"DE", false, false},
};

// One rating system of a region: its values and reasons, each list '|'
// separated (empty: none). A value named as caseless matches in any case.
struct RatingSystem {
    // Region and system together form the key: "ESRB" stands under both US and CA with different
    // values, so "E10+" passes in the first and fails in the second.
    const char* m_Region;
    const char* m_System;
    const char* m_Values;
    // An empty list does not switch the test off: a rating of such a system may still carry empty
    // reasons, but a non-empty one is a finding.
    const char* m_Reasons;
    const char* m_CaselessValue;
};

// clang-format off
constexpr RatingSystem RATING_SYSTEMS[] = {
    {"US", "TVPG", "TV-G|TV-Y|TV-Y7|TV-PG|TV-14|TV-MA", "V|S|L|D|FV", nullptr},
    {"US", "MPAA", "G|PG|PG-13|R|NC-17|NR|M|GP|SMA|X", "", nullptr},
    {"US", "MPAAT", "GB|RB", "", nullptr},
    {"US", "FAB", "C|F|PD|PD-M|EM|AO", "violence|frightening|sexual|mildlang|stronglang|substance|intense|bnudity|fnudity|explicit|erotica", nullptr},
    {"US", "RIAA", "Explicit Lyrics|Explicit Content", "", nullptr},
    {"US", "ESRB", "EC|E|E10+|T|M|AO|RP", "", nullptr},
    {"GB", "BBFCT", "U|PG|12A|15|18|R18", "", nullptr},
    {"GB", "BBFC", "U|PG|12|15|18|R18|EXEMPT", "", nullptr},
    {"GB", "ELSPA", "3-10|11-14|15-17|18+", "", nullptr},
    {"CA", "CHVRS", "G|PG|14A|18A|R|EXEMPT", "", nullptr},
    {"CA", "CBSC", "C|C8|G|PG|14+|18+|EXEMPT", "", nullptr},
    {"CA", "BCFCO", "G|PG|14A|18A|R|A", "", nullptr},
    {"CA", "Alberta", "G|PG|14A|18A|R|A", "", nullptr},
    {"CA", "MFCB", "G|PG|14A|18A|R", "", nullptr},
    {"CA", "OFRB", "G|PG|14A|18A|R", "", nullptr},
    {"CA", "Quebec", "G|13+|16+|18+", "", nullptr},
    {"CA", "Maritime", "G|PG|14|14A|18|18A|R|A|EXEMPT|NA|XXX", "", nullptr},
    {"CA", "ESRB", "C|E|E10|M|A|T|RP", "", nullptr},
    {"NZ", "OFLC", "G|PG|M|R13|R15|R16|R18|RP13|RP16|R|EXEMPT", "", nullptr},
    {"AU", "ACMA", "P|C|G|PG|M|MA15+|AV15+|EXEMPT", "A|V|L|S|H|D|N|SN|M|W|B", nullptr},
    {"AU", "NCS", "G|G8+|PG|M|MA15+|R18+|X18+|EXEMPT", "", nullptr},
    {"IE", "RTE", "GA|CH|YA|PS|MA", "", nullptr},
    {"IE", "IFCOF", "G|PG|12A|15A|16|18|EXEMPT", "V|S|A", nullptr},
    {"IE", "IFCO", "G|PG|12|12RA|15|18|EXEMPT", "", nullptr},
    {"FR", "MoC", "U|10|12|16|18", "P|V", nullptr},
    {"DE", "FSK", "0|6|12|16|18", "", "Keine"},
};
// clang-format on

// True when `text` is one of the '|'-separated entries of `list`.
bool InList(const char* list, const std::string& text)
{
    const char* entry = list;
    // An empty list ends the loop at once, so it contains nothing, not even an empty text; callers
    // that accept an empty text must test for it themselves.
    while (*entry) {
        const char* end = std::strchr(entry, '|');
        // Comparing lengths first keeps a prefix from matching: in "G|PG|PG-13", the text "PG"
        // equals the second entry and "PG-1" equals none.
        const size_t length = end ? size_t(end - entry) : std::strlen(entry);
        if (text.size() == length && text.compare(0, length, entry, length) == 0)
            return true;
        // The last entry has no separator after it, so there is no next start to compute from
        // `end`.
        if (!end)
            break;
        entry = end + 1;
    }
    return false;
}

}  // namespace

// Collects the parts of the open rating for ValidateRating. Reasons add up in document order,
// while a repeated country, System or Value replaces the earlier one.
void RequiredMetadataHandler::ReadRatingText(const std::string& element, const std::string& text)
{
    if (!m_CurrentRating)
        return;
    Rating& rating = *m_CurrentRating;
    // Both country elements write the same field, so the later one wins. A countryRegion is cut at
    // its first hyphen, "CA-ON" becoming "CA"; without a hyphen the whole text is kept.
    if (element == "country")
        rating.m_Region = text;
    else if (element == "countryRegion")
        rating.m_Region = text.substr(0, text.find('-'));
    else if (element == "System")
        rating.m_System = text;
    else if (element == "Value")
        rating.m_Value = text;
    else if (element == "Reason")
        rating.m_Reasons.push_back(text);
}

// Needs an open rating, since m_CurrentRating is dereferenced without a test. Findings go straight
// to m_Errors, so the order of the tests is the order in which they are listed.
void RequiredMetadataHandler::ValidateRating()
{
    const Rating& rating = *m_CurrentRating;
    const RatingRegion* region = nullptr;
    for (const RatingRegion& r : RATING_REGIONS)
        if (rating.m_Region == r.m_Region) {
            region = &r;
            break;
        }
    if (!region)
        return;

    const RatingSystem* system = nullptr;
    for (const RatingSystem& s : RATING_SYSTEMS)
        if (rating.m_Region == s.m_Region && rating.m_System == s.m_System) {
            system = &s;
            break;
        }

    const char* regionName = region->m_Region;
    // Adds one finding per reason that fails, repeats included, and none for a rating without
    // reasons. The empty list is handled apart because InList would reject even an empty reason.
    const auto testReasons = [&](const char* reasons) {
        for (const std::string& reason : rating.m_Reasons)
            if (!(reasons[0] == '\0' ? reason.empty() : InList(reasons, reason)))
                m_Errors.push_back(Error(XML_SOURCE, 20, SEVERITY_ERROR, 0, "Region='%s', Rating System='%s', Reason='%s'",
                                         regionName, rating.m_System.c_str(), reason.c_str()));
    };
    // Without a system there are no values to compare, so the value goes untested. A GB rating of
    // an unknown system with the reasons "V" and "" gives one error 18 and one error 20, for "V".
    if (!system) {
        m_Errors.push_back(Error(XML_SOURCE, 18, SEVERITY_ERROR, 0, "Region='%s', Rating System='%s'", regionName,
                                 rating.m_System.c_str()));
        if (region->m_ReasonsOfUnknownSystem)
            testReasons("");
        // Leaving here is required: the tests below dereference `system`.
        return;
    }
    const auto testValue = [&] {
        // The list is matched exactly and the caseless value is an extra way to pass: for FSK both
        // "12" and "KEINE" are known. An empty value matches no entry and is reported.
        const bool known = InList(system->m_Values, rating.m_Value) ||
                           (system->m_CaselessValue && EqualsIgnoringCase(rating.m_Value, system->m_CaselessValue));
        if (!known)
            m_Errors.push_back(Error(XML_SOURCE, 19, SEVERITY_ERROR, 0, "Region='%s', Rating System='%s', Rating='%s'",
                                     regionName, rating.m_System.c_str(), rating.m_Value.c_str()));
    };
    // The flag changes only the order of the findings: a TVPG rating with a bad reason and a bad
    // value lists error 20 before 19, a BBFC one 19 before 20.
    if (region->m_ReasonsFirst) {
        testReasons(system->m_Reasons);
        testValue();
    } else {
        testValue();
        testReasons(system->m_Reasons);
    }
}
