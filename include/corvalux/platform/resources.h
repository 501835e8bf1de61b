#pragma once

#include <corvalux/base/export.h>

/// The resource service: it knows the process's language, and finds a module's files in that language in the zip
/// archive that the module carries in its section ".zip". Any thread may call.
namespace ResourceApi {

struct ModuleHandle;

/// The resources of the library or program at `path`, whose bytes from 0x80 up are given as 0xF800 plus the byte.
/// A module without an archive of its own, and a null path, stand for the archives of all loaded libraries.
/// The handle for a null path is the service's own, and closing it does nothing.
CORVALUX_EXPORT ModuleHandle* OpenModule(const char16_t* path);
CORVALUX_EXPORT void CloseModule(ModuleHandle* module);

/// The file in the current language, which the caller frees with delete[]. Null when the language is English, or
/// when the file is missing or damaged. `extra` is not read.
CORVALUX_EXPORT char* LoadFile(ModuleHandle* module, const char* name, const char* extra, unsigned int* size);

/// The handler is called when it is first subscribed and after each change of language. The service keeps no
/// thread: a notice runs inside the call that causes it, and never beside another notice.
CORVALUX_EXPORT void SubscribeLanguageEvents(void (*handler)());
/// Once this has returned, the handler is not running and will not be called.
CORVALUX_EXPORT void UnsubscribeLanguageEvents(void (*handler)());

/// Changes the language of the errors that are made from now on, in every module. `languages` has the form of the
/// variable LANGUAGE: "de", "pt_BR.UTF-8", "nn:nb:en". With null it comes from the environment again, as at the
/// start: the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set. What is unknown gives English.
CORVALUX_EXPORT void SetLanguage(const char* languages);

}  // namespace ResourceApi
