// Content ratings against the rating systems of their region.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/MetadataSchemas.h"
#include "support/RequiredMetadataDocument.h"

namespace {

// A Rating element: the region element (country or countryRegion) with its
// text, then System, Value and each reason.
std::string RatingElement(const std::string& regionElement, const std::string& region, const std::string& system,
                          const std::string& value, const std::vector<std::string>& reasons)
{
    // The arguments go into the markup unescaped, so they must already be valid XML text. System
    // and Value are written even when their text is empty, which is why the row without these two
    // elements spells out its XML by hand.
    std::string text = "<Rating><Region><" + regionElement + ">" + region + "</" + regionElement + "></Region><System>" +
                       system + "</System><Value>" + value + "</Value>";
    // An empty list adds no Reason element, while a list holding one empty string adds an empty
    // element. The NZ row relies on that difference.
    for (const std::string& reason : reasons)
        text += "<Reason>" + reason + "</Reason>";
    return text + "</Rating>";
}

// Findings are compared as whole ordered lists, so the rows also fix the order of the checks. For
// the US, TV-15 with reason X gives the reason finding (.20) before the value finding (.19); for
// IE, the value finding comes first. An unknown system also differs by region: the US and FR rows
// stop after .18, while the GB row goes on to report its reason V but not its value PG. A
// countryRegion such as CA-QC is reported under its country, CA.
TEST(RequiredMetadataRatingsTest, RatingsAgainstTheSystemsOfTheirRegion)
{
    // The ratings text may hold several Rating elements in a row, as the last row does with a
    // sound US rating and a faulty GB one. An empty findings list means that the row must report
    // nothing, not that its result is ignored.
    const struct {
        const char* name;
        std::string ratings;
        std::vector<std::string> findings;
    } cases[] = {
        {"US MPAA PG-13", RatingElement("country", "US", "MPAA", "PG-13", {}), {}},
        {"US MPAA value without its hyphen", RatingElement("country", "US", "MPAA", "PG13", {}),
         {"E XML .19@0:Region='US', Rating System='MPAA', Rating='PG13'"}},
        {"US TVPG reason unknown", RatingElement("country", "US", "TVPG", "TV-14", {"V", "X"}),
         {"E XML .20@0:Region='US', Rating System='TVPG', Reason='X'"}},
        {"US reasons before the value", RatingElement("country", "US", "TVPG", "TV-15", {"X"}),
         {"E XML .20@0:Region='US', Rating System='TVPG', Reason='X'",
          "E XML .19@0:Region='US', Rating System='TVPG', Rating='TV-15'"}},
        {"US MPAA takes no reason", RatingElement("country", "US", "MPAA", "R", {"violence"}),
         {"E XML .20@0:Region='US', Rating System='MPAA', Reason='violence'"}},
        {"US system unknown ends the test", RatingElement("country", "US", "BBFC", "NOPE", {"X"}),
         {"E XML .18@0:Region='US', Rating System='BBFC'"}},
        {"missing System and Value", "<Rating><Region><country>US</country></Region></Rating>",
         {"E XML .18@0:Region='US', Rating System=''"}},
        {"GB unknown system still tests reasons", RatingElement("country", "GB", "MPAA", "PG", {"V"}),
         {"E XML .18@0:Region='GB', Rating System='MPAA'", "E XML .20@0:Region='GB', Rating System='MPAA', Reason='V'"}},
        {"FR unknown system tests nothing more", RatingElement("country", "FR", "MPAA", "PG", {"V"}),
         {"E XML .18@0:Region='FR', Rating System='MPAA'"}},
        {"CA CBSC EXEMPT", RatingElement("country", "CA", "CBSC", "EXEMPT", {}), {}},
        {"CA Quebec PG", RatingElement("country", "CA", "Quebec", "PG", {}),
         {"E XML .19@0:Region='CA', Rating System='Quebec', Rating='PG'"}},
        {"CA ESRB has its own values", RatingElement("country", "CA", "ESRB", "E10", {}), {}},
        {"US ESRB E10 is not a US value", RatingElement("country", "US", "ESRB", "E10", {}),
         {"E XML .19@0:Region='US', Rating System='ESRB', Rating='E10'"}},
        {"DE Keine in any case", RatingElement("country", "DE", "FSK", "keine", {}), {}},
        {"DE 14", RatingElement("country", "DE", "FSK", "14", {}),
         {"E XML .19@0:Region='DE', Rating System='FSK', Rating='14'"}},
        {"DE any reason", RatingElement("country", "DE", "FSK", "12", {"V"}),
         {"E XML .20@0:Region='DE', Rating System='FSK', Reason='V'"}},
        {"value before reasons outside the US", RatingElement("country", "IE", "IFCOF", "12", {"X"}),
         {"E XML .19@0:Region='IE', Rating System='IFCOF', Rating='12'",
          "E XML .20@0:Region='IE', Rating System='IFCOF', Reason='X'"}},
        {"countryRegion with a province", RatingElement("countryRegion", "CA-QC", "Quebec", "13+", {}), {}},
        {"countryRegion tested by its country", RatingElement("countryRegion", "CA-QC", "Quebec", "PG", {}),
         {"E XML .19@0:Region='CA', Rating System='Quebec', Rating='PG'"}},
        {"lower-case region is not tested", RatingElement("country", "us", "none", "none", {"x"}), {}},
        {"other region is not tested", RatingElement("country", "JP", "none", "none", {}), {}},
        {"AU ACMA with reasons", RatingElement("country", "AU", "ACMA", "MA15+", {"V", "L"}), {}},
        {"AU NCS takes no reason", RatingElement("country", "AU", "NCS", "M", {"V"}),
         {"E XML .20@0:Region='AU', Rating System='NCS', Reason='V'"}},
        {"empty reason of a system without reasons", RatingElement("country", "NZ", "OFLC", "R16", {""}), {}},
        {"values are compared whole", RatingElement("country", "US", "RIAA", "Explicit", {}),
         {"E XML .19@0:Region='US', Rating System='RIAA', Rating='Explicit'"}},
        {"each rating on its own",
         RatingElement("country", "US", "MPAA", "G", {}) + RatingElement("country", "GB", "BBFC", "12A", {}),
         {"E XML .19@0:Region='GB', Rating System='BBFC', Rating='12A'"}},
    };
    test::MetadataCheck check;
    for (const auto& c : cases) {
        // The registry is global to the process, so it is reset before each row to keep one row's
        // document from influencing the next.
        FileProperties::GlobalFileProperties().Reset();
        // The ratings are wrapped in a Ratings element inside a complete required metadata
        // document. EXPECT_EQ lets the loop go on after a mismatch, and the streamed name tells
        // which row failed.
        EXPECT_EQ(test::RuleFindings(check.Required(test::RequiredMetadata("<Ratings>" + c.ratings + "</Ratings>"))),
                  c.findings)
            << c.name;
    }
    // This test has no fixture to tidy up after it, so it resets the registry itself before other
    // tests run in the same process.
    FileProperties::GlobalFileProperties().Reset();
}

}  // namespace
