/*
 * Stands in for the start and stop functions of both XML libraries. Each replacement finds the
 * library's definition on its first call, adds one to a shared tally, then forwards its arguments
 * unchanged. Now() returns a copy of that tally, so an earlier snapshot stays fixed while later
 * calls add to it.
 */
#include "support/XmlLibraryStarts.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

namespace {

test::XmlLibraryStarts g_Counts;

#define XML_LIBRARY_STARTS_TEXT(x) #x
// The extra level expands the argument before # quotes it; used directly, the text would be the
// macro's own name.
#define XML_LIBRARY_STARTS_NAME(x) XML_LIBRARY_STARTS_TEXT(x)
// The mangled names of the libraries' own functions, which the counters
// forward to. The Xerces namespace carries its version.
const char XERCES_NAMESPACE[] = XML_LIBRARY_STARTS_NAME(XERCES_CPP_NAMESPACE);

template <typename Function>
Function Next(const char* name)
{
    // RTLD_NEXT searches only the objects after this one; a default search could find the
    // replacement itself and recurse without end.
    void* found = ::dlsym(RTLD_NEXT, name);
    if (!found) {
        std::fprintf(stderr, "XML library function not found: %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

std::string XercesName(const char* member)
{
    // Mangling puts its length before each name, so sizeof drops the terminating null: an
    // 11-character namespace gives "_ZN11".
    return "_ZN" + std::to_string(sizeof(XERCES_NAMESPACE) - 1) + XERCES_NAMESPACE + "16XMLPlatformUtils" + member;
}

}  // namespace

namespace test {

XmlLibraryStarts XmlLibraryStarts::Now()
{
    return g_Counts;
}

}  // namespace test

XERCES_CPP_NAMESPACE_BEGIN

void XMLPlatformUtils::Initialize(const char* const locale, const char* const nlsHome,
                                  PanicHandler* const panicHandler, MemoryManager* const memoryManager)
{
    using Start = void (*)(const char*, const char*, PanicHandler*, MemoryManager*);
    static const Start start =
        Next<Start>(XercesName("10InitializeEPKcS2_PNS_12PanicHandlerEPNS_13MemoryManagerE").c_str());
    // Counted before forwarding, so a start that throws still counts.
    ++g_Counts.xercesStarts;
    start(locale, nlsHome, panicHandler, memoryManager);
}

void XMLPlatformUtils::Terminate()
{
    using Stop = void (*)();
    static const Stop stop = Next<Stop>(XercesName("9TerminateEv").c_str());
    ++g_Counts.xercesStops;
    stop();
}

XERCES_CPP_NAMESPACE_END

void XSECPlatformUtils::Initialise(XSECCryptoProvider* provider)
{
    using Start = void (*)(XSECCryptoProvider*);
    static const Start start = Next<Start>("_ZN17XSECPlatformUtils10InitialiseEP18XSECCryptoProvider");
    ++g_Counts.xsecStarts;
    start(provider);
}

void XSECPlatformUtils::Terminate()
{
    using Stop = void (*)();
    static const Stop stop = Next<Stop>("_ZN17XSECPlatformUtils9TerminateEv");
    ++g_Counts.xsecStops;
    stop();
}
