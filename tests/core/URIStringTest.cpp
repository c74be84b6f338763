/*
 * Runs URIString's checks on literal identifiers and compares their results and the findings they
 * append with exact expected texts. The table tests hand each case a fresh list of errors and pass
 * it to ExpectFindings, which holds the fixed parts of a finding and the varying parts to account
 * together. Most tests build their own URIString with an explicit prefix. The last one uses the
 * process-wide instance, whose prefix comes from the global options at first use, so nothing
 * earlier in the same process may have called Instance().
 */
#include "core/URIString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/Error.h"
#include "core/Utilities.h"

namespace {

// Handed to each check and expected back in each finding. Being nonzero, it shows up an offset
// that was dropped or left at a default of zero.
const uint64_t OFFSET = 4242;

// The expected findings of a case are listed in the order in which the check reports them, as the
// comparison goes index by index.
struct Finding {
    Severity severity;
    std::string detail;
};

// Every finding of these checks is CMPF 27 at the caller's offset; only the
// severity and the detail text differ.
void ExpectFindings(const std::vector<Error>& errors, const std::vector<Finding>& expected, const std::string& name)
{
    // A differing count returns from here before the loop could index past the end of `expected`.
    // Only this helper returns: the calling test goes on with its next case, so `name` is needed
    // to tell which case failed.
    ASSERT_EQ(errors.size(), expected.size()) << name;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].Source(), fourCC('C', 'M', 'P', 'F')) << name;
        EXPECT_EQ(errors[i].Id(), 27u) << name;
        EXPECT_STREQ(errors[i].Text(), "URI identifier incorrectly specified") << name;
        EXPECT_EQ(errors[i].FileOffset(), OFFSET) << name;
        EXPECT_EQ(errors[i].GetSeverity(), expected[i].severity) << name << " #" << i;
        EXPECT_EQ(errors[i].AdditionalInfo(), expected[i].detail) << name << " #" << i;
    }
}

// The text contains the prefix the checker was built with, so this constant fits only a URIString
// made with "urn:dece".
const char* const FORM_ERROR = "URI form is incorrect; form is urn:dece:<type>:<scheme>:<SSID>";
// The space after the last quote is part of the expected text. The type named here is the one read
// from the identifier, so cases with "pid" spell out their own warning.
const char* const SCHEME_WARNING_ORG =
    "Should use an \"eidr-s\" or \"eidr-x\" scheme for identifier of type \"cid\", found: \"org\" ";

TEST(URIStringTest, CheckStructure)
{
    struct Case {
        const char* identifier;
        const char* type;
        // Whether the identifier is percent-decoded before it is split at ':'. The same encoded
        // identifier passes with true and, having no ':' left to split at, gets the form error
        // with false.
        bool decode;
        // False as soon as one error is reported; a warning alone leaves it true.
        bool result;
        std::vector<Finding> findings;
    };
    // Details quote the identifier and the type in lower case: "12G4" is reported as "12g4", and
    // the type "CID" as "cid". Each bad SSID field gets its own error, so "zzzz-12345-..." yields
    // two, and "expected only 4 digits" is the text for a field that is too short as well as for
    // one that is too long. An SSID left empty between two colons is accepted, while an identifier
    // that ends right after the scheme's colon is a form error.
    const Case cases[] = {
        {"urn:dece:cid:eidr-s:1234-5678-9ABC-DEF0-1234-X", "cid", false, true, {}},
        {"URN:DECE:CID:EIDR-X:1234-5678-9abc-def0-1234-X", "CID", false, true, {}},
        {"urn:dece:cid:org:x", "cid", false, true, {{SEVERITY_WARNING, SCHEME_WARNING_ORG}}},
        // Errors found before the scheme warning keep the result false.
        {"urn:other:cid:org:x",
         "cid",
         false,
         false,
         {{SEVERITY_ERROR, "Expected identifier to begin with: 'urn:dece'"}, {SEVERITY_WARNING, SCHEME_WARNING_ORG}}},
        {"urn:dece:pid:org:x",
         "cid",
         false,
         false,
         {{SEVERITY_ERROR, "Expected \"cid\", found: \"pid\" "},
          {SEVERITY_WARNING,
           "Should use an \"eidr-s\" or \"eidr-x\" scheme for identifier of type \"pid\", found: \"org\" "}}},
        {"urn:dece:pid:eidr-x:1234-5678-9ABC-DEF0-1234-X",
         "CID",
         false,
         false,
         {{SEVERITY_ERROR, "Expected \"cid\", found: \"pid\" "}}},
        {"urn:dece:cid:eidr-s:12G4-5678-9ABC-DEF0-1234-X",
         "cid",
         false,
         false,
         {{SEVERITY_ERROR,
           "Malformed SSID: \"12g4-5678-9abc-def0-1234-x\" - found non-hexadecimal digit(s) in field \"12g4\""}}},
        {"urn:dece:cid:eidr-s:123-5678-9ABC-DEF0-1234-X",
         "cid",
         false,
         false,
         {{SEVERITY_ERROR, "Malformed SSID: \"123-5678-9abc-def0-1234-x\" - expected only 4 digits in field \"123\""}}},
        {"urn:dece:cid:eidr-x:zzzz-12345-9ABC-DEF0-1234-X",
         "cid",
         false,
         false,
         {{SEVERITY_ERROR,
           "Malformed SSID: \"zzzz-12345-9abc-def0-1234-x\" - found non-hexadecimal digit(s) in field \"zzzz\""},
          {SEVERITY_ERROR,
           "Malformed SSID: \"zzzz-12345-9abc-def0-1234-x\" - expected only 4 digits in field \"12345\""}}},
        // The sixth field is a check character and may be anything.
        {"urn:dece:cid:eidr-s:1234-5678-9ABC-DEF0-1234-long check", "cid", false, true, {}},
        // Only SSIDs with exactly five '-' are examined.
        {"urn:dece:cid:eidr-s:1234-5678-9ABC-DEF0-1234", "cid", false, true, {}},
        {"urn:dece:cid:eidr-s:zz-zz", "cid", false, true, {}},
        {"urn:dece:cid:eidr-s::x", "cid", false, true, {}},
        {"urn:dece:cid:eidr-s:1234-5678-9ABC-DEF0-1234-",
         "cid",
         false,
         false,
         {{SEVERITY_ERROR, "Malformed SSID: \"1234-5678-9abc-def0-1234-\" - expected 6 fields separated by '-'"}}},
        // Fields after the SSID are ignored.
        {"urn:dece:cid:eidr-s:1234-5678-9ABC-DEF0-1234-X:more:fields", "cid", false, true, {}},
        {"urn:dece:cid", "cid", false, false, {{SEVERITY_ERROR, FORM_ERROR}}},
        {"urn:dece:cid:eidr-s:", "cid", false, false, {{SEVERITY_ERROR, FORM_ERROR}}},
        {"", "cid", false, false, {{SEVERITY_ERROR, FORM_ERROR}}},
        {"urn%3Adece%3Acid%3Aeidr-s%3A1234-5678-9ABC-DEF0-1234-X", "cid", true, true, {}},
        {"urn%3Adece%3Acid%3Aeidr-s%3A1234-5678-9ABC-DEF0-1234-X",
         "cid",
         false,
         false,
         {{SEVERITY_ERROR, FORM_ERROR}}},
    };
    const URIString uri("urn:dece");
    for (const Case& c : cases) {
        // CheckStructure appends, so a list shared between cases would carry old findings into the
        // next count.
        std::vector<Error> errors;
        EXPECT_EQ(uri.CheckStructure(c.identifier, c.type, OFFSET, errors, c.decode), c.result) << c.identifier;
        ExpectFindings(errors, c.findings, c.identifier);
    }
}

// The result speaks for this call only: the list already holds an error, yet a call that adds just
// a warning returns true, and the earlier entry stays in front.
TEST(URIStringTest, CheckStructureAppendsToTheCallersList)
{
    const URIString uri("urn:dece");
    std::vector<Error> errors;
    // Built with the same source, id and offset as the findings of the check, because
    // ExpectFindings demands these of every entry.
    errors.push_back(Error(fourCC('C', 'M', 'P', 'F'), 27, SEVERITY_ERROR, OFFSET, "earlier"));
    EXPECT_TRUE(uri.CheckStructure("urn:dece:cid:org:x", "cid", OFFSET, errors, false));
    ExpectFindings(errors, {{SEVERITY_ERROR, "earlier"}, {SEVERITY_WARNING, SCHEME_WARNING_ORG}}, "appended");
}

TEST(URIStringTest, PrefixIsComparedAsConfigured)
{
    // The identifier is lower-cased before the comparison, so a prefix with
    // upper-case letters never matches.
    const URIString upper("URN:DECE");
    std::vector<Error> errors;
    EXPECT_FALSE(upper.CheckStructure("URN:DECE:cid:eidr-s:1234-5678-9ABC-DEF0-1234-X", "cid", OFFSET, errors, false));
    ExpectFindings(errors, {{SEVERITY_ERROR, "Expected identifier to begin with: 'URN:DECE'"}}, "upper-case prefix");

    // The fields are taken by position whatever the prefix: with a prefix of
    // three fields the type is read from the prefix's last field.
    const URIString longer("urn:dece:v2");
    // The list still holds the finding of the upper-case prefix.
    errors.clear();
    EXPECT_FALSE(
        longer.CheckStructure("urn:dece:v2:cid:eidr-s:1234-5678-9ABC-DEF0-1234-X", "cid", OFFSET, errors, false));
    // Split at ':', the fields are urn, dece, v2, cid, eidr-s and the number. The third is taken
    // as the type and the fourth as the scheme, hence the type "v2" and the scheme "cid". The
    // prefix itself matches, so no error is reported for it.
    ExpectFindings(errors,
                   {{SEVERITY_ERROR, "Expected \"cid\", found: \"v2\" "},
                    {SEVERITY_WARNING,
                     "Should use an \"eidr-s\" or \"eidr-x\" scheme for identifier of type \"v2\", found: \"cid\" "}},
                   "prefix of three fields");
}

// CheckEncoding works on the caller's string: each reserved character is overwritten with '*',
// which keeps the length and so shows the position of each fault. '/' and '%' are not marked, and
// a '%' without two hex digits after it, as in "x%y=", is not reported by itself.
TEST(URIStringTest, CheckEncoding)
{
    const URIString uri("urn:dece");
    struct Case {
        const char* value;
        const char* marked;
    };
    const Case cases[] = {
        {"/urn:dece:pid:abc", "/urn*dece*pid*abc"},
        {"a:?#[]@!$&'()*+,;=b", "a*****************b"},
        {"x%y=", "x%y*"},
    };
    for (const Case& c : cases) {
        // A copy, since the check writes its marks into the string it is given.
        std::string value = c.value;
        std::vector<Error> errors;
        EXPECT_FALSE(uri.CheckEncoding(value, OFFSET, errors)) << c.value;
        EXPECT_EQ(value, c.marked);
        ExpectFindings(errors,
                       {{SEVERITY_ERROR, std::string("string attribute not properly percent-encoded\n"
                                                     "- character locations identified with '*'\n") +
                                             c.marked}},
                       c.value);
    }

    // Without a reserved character the string comes back unchanged and nothing is reported; the
    // empty string counts as properly encoded.
    for (const char* clean : {"", "/urn%3Adece%3Apid%3Aabc", "plain-text_with.dots~"}) {
        std::string value = clean;
        std::vector<Error> errors;
        EXPECT_TRUE(uri.CheckEncoding(value, OFFSET, errors)) << clean;
        EXPECT_EQ(value, clean);
        EXPECT_TRUE(errors.empty()) << clean;
    }
}

TEST(URIStringTest, PercentEncodeAndDecode)
{
    EXPECT_EQ(URIString::PercentEncode("a:b"), "a%3Ab");
    EXPECT_EQ(URIString::PercentEncode(""), "");
    EXPECT_EQ(URIString::PercentEncode(":?#[]@!$&'()*+,;="),
              "%3A%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D");
    // Only the reserved characters are encoded. '%', '/', the space and bytes above 0x7F pass
    // through as they are.
    EXPECT_EQ(URIString::PercentEncode("100%/x y\xC3\xA9"), "100%/x y\xC3\xA9");
    EXPECT_EQ(URIString::PercentEncode("urn:dece"), "urn%3Adece");

    struct Case {
        std::string text;
        std::string decoded;
    };
    // Two characters after a '%' are always consumed, and one that is no hex digit counts as zero
    // in its place: "%4G" is 4 * 16 + 0 = 0x40, which is '@', and "%zz" is a NUL byte. In "%41%4"
    // the first escape becomes 'A', and the second is kept because only one character follows its
    // '%'.
    const Case cases[] = {
        {"a%3Ab", "a:b"},
        {"a%3ab", "a:b"},
        {"%zz", std::string(1, '\0')},
        {"%4G", "@"},
        {"%41%42c", "ABc"},
        {"", ""},
        // A '%' too close to the end is kept with what follows it.
        {"%", "%"},
        {"ab%", "ab%"},
        {"ab%4", "ab%4"},
        {"%41%4", "A%4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(URIString::PercentDecode(c.text), c.decoded) << c.text;

    // The count guards the list itself: the round trip below would still pass if a character were
    // missing from it.
    const std::string reserved = URIString::m_ReservedCharacters;
    EXPECT_EQ(reserved.size(), 17u);
    EXPECT_EQ(URIString::PercentDecode(URIString::PercentEncode("x" + reserved + "y")), "x" + reserved + "y");
}

// The second argument has to occur somewhere in the first, at the start, in the middle or at the
// end, once both are percent-decoded and compared without regard to case. It is not symmetric:
// "pid" does not contain "urn:dece:pid", whereas an empty second argument is found in anything.
TEST(URIStringTest, CheckID)
{
    const URIString uri("urn:dece");
    EXPECT_TRUE(uri.CheckID("/urn:dece:PID:eidr-s:ABC", "pid:EIDR-S:abc"));
    EXPECT_TRUE(uri.CheckID("/urn%3Adece%3Apid%3Aorg%3Ax", "URN:DECE:PID"));
    EXPECT_TRUE(uri.CheckID("/urn:dece:pid:org:x", "urn%3Adece%3Apid"));
    EXPECT_FALSE(uri.CheckID("/urn:dece:pid:org:x", "urn%3Adece%3Acid"));
    EXPECT_FALSE(uri.CheckID("pid", "urn:dece:pid"));
    EXPECT_TRUE(uri.CheckID("anything", ""));
}

TEST(URIStringTest, InstanceTakesThePrefixOnFirstUse)
{
    // Must be set before the first call of Instance(), which takes the prefix over; the change
    // made further down no longer reaches it.
    ConfigOptions::GlobalConfigOptions().m_UriPrefix = "urn:example";
    URIString& first = URIString::Instance();
    EXPECT_EQ(first.Prefix(), "urn:example");
    ConfigOptions::GlobalConfigOptions().m_UriPrefix = "urn:changed";
    EXPECT_EQ(&URIString::Instance(), &first);
    EXPECT_EQ(URIString::Instance().Prefix(), "urn:example");

    std::vector<Error> errors;
    EXPECT_FALSE(URIString::Instance().CheckStructure("urn:dece:cid", "cid", OFFSET, errors, false));
    // The form named in the message is built from the instance's own prefix, so FORM_ERROR cannot
    // be used here.
    ExpectFindings(errors, {{SEVERITY_ERROR, "URI form is incorrect; form is urn:example:<type>:<scheme>:<SSID>"}},
                   "singleton prefix");
}

}  // namespace
