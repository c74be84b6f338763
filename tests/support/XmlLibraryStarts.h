#pragma once

// How often this test program has asked Xerces-C and xml-security-c to start
// and to stop. The program's own definitions of the libraries' start and stop
// functions come before the shared libraries' in the dynamic link, so every
// call, from the tests and from the code under test alike, passes through a
// counter on its way to the library's own function:
//
//   const test::XmlLibraryStarts before = test::XmlLibraryStarts::Now();
//   ... run an analyzer ...
//   EXPECT_EQ(test::XmlLibraryStarts::Now(), before);

namespace test {

struct XmlLibraryStarts {
    long xercesStarts = 0;
    long xercesStops = 0;
    long xsecStarts = 0;
    long xsecStops = 0;

    static XmlLibraryStarts Now();
    bool operator==(const XmlLibraryStarts& other) const
    {
        return xercesStarts == other.xercesStarts && xercesStops == other.xercesStops &&
               xsecStarts == other.xsecStarts && xsecStops == other.xsecStops;
    }
};

}  // namespace test
