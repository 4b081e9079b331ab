#pragma once
// The settings file parser (Debian's SimpleIni) as the platform uses it:
// bytes pass unconverted (settings hold Windows-1252 or UTF-8 text as written).
// Debian's SimpleIni.h holds the template bodies only under SI_IMPLEMENTATION
// (its shared library is built for ICU conversion, which we do not use), so
// every user of the parser includes it through this header.

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
