#include "core/Verifier.h"

int main(int argc, char** argv)
{
    return RunVerifier(argc, argv);
}
