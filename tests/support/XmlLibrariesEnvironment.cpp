// Every suite of the test program runs with the XML libraries started once
// for the whole process, as the program's entry point starts them: the code
// under test never starts or stops them itself. Registered while the program
// is loaded, before any test runs.

#include <gtest/gtest.h>

#include <memory>

#include "app/XmlLibraries.h"

namespace {

class XmlLibrariesEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        m_Libraries = std::make_unique<XmlLibraries>();
        ASSERT_TRUE(m_Libraries->Started()) << m_Libraries->Failure();
    }
    void TearDown() override { m_Libraries.reset(); }

private:
    std::unique_ptr<XmlLibraries> m_Libraries;
};

[[maybe_unused]] testing::Environment* const REGISTERED = testing::AddGlobalTestEnvironment(new XmlLibrariesEnvironment);

}  // namespace
