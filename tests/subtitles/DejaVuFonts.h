#pragma once

// The DejaVu fonts of Debian's fonts-dejavu-core and fonts-dejavu-extra (the
// oblique faces), named for the eight font settings through a configuration
// file the way a user names fonts. The
// fonts are a test-time dependency: where they are absent the tests that
// measure text are skipped with a message saying so.

#include <unistd.h>

#include <string>

#include "core/ConfigOptions.h"
#include "support/TempDir.h"

namespace test {

struct FontSetting {
    const char* m_Key;
    const char* m_File;
};

// In the order of the eight settings.
constexpr FontSetting DEJAVU_SETTINGS[] = {
    {"sansregfont", "DejaVuSans.ttf"},
    {"sansboldfont", "DejaVuSans-Bold.ttf"},
    {"sansitalfont", "DejaVuSans-Oblique.ttf"},
    {"sansbolditalfont", "DejaVuSans-BoldOblique.ttf"},
    {"monoregfont", "DejaVuSansMono.ttf"},
    {"monoboldfont", "DejaVuSansMono-Bold.ttf"},
    {"monoitalfont", "DejaVuSansMono-Oblique.ttf"},
    {"monobolditalfont", "DejaVuSansMono-BoldOblique.ttf"},
};

inline std::string DejaVuPath(const char* file)
{
    return std::string("/usr/share/fonts/truetype/dejavu/") + file;
}

inline bool HaveDejaVuFonts()
{
    for (const FontSetting& setting : DEJAVU_SETTINGS) {
        if (::access(DejaVuPath(setting.m_File).c_str(), R_OK) != 0)
            return false;
    }
    return true;
}

#define SKIP_WITHOUT_DEJAVU()                                                                   \
    do {                                                                                        \
        if (!test::HaveDejaVuFonts())                                                           \
            GTEST_SKIP() << "the DejaVu fonts are not installed: text measurement test skipped " \
                            "(tools/setup test installs them)";                                 \
    } while (0)

// Names the DejaVu fonts for the eight settings in a configuration file in
// `dir` and reads it into `options`; false when the file was not taken.
inline bool ConfigureDejaVuFonts(ConfigOptions& options, const TempDir& dir)
{
    std::string text;
    for (const FontSetting& setting : DEJAVU_SETTINGS)
        text += std::string(setting.m_Key) + "=" + DejaVuPath(setting.m_File) + "\n";
    return options.ReadConfigFile(dir.Write("fonts.config", text).c_str());
}

}  // namespace test
