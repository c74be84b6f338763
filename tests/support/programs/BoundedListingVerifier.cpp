// The verifier with its bound on the findings of one kind that a report
// lists lowered from 1,500,000 to one: each kind met more than once goes past
// it, as an eight-hour film of one-frame fragments does with the real bound.
// The rooms of the box maps are lowered as well, to a byte of text for each
// byte of the file and 64 bytes of the entries of tables: the maps of every
// container stop where they run out, with the warnings that say so. The
// tests run it as they run the verifier, on inputs of a few kilobytes, to
// see what every mode says of the findings it counted and did not list.
//
// A program of the tests', built on the instrumented library as the verifier
// is: the verifier itself has no way to lower its bounds.

#include <csignal>

#include "app/Verifier.h"
#include "core/FileProperties.h"
#include "core/ListedFindings.h"
#include "core/MapListing.h"

int main(int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN);
    MapListing::LinesBound() = 0;
    MapListing::LinesPerInputByte() = 1;
    MapListing::TextBound() = 64;
    FileProperties::GlobalFileProperties().m_ListedFindings = ListedFindings(1);
    return RunVerifier(argc, argv);
}
