#pragma once

#include <QByteArray>
#include <QFile>
#include <gtest/gtest.h>

// The SoundFonts the sound tests hear, from Debian's packages (timgm6mb-soundfont,
// fluid-soundfont-gm, fluidr3mono-gm-soundfont).
inline const QByteArray kTimGM6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
inline const QByteArray kFluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
inline const QByteArray kFluidR3Mono = "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3";

// Skips the test, visibly, when a SoundFont it hears is not installed; fails it instead where
// the environment says every one is (ZUVOLA_REQUIRE_SOUNDFONTS, set by the test command, which
// installs them), so that no check is passed over there.
#define NEED_SOUNDFONT(path)                                                                       \
    do {                                                                                           \
        if (!QFile::exists(QString::fromUtf8(path))) {                                             \
            if (qEnvironmentVariableIsSet("ZUVOLA_REQUIRE_SOUNDFONTS"))                            \
                FAIL() << "not installed: " << QByteArray(path).constData();                       \
            else                                                                                   \
                GTEST_SKIP() << "not installed: " << QByteArray(path).constData();                 \
        }                                                                                          \
    } while (0)
