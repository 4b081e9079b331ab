#pragma once
// The host's texts in the user's language. The source texts are English;
// the Spanish ones come from the host's Qt catalogue (kesto-host_es.qm, in
// the data folder's translations/), loaded unless the locale asks for English
// (platform::spanish_wanted: the same rule as Qt's own catalogue in the Qt
// display and the gettext catalogues). Every text of the host goes through
// translate(), also those written before the QApplication exists (terminal
// lines, --help), so the catalogue is read at the first call, on any thread.

#include <QString>

#include <string>

namespace host {

// SOURCE of CONTEXT in the user's language; SOURCE itself when the
// catalogue has no text for it. The contexts are the host's parts.
QString translate(const char* context, const char* source);

// The same for a text that counts N (%n in SOURCE): the catalogue's
// singular or plural form, with N in place of %n. DISAMBIGUATION is the
// catalogue's, usually nullptr.
QString translate(const char* context, const char* source, const char* disambiguation, int n);

// The same as UTF-8, for the terminal and for platform::Error messages.
std::string translate_utf8(const char* context, const char* source);

// The rights store's texts (its gettext catalogue, which the host shows as
// they are) in the same language as the host's own: binds that catalogue and
// sets the C library's language. At the start, and again once Qt's
// application has set the locale from the environment.
void use_library_language();

} // namespace host
