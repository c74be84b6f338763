#include "app/XmlLibraries.h"

#include <memory>
#include <new>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include "analysis/CryptoPPProvider.h"
#include "xml/Utf8Text.h"

using namespace XERCES_CPP_NAMESPACE;

XmlLibraries::XmlLibraries()
{
    try {
        XMLPlatformUtils::Initialize("en_US");
        m_Xerces = true;
        std::unique_ptr<CryptoPPProvider> provider(new CryptoPPProvider);
        XSECPlatformUtils::Initialise(provider.get());
        m_Xsec = true;
        // The library owns the provider it took and deletes it when it
        // terminates. One that it did not take (the library was already
        // running) is ours to delete.
        if (XSECPlatformUtils::g_cryptoProvider == provider.get())
            provider.release();
    } catch (const XMLException& e) {
        m_Failure = Utf8(e.getMessage());
    } catch (const XSECException& e) {
        m_Failure = Utf8(e.getMsg());
    } catch (const XSECCryptoException& e) {
        m_Failure = e.getMsg() ? e.getMsg() : "";
    } catch (const std::bad_alloc&) {
        m_Failure = "out of memory";
    }
}

XmlLibraries::~XmlLibraries()
{
    if (m_Xsec)
        XSECPlatformUtils::Terminate();
    if (m_Xerces)
        XMLPlatformUtils::Terminate();
}
