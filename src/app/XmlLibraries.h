#pragma once

#include <string>

// Xerces-C and xml-security-c, the latter with the system's own Crypto++
// provider, started for the life of the object and terminated at its end.
//
// One object lives for the whole process, held by whoever owns the process:
// the entry point, the test program, a fuzz target. Xerces rebuilds its
// Unicode and transcoding tables every time it is initialised, and a run of
// -q makes many analyzers (two container passes per segment, each with its
// XML checks and its report signature): set up and torn down by each of them,
// the libraries took most of such a run. So nothing below the entry point
// starts or stops them; the XML analyzer and the report signature take them
// as running.
class XmlLibraries {
public:
    XmlLibraries();
    ~XmlLibraries();
    XmlLibraries(const XmlLibraries&) = delete;
    XmlLibraries& operator=(const XmlLibraries&) = delete;

    // False when either library could not start; Failure() then says why.
    bool Started() const { return m_Xerces && m_Xsec; }
    const std::string& Failure() const { return m_Failure; }

private:
    bool m_Xerces = false;
    bool m_Xsec = false;
    std::string m_Failure;
};
